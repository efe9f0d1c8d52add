#include "TellumoCore/TextPolisher.h"

#include "Support/LoopbackChatServer.h"
#include "Support/LoopbackTunnel.h"
#include "Support/TaskTesting.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>

#include <gtest/gtest.h>

#include <optional>
#include <variant>

using namespace Tellumo;
using namespace std::chrono_literals;
using TestSupport::LoopbackChatServer;

namespace {

const QString kKey = QStringLiteral("sk-loopback-0123456789");
const QString kPrompt = QStringLiteral("只输出润色后的文字。");

// A finished polish: the text, or the error it threw.
struct Outcome {
    std::optional<QString> text;
    std::optional<TellumoError> error;
    bool cancelled = false;

    QString describe() const { return text ? *text : error ? error->domain() + u": " + error->description() : QStringLiteral("cancelled"); }
};

Outcome outcomeOf(const Platform::TaskHandle<QString> &handle)
{
    Outcome outcome;
    if (!handle.error()) {
        outcome.text = handle.value();
        return outcome;
    }
    try {
        std::rethrow_exception(handle.error());
    } catch (const TellumoError &error) {
        outcome.error = error;
    } catch (const Platform::CancellationError &) {
        outcome.cancelled = true;
    }
    return outcome;
}

class TextPolisherTest : public ::testing::Test {
protected:
    std::shared_ptr<PolishingSession> session(PolishingSession::Limits limits = {})
    {
        return std::make_shared<PolishingSession>(TestSupport::TestCertificate::shared().trustingConfiguration(), limits);
    }

    Outcome polish(const QString &base, const QString &model = QStringLiteral("deepseek-v4-flash"), const QString &key = kKey,
                   const QString &text = QStringLiteral("识别的文字"), std::shared_ptr<PolishingSession> through = {})
    {
        auto handle = Platform::start(TextPolisher::polish(text, base, model, kPrompt, key, through ? through : session()));
        EXPECT_TRUE(TestSupport::waitFor(handle, 15000)) << "polish did not end";
        return outcomeOf(handle);
    }

    void expectFailure(const Outcome &outcome, const QString &domain, const QString &message)
    {
        ASSERT_TRUE(outcome.error) << outcome.describe().toStdString();
        EXPECT_EQ(outcome.error->domain(), domain);
        EXPECT_EQ(outcome.error->description(), message);
    }

    static QJsonObject bodyOf(const LoopbackChatServer::Request &request)
    {
        return QJsonDocument::fromJson(request.body).object();
    }

    LoopbackChatServer server{TestSupport::TestCertificate::shared()};
};

const QString kAI = QStringLiteral("Tellumo.AI");
const QString kNetwork = QStringLiteral("Tellumo.Network");
const QString kDecoding = QStringLiteral("Tellumo.Decoding");
const QString kAddress = QStringLiteral("AI 地址必须是 HTTPS API 根地址。");

} // namespace

TEST_F(TextPolisherTest, OnePostWithTheBearerKeyThePromptAndTheTextReturnsTheTrimmedAnswer)
{
    server.setAnswer(LoopbackChatServer::completion(QStringLiteral(" \n 润色后的文字。\n ")));
    const Outcome outcome = polish(QStringLiteral("  ") + server.address(QStringLiteral("/v1/")) + QStringLiteral(" \n"),
                                   QStringLiteral("  DeepSeek-V4-Flash "));
    ASSERT_EQ(outcome.text, QStringLiteral("润色后的文字。")) << outcome.describe().toStdString();
    ASSERT_EQ(server.requests().size(), 1);
    const auto &request = server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/chat/completions");
    EXPECT_EQ(request.header("authorization"), "Bearer " + kKey.toUtf8());
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_TRUE(request.header("cookie").isEmpty());
    // Compact, in the fields' order, nothing else.
    EXPECT_EQ(request.body, QByteArray(R"({"model":"DeepSeek-V4-Flash","messages":[{"role":"system","content":")") + kPrompt.toUtf8()
                                + R"("},{"role":"user","content":"识别的文字"}]})");
}

TEST_F(TextPolisherTest, PathsAreJoinedWithoutDoubleSlashesAtTheJoin)
{
    for (const auto &[typed, sent] : {std::pair{"", "/chat/completions"}, std::pair{"/", "/chat/completions"},
                                      std::pair{"/a//b//", "/a//b/chat/completions"}, std::pair{"/v1", "/v1/chat/completions"}}) {
        ASSERT_TRUE(polish(server.address(QString::fromLatin1(typed))).text);
        EXPECT_EQ(server.requests().last().path, sent) << typed;
    }
}

TEST_F(TextPolisherTest, TextAndPromptAreSentUnchangedEvenWhenEmptyOrFullOfQuotesAndControls)
{
    const QString awkward = QStringLiteral("\"引号\" \\ 反斜杠\n\t换行\u0001 </script> 😀");
    ASSERT_TRUE(polish(server.address(), QStringLiteral("m"), kKey, awkward).text);
    QJsonArray messages = bodyOf(server.requests().last())[QLatin1String("messages")].toArray();
    EXPECT_EQ(messages[1].toObject()[QLatin1String("content")].toString(), awkward);
    ASSERT_TRUE(polish(server.address(), QStringLiteral("m"), kKey, QString()).text);
    messages = bodyOf(server.requests().last())[QLatin1String("messages")].toArray();
    EXPECT_EQ(messages[0].toObject()[QLatin1String("role")].toString(), QStringLiteral("system"));
    EXPECT_EQ(messages[0].toObject()[QLatin1String("content")].toString(), kPrompt);
    EXPECT_EQ(messages[1].toObject()[QLatin1String("role")].toString(), QStringLiteral("user"));
    EXPECT_EQ(messages[1].toObject()[QLatin1String("content")].toString(), QString());
}

// The reasoning switch depends on the service's host, so these requests go to named hosts
// through a loopback proxy that tunnels every CONNECT to the test service.
TEST_F(TextPolisherTest, EachKnownServiceGetsItsOwnReasoningFieldOnTheWire)
{
    TestSupport::LoopbackTunnel tunnel(server.serverPort());
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), tunnel.serverPort()));
    struct Restore {
        ~Restore() { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); }
    } restore;

    struct Case {
        const char *base;
        const char *model;
        const char *tail; // what follows "messages" in the body
    };
    const Case cases[] = {
        {"https://api.deepseek.com/v1", "DeepSeek-V4-Flash", R"(,"thinking":{"type":"disabled"}})"},
        {"https://api.deepseek.com/v1", "deepseek-reasoner", "}"},
        {"https://api.openai.com/v1", "gpt-5.2", R"(,"reasoning_effort":"none"})"},
        {"https://dashscope.aliyuncs.com/compatible-mode/v1", "qwen3-max", R"(,"enable_thinking":false})"},
        {"https://openrouter.ai/api/v1", "openai/gpt-5.2", R"(,"reasoning":{"enabled":false}})"},
        {"https://api.example.com/v1", "deepseek-v4-flash", "}"},
    };
    for (const Case &c : cases) {
        const Outcome outcome = polish(QString::fromLatin1(c.base), QString::fromLatin1(c.model));
        ASSERT_TRUE(outcome.text) << c.base << ": " << outcome.describe().toStdString();
        const QByteArray body = server.requests().last().body;
        EXPECT_TRUE(body.endsWith(QByteArray(QByteArray("]") + c.tail))) << c.base << " " << c.model << ": " << body.toStdString();
        EXPECT_TRUE(body.startsWith(QByteArray(QByteArray(R"({"model":")") + c.model + "\""))) << body.toStdString();
        EXPECT_EQ(tunnel.targets().last(), QUrl(QString::fromLatin1(c.base)).host() + QStringLiteral(":443"));
    }
}

TEST_F(TextPolisherTest, UnusableAddressesAreRefusedBeforeAnythingIsSent)
{
    const QString port = QString::number(server.serverPort());
    const QStringList addresses = {
        QStringLiteral("http://127.0.0.1:%1/v1").arg(port),
        QStringLiteral("HTTPS://127.0.0.1:%1/v1").arg(port),
        QStringLiteral("https://user@127.0.0.1:%1/v1").arg(port),
        QStringLiteral("https://user:secret@127.0.0.1:%1/v1").arg(port),
        QStringLiteral("https://@127.0.0.1:%1/v1").arg(port),
        QStringLiteral("https://127.0.0.1:%1/v1?x=1").arg(port),
        QStringLiteral("https://127.0.0.1:%1/v1?").arg(port),
        QStringLiteral("https://127.0.0.1:%1/v1#").arg(port),
        QStringLiteral("https:///v1"),
        QStringLiteral("https:v1"),
        QStringLiteral("127.0.0.1:%1/v1").arg(port),
        QStringLiteral("https://exa mple.com/v1"),
        QString(),
    };
    for (const QString &address : addresses) {
        SCOPED_TRACE(address.toStdString());
        expectFailure(polish(address), kAI, kAddress);
        // The address is checked before the model and the key.
        expectFailure(polish(address, QString(), QString()), kAI, kAddress);
    }
    EXPECT_EQ(server.connectionCount(), 0);
}

TEST_F(TextPolisherTest, ModelAndKeyAreRequiredAndAKeyWithControlCharactersIsRefused)
{
    const QString missing = QStringLiteral("请先填写模型并保存 API Key。");
    expectFailure(polish(server.address(), QStringLiteral(" \n\t")), kAI, missing);
    expectFailure(polish(server.address(), QStringLiteral("m"), QString()), kAI, missing);
    for (const QString &injected : {QStringLiteral("sk-1\r\nX-Injected: yes"), QStringLiteral("sk-1\n"), QStringLiteral("sk\u00001"),
                                    QStringLiteral("sk\u007f1"), QStringLiteral("sk\u00851")}) {
        const Outcome outcome = polish(server.address(), QStringLiteral("m"), injected);
        expectFailure(outcome, kAI, QStringLiteral("API Key 含有控制字符，请重新保存。"));
    }
    EXPECT_EQ(server.connectionCount(), 0);
    // A key of spaces is not trimmed here; the service decides what it is worth.
    ASSERT_TRUE(polish(server.address(), QStringLiteral("m"), QStringLiteral("   ")).text);
    EXPECT_EQ(server.requests().last().header("authorization"), "Bearer");
}

TEST_F(TextPolisherTest, ARedirectIsTheHttpFailureAndTheKeyNeverReachesItsTarget)
{
    LoopbackChatServer elsewhere(TestSupport::TestCertificate::shared());
    for (int status : {301, 302, 303, 307, 308}) {
        server.setAnswer(LoopbackChatServer::redirect(status, elsewhere.address(QStringLiteral("/v1/chat/completions"))));
        expectFailure(polish(server.address()), kAI, QStringLiteral("AI 服务请求失败（HTTP %1）。").arg(status));
    }
    TestSupport::waitUntil([] { return false; }, 200); // a follow-up would have connected by now
    EXPECT_EQ(elsewhere.connectionCount(), 0);
    EXPECT_EQ(server.requests().size(), 5);
}

TEST_F(TextPolisherTest, StatusesOutsideTwoHundredsAreTheHttpFailureAndTheirBodiesAreNotUsed)
{
    server.setAnswer(LoopbackChatServer::json(401, R"({"choices":[{"message":{"content":"不该用"}}]})"));
    expectFailure(polish(server.address()), kAI, QStringLiteral("AI 服务请求失败（HTTP 401）。"));
    server.setAnswer(LoopbackChatServer::json(500, QByteArray(8 * 1024 * 1024, 'x')));
    expectFailure(polish(server.address()), kAI, QStringLiteral("AI 服务请求失败（HTTP 500）。"));
    server.setAnswer(LoopbackChatServer::json(204, QByteArray()));
    const Outcome empty = polish(server.address());
    ASSERT_TRUE(empty.error);
    EXPECT_EQ(empty.error->domain(), kDecoding);
}

TEST_F(TextPolisherTest, AnOversizedAnswerIsAbortedAtTheCap)
{
    // Streamed without a length: cut off while it arrives.
    server.setAnswer(LoopbackChatServer::endless(64 * 1024 * 1024));
    Outcome outcome = polish(server.address());
    ASSERT_TRUE(outcome.error) << outcome.describe().toStdString();
    EXPECT_EQ(outcome.error->domain(), kNetwork);
    EXPECT_EQ(outcome.error->description(), QStringLiteral("AI 服务的应答超过 4194304 字节，已中止。"));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return server.abandonedCount() == 1; }));
    // Announced by its length: refused before the body.
    server.setAnswer([](const LoopbackChatServer::Request &, QSslSocket *socket) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 5000000000\r\n\r\n{");
    });
    outcome = polish(server.address());
    ASSERT_TRUE(outcome.error) << outcome.describe().toStdString();
    EXPECT_EQ(outcome.error->description(), QStringLiteral("AI 服务的应答超过 4194304 字节，已中止。"));
    // Exactly at the cap is still read.
    const QByteArray head = R"({"choices":[{"message":{"content":"ok"}}],"pad":")";
    QByteArray atCap = head + QByteArray(4 * 1024 * 1024 - head.size() - 2, 'p') + "\"}";
    ASSERT_EQ(atCap.size(), 4 * 1024 * 1024);
    server.setAnswer(LoopbackChatServer::json(200, atCap));
    EXPECT_EQ(polish(server.address()).text, QStringLiteral("ok"));
}

TEST_F(TextPolisherTest, ASlowDripHitsTheOverallDeadline)
{
    server.setAnswer(LoopbackChatServer::drip(100'000, 40ms));
    PolishingSession::Limits limits;
    limits.deadline = 700ms;
    expectFailure(polish(server.address(), QStringLiteral("m"), kKey, QStringLiteral("t"), session(limits)), kNetwork,
                  QStringLiteral("AI 服务没有在 0.7 秒内完成应答。"));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return server.abandonedCount() == 1; }));
}

// A service that does not stream is silent until its whole answer is ready: silence is allowed
// for as long as the deadline, whatever shorter idle timeout was asked for.
TEST_F(TextPolisherTest, SilenceWithinTheDeadlineIsWaitedOutAndSilencePastItIsTheDeadline)
{
    EXPECT_GE(PolishingSession::Limits().idleTimeout, PolishingSession::Limits().deadline);
    EXPECT_EQ(PolishingSession::Limits().deadline, 60s);
    PolishingSession::Limits limits;
    limits.deadline = 1500ms;
    limits.idleTimeout = 200ms;
    const auto patient = session(limits);
    EXPECT_EQ(patient->limits().idleTimeout, 1500ms);

    server.setAnswer(LoopbackChatServer::after(600ms, LoopbackChatServer::completion(QStringLiteral("想好了"))));
    const Outcome late = polish(server.address(), QStringLiteral("m"), kKey, QStringLiteral("t"), patient);
    EXPECT_EQ(late.text, QStringLiteral("想好了")) << late.describe().toStdString();

    server.setAnswer(LoopbackChatServer::silence());
    limits.deadline = 400ms;
    limits.idleTimeout = 100ms;
    expectFailure(polish(server.address(), QStringLiteral("m"), kKey, QStringLiteral("t"), session(limits)), kNetwork,
                  QStringLiteral("AI 服务没有在 0.4 秒内完成应答。"));
    // A longer idle timeout stays as asked; the deadline ends the request first.
    limits.idleTimeout = 900ms;
    EXPECT_EQ(session(limits)->limits().idleTimeout, 900ms);
    expectFailure(polish(server.address(), QStringLiteral("m"), kKey, QStringLiteral("t"), session(limits)), kNetwork,
                  QStringLiteral("AI 服务没有在 0.4 秒内完成应答。"));
}

// Qt complains on standard error whenever a reply is ended a second time, as when an abort comes
// after Qt has reported the reply's own error: every request here ends its reply once.
TEST_F(TextPolisherTest, ARequestThatFailsEndsItsReplyOnce)
{
    static QStringList *complaints = nullptr;
    QStringList heard;
    complaints = &heard;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) {
        if (complaints)
            complaints->append(message);
    });
    PolishingSession::Limits limits;
    limits.deadline = 400ms;
    // A service that hangs: the deadline ends the request.
    server.setAnswer(LoopbackChatServer::silence());
    expectFailure(polish(server.address(), QStringLiteral("m"), kKey, QStringLiteral("t"), session(limits)), kNetwork,
                  QStringLiteral("AI 服务没有在 0.4 秒内完成应答。"));

    // A service that drops the connection as the deadline falls due: the deadline passes while
    // Qt reports the lost connection, which is the request's failure.
    server.setAnswer([](const LoopbackChatServer::Request &, QSslSocket *socket) { socket->abort(); });
    const auto through = session(limits);
    auto handle = Platform::start(TextPolisher::polish(QStringLiteral("t"), server.address(), QStringLiteral("m"), kPrompt, kKey, through));
    QNetworkReply *reply = nullptr;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return (reply = through->manager()->findChild<QNetworkReply *>()) != nullptr; }));
    QObject::connect(reply, &QNetworkReply::errorOccurred, reply, [] {
        QThread::msleep(500);
        QCoreApplication::processEvents();
    });
    ASSERT_TRUE(TestSupport::waitFor(handle, 15000));
    const Outcome dropped = outcomeOf(handle);
    ASSERT_TRUE(dropped.error) << dropped.describe().toStdString();
    EXPECT_EQ(dropped.error->code(), int(QNetworkReply::RemoteHostClosedError)) << dropped.describe().toStdString();

    TestSupport::waitUntil([] { return false; }, 200); // what the event loop still delivers
    qInstallMessageHandler(previous);
    complaints = nullptr;
    EXPECT_EQ(heard, QStringList());
}

TEST_F(TextPolisherTest, CancellingTheTaskAbortsTheRequest)
{
    server.setAnswer(LoopbackChatServer::silence());
    auto handle = Platform::start(TextPolisher::polish(QStringLiteral("t"), server.address(), QStringLiteral("m"), kPrompt, kKey, session()));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.requests().size() == 1; }));
    handle.cancel();
    ASSERT_TRUE(TestSupport::waitFor(handle));
    EXPECT_TRUE(handle.endedByCancellation());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return server.abandonedCount() == 1; }));
}

TEST_F(TextPolisherTest, AnUntrustedCertificateEndsTheRequestBeforeTheKeyIsSent)
{
    const auto stranger = std::make_shared<PolishingSession>(TestSupport::TestCertificate::make().trustingConfiguration());
    const Outcome outcome = polish(server.address(), QStringLiteral("m"), kKey, QStringLiteral("t"), stranger);
    ASSERT_TRUE(outcome.error) << outcome.describe().toStdString();
    EXPECT_EQ(outcome.error->domain(), kNetwork);
    EXPECT_EQ(outcome.error->code(), int(QNetworkReply::SslHandshakeFailedError));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(TextPolisherTest, CookiesAreNeitherKeptNorSent)
{
    server.setAnswer([](const LoopbackChatServer::Request &, QSslSocket *socket) {
        LoopbackChatServer::write(socket, 200, R"({"choices":[{"message":{"content":"ok"}}]})", {"Set-Cookie: session=abc; Path=/"});
    });
    auto shared = session();
    ASSERT_TRUE(polish(server.address(), QStringLiteral("m"), kKey, QStringLiteral("t"), shared).text);
    ASSERT_TRUE(polish(server.address(), QStringLiteral("m"), kKey, QStringLiteral("t"), shared).text);
    EXPECT_TRUE(server.requests().last().header("cookie").isEmpty());
}

TEST_F(TextPolisherTest, HostileBodiesOverTheWireGiveTheDecodingError)
{
    server.setAnswer(LoopbackChatServer::json(200, QByteArray(100'000, '[')));
    Outcome outcome = polish(server.address());
    ASSERT_TRUE(outcome.error) << outcome.describe().toStdString();
    EXPECT_EQ(outcome.error->domain(), kDecoding);
    server.setAnswer(LoopbackChatServer::json(200, R"({"choices":[{"message":{"content":null}}]})"));
    expectFailure(polish(server.address()), kAI, QStringLiteral("AI 服务未返回文字。"));
}

TEST(TextPolisherDecoding, AnswersAreCheckedWholeButOnlyTheFirstIsUsed)
{
    EXPECT_EQ(TextPolisher::decodeResponse(R"({"choices":[{"message":{"content":"  一\n二 \n"}},{"message":{"content":"第二个"}}],"x":1})"),
              QStringLiteral("一\n二"));
    EXPECT_EQ(TextPolisher::decodeResponse(R"({"choices":[{"message":{"content":"a","role":"assistant"},"extra":[1]}]})"), QStringLiteral("a"));

    const QByteArray noText[] = {
        R"({"choices":[]})",
        R"({"choices":[{"message":{}}]})",
        R"({"choices":[{"message":{"content":null}}]})",
        R"({"choices":[{"message":{"content":" \n\t\u3000 "}}]})",
    };
    for (const QByteArray &body : noText) {
        try {
            TextPolisher::decodeResponse(body);
            ADD_FAILURE() << body.toStdString();
        } catch (const TellumoError &error) {
            EXPECT_EQ(error.domain(), QStringLiteral("Tellumo.AI")) << body.toStdString();
            EXPECT_EQ(error.description(), QStringLiteral("AI 服务未返回文字。"));
        }
    }

    const QByteArray malformed[] = {
        "",
        "not json",
        "[]",
        "\"choices\"",
        R"({})",
        R"({"choices":{}})",
        R"({"choices":null})",
        R"({"choices":[1]})",
        R"({"choices":[{}]})",
        R"({"choices":[{"message":"text"}]})",
        R"({"choices":[{"message":{"content":5}}]})",
        R"({"choices":[{"message":{"content":["a"]}}]})",
        R"({"choices":[{"message":{"content":"ok"}},{"text":"no message"}]})",
        R"({"choices":[{"message":{"content":"ok"}}])",
        "{\"choices\":[{\"message\":{\"content\":\"\xff\xfe\"}}]}",
        QByteArray(5000, '[') + QByteArray(5000, ']'),
    };
    for (const QByteArray &body : malformed) {
        try {
            TextPolisher::decodeResponse(body);
            ADD_FAILURE() << body.left(80).toStdString();
        } catch (const TellumoError &error) {
            EXPECT_EQ(error.domain(), QStringLiteral("Tellumo.Decoding")) << body.left(80).toStdString();
            EXPECT_FALSE(error.description().isEmpty());
        }
    }
}
