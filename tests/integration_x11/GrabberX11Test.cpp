// The grabber against real X windows (the test script runs ctest under a
// virtual X server) and DDE services in processes of their own.
#include "ContThread.h"
#include "DdePeer.h"
#include "DesktopWindows.h"
#include "Grabber.h"
#include "TestSupport.h"
#include "TestXWindows.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>
#include <vector>

namespace {

// Each test gets its own X windows in x and a temporary directory whose path is exported as
// VELMORA_DDE_DIR for as long as the fixture lives.
class GrabberX11Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP inside SetUp skips the test body too, so no test touches X without a display.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display";
        ASSERT_TRUE(x.Ok());
        ASSERT_TRUE(dir.isValid());
        // OnPageContent is cleared both before and after each test. A hook such as the one in
        // StartsThePageFetchWhenTheSettingsAskForIt captures a local by reference, and it must not
        // outlive that test.
        OnPageContent = nullptr;
    }
    void TearDown() override
    {
        OnPageContent = nullptr;
    }

    // Gives the path of a log file inside the temporary directory, for example Log("asked.txt").
    QString Log(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }

    TXWindows x;
    QTemporaryDir dir;
    // Declared after dir on purpose: members are built in declaration order, and this initializer
    // reads dir.path().
    TestSupport::ScopedEnv ddeDir{"VELMORA_DDE_DIR", QFile::encodeName(dir.path())};
};

// Browser windows report fixed class names: firefox-esr and MozillaWindowClass report
// MozillaWindowClass, and Opera reports OpWindow. Other windows keep the class they were made
// with.
TEST_F(GrabberX11Test, ReadsClassNamesTextsAndVisibility)
{
    const QString unicode = QStringLiteral("Ünïcode — Seite");
    const Window firefox = x.Make("Navigator", "firefox-esr", unicode);
    const Window opera = x.Make("opera", "Opera", QStringLiteral("Opera page"), 0, false);
    const Window literal = x.Make("x", "MozillaWindowClass", QString(QChar('t')).repeated(300));
    const Window other = x.Make("xterm", "XTerm", QStringLiteral("shell"), 0, true, false);

    TDesktopWindows &windows = DesktopWindows();
    EXPECT_EQ(GetWindowClassName(firefox), QStringLiteral("MozillaWindowClass"));
    EXPECT_EQ(GetWindowClassName(opera), QStringLiteral("OpWindow"));
    EXPECT_EQ(GetWindowClassName(literal), QStringLiteral("MozillaWindowClass"));
    EXPECT_EQ(GetWindowClassName(other), QStringLiteral("XTerm"));
    EXPECT_EQ(windows.Text(firefox), unicode);
    EXPECT_EQ(windows.Text(opera), QStringLiteral("Opera page"));
    // The 300-character title comes back cut to 255 characters.
    EXPECT_EQ(windows.Text(literal).size(), 255);
    EXPECT_TRUE(windows.IsVisible(firefox));
    EXPECT_FALSE(windows.IsVisible(other));

    // Newest on top: the last window made comes first.
    const std::vector<TWindowHandle> top = windows.TopLevelWindows();
    // Gives a window's index in the stacking list; a window that is not listed gets top.size().
    const auto at = [&](Window w) { return std::find(top.begin(), top.end(), TWindowHandle(w)) - top.begin(); };
    EXPECT_LT(at(other), at(literal));
    EXPECT_LT(at(literal), at(firefox));
    EXPECT_EQ(windows.FindWindow(QStringLiteral("OpWindow")), TWindowHandle(opera));
    EXPECT_EQ(GetWindowClassName(0x7ffffff0), QString()); // no such window
}

TEST_F(GrabberX11Test, AsksTheVisibleBrowserOverDde)
{
    // Each case lists which browser windows exist and which DDE services answer. It also gives the
    // page expected back and which service should have been asked.
    const struct {
        bool mozilla, mozillaVisible, opera;
        const char *peers; // services that answer, besides Opera's
        const char16_t *url, *title;
        const char *asked;
    } cases[] = {
        // Mozilla-family windows: Netscape6, then Mozilla, then Mozilla Firebird.
        {true, true, false, "Mozilla", u"http://m.example/", u"Moz page", "Mozilla"},
        {true, true, false, "Mozilla Firebird", u"http://m.example/", u"Moz page", "Mozilla Firebird"},
        // Opera is not asked while a Mozilla-family window is visible.
        {true, true, true, "Netscape6", u"http://m.example/", u"Moz page", "Netscape6"},
        {true, false, true, "Netscape6", u"http://o.example/", u"Opera page", "Opera"},
        {false, false, true, "", u"http://o.example/", u"Opera page", "Opera"},
        // No browser window: nobody is asked.
        {false, false, false, "Netscape6", u"", u"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.asked);
        // Each case gets a TXWindows of its own, separate from the fixture's x, for its browser
        // windows.
        TXWindows windows;
        if (c.mozilla)
            windows.Make("Navigator", "firefox", QStringLiteral("Firefox"), 0, true, c.mozillaVisible);
        if (c.opera)
            windows.Make("opera", "Opera", QStringLiteral("Opera"));
        // Every peer appends to the same log, so it is emptied first; otherwise requests from an
        // earlier case would still be in it.
        QFile::remove(Log("asked.txt"));
        std::vector<std::unique_ptr<TDdePeer>> peers;
        for (const QString &service : QString::fromLatin1(c.peers).split(QLatin1Char(','), Qt::SkipEmptyParts))
            peers.push_back(std::make_unique<TDdePeer>(QStringLiteral("answer"), service,
                                                       QStringLiteral("\"http://m.example/\",\"Moz page\""),
                                                       Log("asked.txt")));
        // The Opera peer is present in every case. Its three-field answer has a bracketed title,
        // and the grabber returns it without brackets: "[Opera page]" becomes "Opera page".
        peers.push_back(std::make_unique<TDdePeer>(QStringLiteral("answer"), QStringLiteral("Opera"),
                                                   QStringLiteral("\"http://o.example/\",\"[Opera page]\",\"\""),
                                                   Log("asked.txt")));

        // Both strings start as "old" so the checks show they are overwritten, set to empty when
        // no browser is found.
        QString url = QStringLiteral("old"), title = QStringLiteral("old");
        // GrabBrowserPage returns true exactly when the case expects a non-empty URL.
        EXPECT_EQ(GrabBrowserPage(url, title, {}), c.url[0] != 0);
        EXPECT_EQ(url, QString::fromUtf16(c.url));
        EXPECT_EQ(title, QString::fromUtf16(c.title));
        EXPECT_EQ(MozillaFound, c.mozilla && c.mozillaVisible);
        EXPECT_EQ(OperaFound, c.opera);
        const QByteArray asked = TestSupport::ReadFile(Log("asked.txt"));
        // The log holds one request line whichever service was asked, so the check also shows that
        // only one service was asked.
        EXPECT_EQ(asked, *c.asked ? QByteArray("R|WWW_GetWindowInfo|0xFFFFFFFF\n") : QByteArray());
    }
}

// A hanging Netscape6 and a garbled Mozilla are passed over within the 4-second bound, and Mozilla
// Firebird's answer is used.
TEST_F(GrabberX11Test, HungGarbledAndCommaLessPeersGiveNoPage)
{
    x.Make("Navigator", "firefox", QStringLiteral("Firefox"));
    {
        // Netscape6 hangs, Mozilla is garbled: Mozilla Firebird still answers.
        TDdePeer hung(QStringLiteral("hang"), QStringLiteral("Netscape6"));
        TDdePeer garbled(QStringLiteral("garbled"), QStringLiteral("Mozilla"));
        TDdePeer firebird(QStringLiteral("answer"), QStringLiteral("Mozilla Firebird"),
                          QStringLiteral("\"http://f.example/\",\"\""));
        QString url, title;
        QElapsedTimer clock;
        clock.start();
        EXPECT_TRUE(GrabBrowserPage(url, title, {}));
        EXPECT_LT(clock.elapsed(), 4000);
        EXPECT_EQ(url, QStringLiteral("http://f.example/"));
        EXPECT_EQ(title, QStringLiteral("http://f.example/")); // no title: the URL
    }
    {
        // An answer with no comma gives no URL and a false result, but its whole text still
        // becomes the title.
        TDdePeer noComma(QStringLiteral("answer"), QStringLiteral("Netscape6"), QStringLiteral("just text"));
        QString url, title;
        EXPECT_FALSE(GrabBrowserPage(url, title, {}));
        EXPECT_EQ(url, QString());
        EXPECT_EQ(title, QStringLiteral("just text"));
    }
    {
        // Nobody answers at all.
        QString url, title;
        // A Firefox window exists but no service answers, so both strings stay empty.
        EXPECT_FALSE(GrabBrowserPage(url, title, {}));
        EXPECT_EQ(url, QString());
        EXPECT_EQ(title, QString());
    }
}

// The address comes from the ComboBoxEx32 three levels under the IEFrame, and the title from the
// frame itself. This page wins over the Mozilla peer, which also answers, and is kept in FoundUrl.
TEST_F(GrabberX11Test, ReadsTheAddressBarOfAFrameWindow)
{
    const Window frame = x.Make("ie", "IEFrame", QStringLiteral("Example - Browser"));
    const Window worker = x.Make("w", "WorkerW", QString(), frame);
    const Window rebar = x.Make("r", "ReBarWindow32", QString(), worker);
    x.Make("c", "ComboBoxEx32", QStringLiteral("http://ie.example/page"), rebar);
    x.Make("Navigator", "firefox", QStringLiteral("Firefox"));
    TDdePeer mozilla(QStringLiteral("answer"), QStringLiteral("Netscape6"), QStringLiteral("\"http://m/\",\"M\""));

    QString url, title;
    EXPECT_TRUE(GrabBrowserPage(url, title, {}));
    EXPECT_EQ(url, QStringLiteral("http://ie.example/page"));
    EXPECT_EQ(title, QStringLiteral("Example - Browser"));
    EXPECT_EQ(FoundUrl, url);
}

TEST_F(GrabberX11Test, DocumentObjectIsNeverAvailable)
{
    QString url = QStringLiteral("u"), title, description = QStringLiteral("d"), keywords = QStringLiteral("k");
    // No frame window: nothing changes.
    EXPECT_FALSE(GrabIEPage(url, title, description, keywords));
    EXPECT_EQ(title, QString());

    const Window frame = x.Make("ie", "IEFrame", QStringLiteral("Example"));
    const Window view = x.Make("v", "Shell DocObject View", QString(), frame);
    x.Make("s", "Internet Explorer_Server", QString(), view);
    // With the frame chain present the call still fails. However, it sets the title to the URL
    // ("u") and leaves url, description and keywords as they were.
    EXPECT_FALSE(GrabIEPage(url, title, description, keywords));
    EXPECT_EQ(url, QStringLiteral("u"));
    EXPECT_EQ(title, QStringLiteral("u"));
    EXPECT_EQ(description, QStringLiteral("d"));
    EXPECT_EQ(keywords, QStringLiteral("k"));
}

TEST_F(GrabberX11Test, StartsThePageFetchWhenTheSettingsAskForIt)
{
    x.Make("opera", "Opera", QStringLiteral("Opera"));
    TDdePeer opera(QStringLiteral("answer"), QStringLiteral("Opera"), QStringLiteral("\"http://127.0.0.1:1/\",\"T\""));
    QStringList fetched;
    OnPageContent = [&](TContentThread *thread) { fetched << thread->Url; };

    // The third argument to GrabBrowserPage is {useHttp, desc, keyw}. A fetch starts only when
    // useHttp is set and desc or keyw is set.
    const struct {
        bool useHttp, desc, keyw, fetches;
    } cases[] = {{true, true, false, true}, {true, false, true, true}, {true, false, false, false},
                 {false, true, true, false}};
    for (const auto &c : cases) {
        fetched.clear();
        QString url, title;
        EXPECT_TRUE(GrabBrowserPage(url, title, {c.useHttp, c.desc, c.keyw}));
        // Waits up to 10 s until every content thread has ended. After that, fetched is complete
        // for this case and no fetch carries over into the next case.
        EXPECT_TRUE(TestSupport::WaitFor([] { return TContentThread::LiveCount() == 0; }, 10000));
        EXPECT_EQ(fetched, c.fetches ? QStringList{QStringLiteral("http://127.0.0.1:1/")} : QStringList());
    }
}

} // namespace
