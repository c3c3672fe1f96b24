/*
 * Runs TContentThread fetches against a local TCP server that answers each path in its own way,
 * and checks the title, description and keywords each fetch hands to its OnTerminate handler.
 * TTestServer records each complete request and replies according to the route's Kind. Fetch
 * starts a thread that deletes itself, whose handler copies the results and the elapsed time into
 * a shared TResult, and FetchAndWait waits until that result is marked done. The fixture restores
 * the static TimeoutMs after each test and waits for LiveCount to reach zero, so no fetch carries
 * over into the next test.
 */
#include "ContThread.h"

#include "TestSupport.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

namespace {

// Mixed-case tags, a doubled space in the title and both CRLF and LF line ends test the parser's
// tolerance. The 3000 filler bytes make the page longer than the 2048-byte slice that HonourRange
// sends, while all three header tags still fall inside that slice.
const QByteArray kPage =
    "<html><HEAD>\n<Title>Front  page</TITLE>\r\n"
    "<meta name=\"Description\" content=\"All about it\">\n"
    "<META NAME=\"keywords\" CONTENT=\"alpha, beta\">\n"
    "</head><body>" +
    QByteArray(3000, 'x') + "</body></html>\n";

// A local web server: each path has its own behaviour. Requests are kept
// as they arrived.
class TTestServer : public QObject
{
public:
    // HonourRange answers 206 with the 2048 bytes starting at index 1, whatever Range asked for.
    // IgnoreRange and Body send the route's status, a text/html type and the whole page. Silent
    // records the request and never replies. Endless keeps streaming after its title until the
    // peer goes away.
    enum Kind { HonourRange, IgnoreRange, Silent, Endless, Body };

    TTestServer()
    {
        QObject::connect(&server, &QTcpServer::newConnection, this, [this] { Accept(); });
        // Listening without a port number takes any free loopback port, and Url reads the chosen
        // port back, so parallel test runs do not collide.
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost));
    }

    QString Url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path);
    }

    // Serves bytes at a path: the page honouring or ignoring the range, or
    // a body as it is.
    void Serve(const QByteArray &path, Kind kind, const QByteArray &page = kPage, const QByteArray &status = "200 OK")
    {
        // A second Serve for the same path replaces the first route.
        routes[path] = {kind, page, status};
    }

    // One entry per connection holding its first complete header block, in the order the blocks
    // finished arriving.
    QList<QByteArray> requests;
    // Counts the bytes the Endless route queued after its title; the cap test checks this count.
    qint64 endlessSent = 0;
    // Set when an Endless connection is closed by the peer, because this server never closes that
    // connection itself.
    bool endlessClosed = false;

private:
    struct Route
    {
        Kind kind;
        QByteArray page;
        QByteArray status;
    };

    // Drains every pending connection. Each socket is parented to the server object so it is
    // deleted with it.
    void Accept()
    {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            socket->setParent(this);
            QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(socket); });
        }
    }

    // A request may arrive over several readyRead calls, so the bytes accumulate in a property on
    // the socket. The request is recorded and answered only once the blank line ending the headers
    // has arrived, and only once per socket.
    void Read(QTcpSocket *socket)
    {
        QByteArray request = socket->property("request").toByteArray() + socket->readAll();
        socket->setProperty("request", request);
        if (!request.contains("\r\n\r\n") || socket->property("answered").toBool())
            return;
        socket->setProperty("answered", true);
        requests << request;
        // The path is the second space-separated token, so "GET /page HTTP/1.0" gives "/page". A
        // query string stays part of the key.
        const QByteArray path = request.split(' ').value(1);
        const auto route = routes.find(path);
        if (route == routes.end()) {
            // An unknown path gets a 404 with a body title; the "/nowhere" case expects the fetch
            // to report it as "Missing".
            socket->write("HTTP/1.0 404 Not Found\r\n\r\n<title>Missing</title>");
            socket->disconnectFromHost();
            return;
        }
        const Route &r = route->second;
        switch (r.kind) {
        case Silent:
            // The connection stays open with no reply, so only the client's time-out or an abort
            // ends it.
            return;
        case HonourRange:
            // The 206 reply carries only a status line and ignores the requested range.
            socket->write("HTTP/1.0 206 Partial Content\r\n\r\n" + r.page.mid(1, 2048));
            break;
        case IgnoreRange:
        case Body:
            socket->write("HTTP/1.0 " + r.status + "\r\nContent-Type: text/html\r\n\r\n" + r.page);
            break;
        case Endless:
            socket->write("HTTP/1.0 200 OK\r\n\r\n<title>Endless</title>");
            // Each time queued data drains, another 16 KiB is added while under 64 KiB remain
            // unsent and the socket is connected. The stream therefore never ends on its own, but
            // the server's buffer stays bounded.
            QObject::connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] {
                if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 65536) {
                    endlessSent += socket->write(QByteArray(16384, 'z'));
                }
            });
            QObject::connect(socket, &QTcpSocket::disconnected, this, [this] { endlessClosed = true; });
            // Returns before the disconnect below, so only the client can end this stream.
            return;
        }
        // HTTP/1.0 replies here have no length, so closing the connection marks the end of the
        // body.
        socket->disconnectFromHost();
    }

    QTcpServer server;
    std::map<QByteArray, Route> routes;
};

// Filled in by the fetch's handler. Waiting loops poll done, and a result whose wait timed out
// keeps its empty fields.
struct TResult
{
    bool done = false;
    QString title, description, keywords;
    // Milliseconds from just before the thread starts until its handler runs.
    qint64 ms = 0;
};

// Starts a self-deleting fetch whose handler fills the result.
void Fetch(const QString &url, const std::shared_ptr<TResult> &result)
{
    auto *thread = new TContentThread;
    thread->Url = url;
    // The thread deletes itself after the handler, so the caller keeps no pointer to it.
    thread->FreeOnTerminate = true;
    // Shared so the clock outlives this function for as long as the handler lambda holds it.
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    thread->OnTerminate = [result, clock](TContentThread *sender) {
        result->done = true;
        result->title = sender->Title;
        result->description = sender->Description;
        result->keywords = sender->Keywords;
        result->ms = clock->elapsed();
    };
    thread->start();
}

std::shared_ptr<TResult> FetchAndWait(const QString &url, int timeoutMs = 10000)
{
    auto result = std::make_shared<TResult>();
    Fetch(url, result);
    // On time-out the failure message names the URL, and the caller still gets the result, with
    // done still false.
    EXPECT_TRUE(TestSupport::WaitFor([&] { return result->done; }, timeoutMs)) << url.toStdString();
    return result;
}

class ContThreadTest : public ::testing::Test
{
protected:
    // TimeoutMs is static and shared by every fetch, so a test that lowers it must not affect
    // later tests.
    void SetUp() override { savedTimeout = TContentThread::TimeoutMs; }
    void TearDown() override
    {
        TContentThread::TimeoutMs = savedTimeout;
        // Nothing of a test outlives it.
        EXPECT_TRUE(TestSupport::WaitFor([] { return TContentThread::LiveCount() == 0; }, 10000));
    }
    int savedTimeout = 0;
};

TEST_F(ContThreadTest, SendsOneHttp10RangeRequestWithoutProxy)
{
    TTestServer server;
    server.Serve("/page", TTestServer::HonourRange);
    // A proxy in the environment is not used.
    TestSupport::ScopedEnv proxy("http_proxy", "http://127.0.0.1:9");
    // Both variables point at a loopback proxy address. Had either been used, this server would
    // have seen no request and the size check below would fail.
    TestSupport::ScopedEnv allProxy("ALL_PROXY", "http://127.0.0.1:9");

    const auto result = FetchAndWait(server.Url(QStringLiteral("/page")));
    // Exactly one request: the fetch neither retries nor makes a second request.
    ASSERT_EQ(server.requests.size(), 1);
    const QByteArray request = server.requests.first();
    EXPECT_TRUE(request.startsWith("GET /page HTTP/1.0\r\n")) << request.constData();
    EXPECT_TRUE(request.contains("\r\nRange: bytes=1-2048\r\n")) << request.constData();
    // The range starts at the second byte, so "<html>" lost its '<'; the
    // title and tags are all in the first 2 KiB.
    EXPECT_EQ(result->title, QStringLiteral("Front  page"));
    EXPECT_EQ(result->description, QStringLiteral("All about it"));
    EXPECT_EQ(result->keywords, QStringLiteral("alpha, beta"));
}

TEST_F(ContThreadTest, ExtractsWhatTheServerSent)
{
    TTestServer server;
    // The 2100 spaces push the title past the 2048-byte slice, so only the route that ignores
    // Range delivers it.
    const QByteArray late = QByteArray(2100, ' ') + "<title>Late</title>";
    server.Serve("/late-ranged", TTestServer::HonourRange, late);
    server.Serve("/late-whole", TTestServer::IgnoreRange, late);
    // A 404 body is still parsed, so its title and keywords are reported.
    server.Serve("/error", TTestServer::Body,
                 "<title>Not here</title><meta name=\"keywords\" content=\"lost\">", "404 Not Found");
    // A body with non-ASCII bytes; the expected strings in the table show how it must be decoded,
    // next to the UTF-8 body that follows.
    server.Serve("/cp1252", TTestServer::Body,
                 "<title>Caf\xe9 \x93quoted\x94</title><meta name=\"description\" content=\"na\xefve\">");
    server.Serve("/utf8", TTestServer::Body, "<title>Caf\xc3\xa9</title>");
    server.Serve("/nohead", TTestServer::Body, "<html><body><p>Just text</p></body></html>");
    // The expected title shows that every \n and \r inside a title comes back as CRLF.
    server.Serve("/multiline", TTestServer::Body, "<title>one\ntwo\rthree</title>");
    // The description content is empty, and the single-quoted name does not match as written, so
    // "single" is not taken as keywords.
    server.Serve("/empty-content", TTestServer::Body,
                 "<meta name=\"description\" content=\"\"><meta name='keywords' content=\"single\">");
    // The name is looked for as written right after "meta"; the content
    // value is the next one anywhere after it.
    server.Serve("/content-first", TTestServer::Body,
                 "<meta content=\"first\" name=\"description\"><meta name=\"x\" content=\"next\">");
    // The description tag has no content of its own, so the value comes from the next tag's
    // content, "next".
    server.Serve("/content-later", TTestServer::Body,
                 "<meta name=\"description\" lang=\"en\"><meta name=\"x\" content=\"next\">");

    // "/nowhere" has no route and gets the server's 404 body; "/nohead" has no tags at all.
    const struct {
        const char *path;
        const char16_t *title, *description, *keywords;
    } cases[] = {
        {"/late-ranged", u"", u"", u""},
        {"/late-whole", u"Late", u"", u""},
        {"/error", u"Not here", u"", u"lost"},
        {"/cp1252", u"Café “quoted”", u"naïve", u""},
        {"/utf8", u"Café", u"", u""},
        {"/nohead", u"", u"", u""},
        {"/multiline", u"one\r\ntwo\r\nthree", u"", u""},
        {"/empty-content", u"", u"", u""},
        {"/content-first", u"", u"", u""},
        {"/content-later", u"", u"next", u""},
        {"/nowhere", u"Missing", u"", u""},
    };
    // Fetches run one after another, each waiting for its handler before the next starts.
    for (const auto &c : cases) {
        const auto result = FetchAndWait(server.Url(QString::fromLatin1(c.path)));
        EXPECT_EQ(result->title, QString::fromUtf16(c.title)) << c.path;
        EXPECT_EQ(result->description, QString::fromUtf16(c.description)) << c.path;
        EXPECT_EQ(result->keywords, QString::fromUtf16(c.keywords)) << c.path;
    }
}

TEST_F(ContThreadTest, SilentServerRunsIntoTheTimeOut)
{
    // 700 ms lies well below FetchAndWait's 10 s limit, so the handler must be triggered by this
    // time-out rather than by the test giving up.
    TContentThread::TimeoutMs = 700;
    TTestServer server;
    server.Serve("/silent", TTestServer::Silent);
    const auto result = FetchAndWait(server.Url(QStringLiteral("/silent")));
    // 600 leaves slack below 700 for timer granularity; under 5000 shows the fetch did not wait
    // for a default.
    EXPECT_GE(result->ms, 600);
    EXPECT_LT(result->ms, 5000);
    EXPECT_EQ(result->title, QString());
}

TEST_F(ContThreadTest, EndlessStreamStopsAtTheCap)
{
    TTestServer server;
    server.Serve("/endless", TTestServer::Endless);
    const auto result = FetchAndWait(server.Url(QStringLiteral("/endless")));
    // The title arrives in the first bytes, before the endless filler.
    EXPECT_EQ(result->title, QStringLiteral("Endless"));
    // The fetch hung up soon after the cap, long before the time-out.
    EXPECT_LT(result->ms, 5000);
    // The server never closes this connection, so a close proves the fetch hung up.
    EXPECT_TRUE(TestSupport::WaitFor([&] { return server.endlessClosed; }));
    // endlessSent counts bytes handed to the socket, so staying under 4 MiB shows the fetch
    // stopped reading well before that.
    EXPECT_LT(server.endlessSent, 4 * 1024 * 1024);
}

TEST_F(ContThreadTest, SeveralFetchesDeliverTheirOwnResults)
{
    TTestServer server;
    std::vector<std::shared_ptr<TResult>> results;
    // All six fetches are started before any wait, so they run at the same time; each handler must
    // fill its own TResult.
    for (int i = 0; i < 6; ++i) {
        const QByteArray path = "/p" + QByteArray::number(i);
        server.Serve(path, TTestServer::Body, "<title>Page " + QByteArray::number(i) + "</title>");
        results.push_back(std::make_shared<TResult>());
        Fetch(server.Url(QString::fromLatin1(path)), results.back());
    }
    EXPECT_TRUE(TestSupport::WaitFor(
        [&] { return std::all_of(results.begin(), results.end(), [](const auto &r) { return r->done; }); }, 10000));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(results[size_t(i)]->title, QStringLiteral("Page %1").arg(i));
}

TEST_F(ContThreadTest, OnlyWebAddressesAreFetched)
{
    QTemporaryDir dir;
    TestSupport::WriteFile(dir.filePath(QStringLiteral("local.html")), "<title>Local file</title>");
    // A local file URL, text that is not a URL, and an empty string. FetchAndWait still expects
    // each handler to run, with an empty title.
    for (const QString &url : {QUrl::fromLocalFile(dir.filePath(QStringLiteral("local.html"))).toString(),
                               QStringLiteral("not a url"), QString()}) {
        const auto result = FetchAndWait(url);
        EXPECT_EQ(result->title, QString()) << url.toStdString();
    }
}

TEST_F(ContThreadTest, HandlerRunsOnTheMainThreadAndTheThreadFreesItself)
{
    TTestServer server;
    server.Serve("/page", TTestServer::IgnoreRange);
    auto *thread = new TContentThread;
    // QPointer becomes null when the thread object is deleted, which is how the test sees
    // FreeOnTerminate at work.
    QPointer<TContentThread> alive(thread);
    QThread *handlerThread = nullptr;
    thread->Url = server.Url(QStringLiteral("/page"));
    thread->FreeOnTerminate = true;
    // Capturing by reference is sound only because the test waits below until the thread is gone.
    thread->OnTerminate = [&](TContentThread *) { handlerThread = QThread::currentThread(); };
    thread->start();
    EXPECT_TRUE(TestSupport::WaitFor([&] { return alive.isNull(); }, 10000));
    EXPECT_EQ(handlerThread, QCoreApplication::instance()->thread());
}

TEST_F(ContThreadTest, AbortAllStopsRunningFetchesWithoutTheirHandlers)
{
    TTestServer server;
    server.Serve("/silent", TTestServer::Silent);
    // Both fetches share one result, so if either handler ran, done would become true.
    auto result = std::make_shared<TResult>();
    Fetch(server.Url(QStringLiteral("/silent")), result);
    Fetch(server.Url(QStringLiteral("/silent")), result);
    // Waiting until the server has both requests ensures both fetches are connected and blocked on
    // a silent server.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return server.requests.size() == 2; }));
    QElapsedTimer clock;
    clock.start();
    TContentThread::AbortAll();
    EXPECT_LT(clock.elapsed(), 3000);
    // LiveCount is zero right after the call, so AbortAll returns only once the threads have
    // finished.
    EXPECT_EQ(TContentThread::LiveCount(), 0);
    // Gives any queued handler call a chance to run before checking that none did.
    QTest::qWait(50);
    EXPECT_FALSE(result->done);
}

// The real end of a program while a fetch waits on a server that never
// answers: the process ends at once, cleanly, and the handler never runs.
TEST_F(ContThreadTest, ProgramEndsCleanlyWhileAFetchRuns)
{
    TTestServer server;
    server.Serve("/silent", TTestServer::Silent);
    // Each mode is passed to the probe program as its first argument, followed by the silent URL.
    for (const char *mode : {"quit", "return"}) {
        QProcess probe;
        // The probe's path comes from a macro defined at build time.
        probe.start(QStringLiteral(VELMORA_FETCH_PROBE),
                    {QString::fromLatin1(mode), server.Url(QStringLiteral("/silent"))});
        ASSERT_TRUE(probe.waitForStarted(5000));
        QElapsedTimer clock;
        clock.start();
        // The server must accept while the probe runs.
        while (probe.state() != QProcess::NotRunning && clock.elapsed() < 15000)
            QTest::qWait(20);
        // The 15 s loop bound only keeps a hung probe from hanging the test; the real limit is the
        // 5 s check below.
        ASSERT_EQ(probe.state(), QProcess::NotRunning) << mode;
        EXPECT_LT(clock.elapsed(), 5000) << mode;
        EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << mode;
        EXPECT_EQ(probe.exitCode(), 0) << mode;
        const QByteArray output = probe.readAllStandardOutput();
        // Any stdout output beyond the probe's start line fails; stderr is attached to the failure
        // message for diagnosis.
        EXPECT_EQ(output, QByteArray("started\n")) << mode << probe.readAllStandardError().constData();
    }
}

} // namespace
