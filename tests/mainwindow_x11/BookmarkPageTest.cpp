// Bookmarking the page a browser shows, end to end on the X display: a
// browser window of the Mozilla family, its DDE service in a process of its
// own, and a local web server for the page whose description and keywords
// are fetched afterwards. Also the page hotkey with and without a catalog.
#include "MainWindowFixture.h"

#include "ContThread.h"
#include "DdePeer.h"
#include "Grabber.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QToolButton>

#include "TestXWindows.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// A web server that answers every request with the page, after a delay
// (so that a test can move the selection while the fetch runs).
class TPageServer : public QObject
{
public:
    explicit TPageServer(const QByteArray &page) : Page(page)
    {
        QObject::connect(&Server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = Server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    Request += socket->readAll();
                    if (!Request.contains("\r\n\r\n"))
                        return;
                    ++Requests;
                    QTimer::singleShot(DelayMs, socket, [this, socket] {
                        // The range asked for starts at the second byte.
                        socket->write("HTTP/1.0 206 Partial Content\r\nContent-Type: text/html\r\n\r\n" +
                                      Page.mid(1));
                        socket->disconnectFromHost();
                    });
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        EXPECT_TRUE(Server.listen(QHostAddress::LocalHost));
    }
    QString Url() const { return QStringLiteral("http://127.0.0.1:%1/page").arg(Server.serverPort()); }

    QByteArray Page;
    int DelayMs = 0;
    int Requests = 0;

private:
    QTcpServer Server;
    QByteArray Request;
};

const QByteArray kPage = "<html><head><title>Fetched title</title>\n"
                         "<meta name=\"description\" content=\"Fetched description\">\n"
                         "<meta name=\"keywords\" content=\"fetched, words\">\n"
                         "</head><body>text</body></html>\n";

class BookmarkPageTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "no X display";
        MainWindowTest::SetUp();
        ASSERT_TRUE(X.Ok());
        Prefs.UseHttp = false;
        Prefs.FetchDesc = true;
        Prefs.FetchKeyw = true;
        Prefs.UseTitle = true;
        Prefs.GenKey = true;
        MakeCatalog(QStringLiteral("Pages"), false, [](TCatalog &c) {
            c.AddUrl("Other", "http://other/", "other text", "", 0);
        });
    }

    void TearDown() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return;
        // No fetch may outlive the window it reports to.
        EXPECT_TRUE(QTest::qWaitFor([] { return TContentThread::LiveCount() == 0; }, 10000));
        OnPageContent = nullptr;
        MainWindowTest::TearDown();
    }

    TfrmMainNew &OpenWindow()
    {
        TfrmMainNew &w = Window();
        w.OpenCatalog(QStringLiteral("Pages"), QByteArray());
        w.RefreshTree(false);
        return w;
    }

    // A visible browser window whose DDE service tells this page.
    std::unique_ptr<TDdePeer> Browser(const QString &url, const QString &title)
    {
        X.Make("Navigator", "firefox", title);
        return std::make_unique<TDdePeer>(QStringLiteral("answer"), QStringLiteral("Netscape6"),
                                          QStringLiteral("\"%1\",\"%2\"").arg(url, title));
    }

    TCatalog &Pages() { return *frmMainNew->OpenCatalogs.front()->Catalog; }

    TUrl Read(TBookmarkNode *node)
    {
        TUrl url;
        EXPECT_TRUE(Pages().ReadUrl(node->Data.Id, url));
        return url;
    }

    QByteArray KeywordsOf(const TUrl &url)
    {
        QByteArray text;
        Pages().GetKeywordText(url.KeywordIds, text);
        return text;
    }

    TXWindows X;
    QTemporaryDir DdeDir;
    TestSupport::ScopedEnv DdeEnv{"VELMORA_DDE_DIR", QFile::encodeName(DdeDir.path())};
};

} // namespace

// Without a fetch the bookmark is complete at once: the title names it, is
// its description, and gives its keywords.
TEST_F(BookmarkPageTest, PageWithoutFetch)
{
    TfrmMainNew &w = OpenWindow();
    auto browser = Browser(QStringLiteral("http://example.org/a"), QStringLiteral("Example Title"));
    w.btnBookmarkPage->click();
    TBookmarkNode *added = Child(Model().Root(0), QStringLiteral("Example Title"));
    ASSERT_NE(added, nullptr);
    const TUrl url = Read(added);
    EXPECT_EQ(url.Url, QByteArray("http://example.org/a"));
    EXPECT_EQ(url.Description, QByteArray("Example Title"));
    EXPECT_EQ(KeywordsOf(url), QByteArray("Example, Title"));
    EXPECT_EQ(w.SelectedNodes(), QList<TBookmarkNode *>{added});
    EXPECT_EQ(TContentThread::LiveCount(), 0);
}

// With the fetch, the description and keywords of the page arrive later and
// go into the new bookmark: through the panel while it still shows it, into
// the record when the selection has moved on.
TEST_F(BookmarkPageTest, FetchedTextGoesToTheBookmarkItWasFetchedFor)
{
    Prefs.UseHttp = true;
    TPageServer server(kPage);
    server.DelayMs = 300;
    TfrmMainNew &w = OpenWindow();
    auto browser = Browser(server.Url(), QStringLiteral("Browser Title"));
    TBookmarkNode *root = Model().Root(0);

    for (bool moveSelection : {false, true}) {
        SCOPED_TRACE(moveSelection ? "selection moved" : "selection kept");
        Select({root});
        w.BookmarkPageClick();
        TBookmarkNode *added = root->Children.back().get();
        ASSERT_EQ(TBookmarkTreeModel::Caption(added->Data), QStringLiteral("Browser Title"));
        EXPECT_EQ(Read(added).Description, QByteArray("Browser Title")); // written at once
        TBookmarkNode *other = Child(root, QStringLiteral("Other"));
        if (moveSelection)
            Select({other});
        ASSERT_TRUE(QTest::qWaitFor([] { return TContentThread::LiveCount() == 0; }, 10000));
        QCoreApplication::processEvents();
        const TUrl url = Read(added);
        EXPECT_EQ(url.Description, QByteArray("Fetched description"));
        EXPECT_EQ(KeywordsOf(url), QByteArray("fetched, words"));
        // The bookmark that was selected meanwhile is untouched.
        EXPECT_EQ(Read(other).Description, QByteArray("other text"));
        if (!moveSelection)
            EXPECT_EQ(w.edtRemarks->toPlainText(), QStringLiteral("Fetched description"));
        else
            EXPECT_EQ(w.edtRemarks->toPlainText(), QStringLiteral("other text"));
    }
    EXPECT_EQ(server.Requests, 2);
    EXPECT_TRUE(w.PendingPages.isEmpty());
}

// No page anywhere: an empty bookmark to type into while the window shows,
// nothing while it is hidden.
TEST_F(BookmarkPageTest, NoPageGivesAnEmptyBookmarkOnlyWhenVisible)
{
    TfrmMainNew &w = OpenWindow();
    w.BookmarkPageClick();
    TBookmarkNode *root = Model().Root(0);
    EXPECT_EQ(Captions(root), (QStringList{"Other", "New Bookmark"}));
    EXPECT_TRUE(w.Tree1->IsEditing());
    QTest::keyClick(w.Tree1, Qt::Key_Escape);

    w.hide();
    w.BookmarkPageClick();
    EXPECT_EQ(Pages().ChildCount(0), 2);
}

// The page hotkey typed on the X display: with a catalog open it bookmarks
// the browser's page, without one it says so.
TEST_F(BookmarkPageTest, PageHotkeyWithAndWithoutACatalog)
{
    TfrmMainNew &w = OpenWindow();
    auto browser = Browser(QStringLiteral("http://hotkey.example/"), QStringLiteral("Hotkey Page"));
    Display *display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    auto type = [display] {
        const KeySym keys[] = {XK_Control_L, XK_Alt_L, XK_b};
        for (KeySym sym : keys)
            XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), True, 0);
        for (int i = 2; i >= 0; --i)
            XTestFakeKeyEvent(display, XKeysymToKeycode(display, keys[i]), False, 0);
        XSync(display, False);
    };
    type();
    EXPECT_TRUE(QTest::qWaitFor([this] { return Pages().ChildCount(0) == 2; }, 3000));
    EXPECT_NE(Child(Model().Root(0), QStringLiteral("Hotkey Page")), nullptr);
    EXPECT_TRUE(MessageBoxTestHook::ShownTexts().isEmpty());

    w.CloseAllCatalogs();
    w.RefreshTree(false);
    type();
    EXPECT_TRUE(QTest::qWaitFor([] { return !MessageBoxTestHook::ShownTexts().isEmpty(); }, 3000));
    EXPECT_EQ(MessageBoxTestHook::ShownTexts(),
              QStringList{"Bookmark cannot be added because no catalog is open"});
    XCloseDisplay(display);
}
