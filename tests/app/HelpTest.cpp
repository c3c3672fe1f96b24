// The help pages beside the program and opening them: every context's page
// and anchor exist in the built folder, the pages read from file:// (relative
// links that resolve, no scripts), F1 hands the page's file:// address to
// xdg-open, and a page that is missing gives an error naming it.
#include "Help.h"
#include "Preferences.h"
#include "TestSupport.h"
#include "WindowHelpers.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Keeps a copy of Prefs, so that tests can change AppDir and still leave the global as they found
// it.
class HelpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Saved = Prefs;
        // An empty AppDir makes HelpFolder fall back to the folder of the running test binary,
        // which is where the build puts the pages.
        Prefs.AppDir.clear();
        MessageBoxTestHook::Reset();
        MessageBoxTestHook::SetEnabled(true);
    }
    void TearDown() override
    {
        MessageBoxTestHook::Reset();
        Prefs = Saved;
    }

    TPreferences Saved;
};

QString Page(const QString &file)
{
    return QString::fromUtf8(TestSupport::ReadFile(file));
}

bool HasId(const QString &page, const QString &id)
{
    // Matches only the double-quoted form id="name"; an anchor written with single quotes would
    // not be found.
    return page.contains(QStringLiteral("id=\"%1\"").arg(id));
}

TEST_F(HelpTest, TheBuildPutsThePagesBesideTheProgramAndEveryContextFindsItsPlace)
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/help");
    EXPECT_EQ(HelpFolder(), folder);
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/index.html")).isFile());
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/style.css")).isFile());
    // Each context must name an existing file, and its anchor, when it has one, must appear as an
    // id on that page.
    for (THelpContext context : AllHelpContexts()) {
        const THelpTopic topic = HelpTopic(context);
        SCOPED_TRACE(topic.File.toStdString() + "#" + topic.Anchor.toStdString());
        ASSERT_TRUE(QFileInfo(HelpFile(context)).isFile());
        if (!topic.Anchor.isEmpty()) {
            EXPECT_TRUE(HasId(Page(HelpFile(context)), topic.Anchor));
        }
    }
    // Every window has a place of its own in the table, none falls back.
    EXPECT_EQ(AllHelpContexts().size(), int(THelpContext::PrefsAbout) + 1);
}

TEST_F(HelpTest, ThePagesReadFromFileAddressesWithoutScriptsAndTheirLinksResolve)
{
    const QDir folder(HelpFolder());
    const QStringList pages = folder.entryList({QStringLiteral("*.html")}, QDir::Files);
    ASSERT_GE(pages.size(), 8);
    // Captures every double-quoted href or src value, in any letter case.
    static const QRegularExpression link(QStringLiteral("(?:href|src)=\"([^\"]*)\""), QRegularExpression::CaseInsensitiveOption);
    for (const QString &name : pages) {
        SCOPED_TRACE(name.toStdString());
        const QString page = Page(folder.filePath(name));
        EXPECT_FALSE(page.contains(QLatin1String("<script"), Qt::CaseInsensitive));
        for (auto it = link.globalMatch(page); it.hasNext();) {
            const QString target = it.next().captured(1);
            SCOPED_TRACE(target.toStdString());
            // A colon catches schemes such as http: or mailto:, and a leading slash catches an
            // absolute path; either would leave the help folder.
            EXPECT_FALSE(target.contains(QLatin1Char(':')) || target.startsWith(QLatin1Char('/')))
                << "links stay within the folder";
            // E.g. "catalogs.html#creating" gives the file "catalogs.html" and the anchor
            // "creating". "#top" gives an empty file, so its anchor is looked up on the current
            // page.
            const QString file = target.section(QLatin1Char('#'), 0, 0);
            const QString anchor = target.section(QLatin1Char('#'), 1);
            const QString path = file.isEmpty() ? folder.filePath(name) : folder.filePath(file);
            ASSERT_TRUE(QFileInfo(path).isFile());
            if (!anchor.isEmpty()) {
                EXPECT_TRUE(HasId(Page(path), anchor));
            }
        }
    }
}

TEST_F(HelpTest, OpensThePageAddressWithItsAnchorThroughXdgOpen)
{
    QTemporaryDir dir;
    // A folder name with a space checks that the address is percent-encoded.
    Prefs.AppDir = dir.filePath(QStringLiteral("my programs"));
    TestSupport::WriteFile(Prefs.AppDir + QStringLiteral("/help/catalogs.html"), "<html></html>");
    TestSupport::WriteFile(Prefs.AppDir + QStringLiteral("/help/index.html"), "<html></html>");
    const TestSupport::TRecordingOpener opener;
    // One at a time: the stand-ins would record in either order.
    ShowHelp(THelpContext::NewCatalog);
    opener.WaitForOpened(1);
    ShowHelp(THelpContext::Overview);
    // Percent-encoding keeps the slashes but encodes the space, so "my programs" appears as
    // my%20programs in the expected addresses.
    const QString base = QStringLiteral("file://") + QString::fromUtf8(QUrl::toPercentEncoding(Prefs.AppDir, "/"));
    // NewCatalog opens catalogs.html at the anchor creating, and Overview opens index.html with no
    // anchor.
    EXPECT_EQ(opener.WaitForOpened(2),
              (QStringList{base + QStringLiteral("/help/catalogs.html#creating"), base + QStringLiteral("/help/index.html")}));
    // Gives a late error box time to appear before checking that none did.
    QTest::qWait(100);
    EXPECT_TRUE(MessageBoxTestHook::ShownBoxes().isEmpty());
}

TEST_F(HelpTest, AMissingPageIsReportedWithItsPathAndNothingIsOpened)
{
    QTemporaryDir dir;
    Prefs.AppDir = dir.path();
    const TestSupport::TRecordingOpener opener;
    // The temporary folder has no help pages, so the page for the Search context, help/tree.html,
    // is missing.
    ShowHelp(THelpContext::Search);
    ASSERT_EQ(MessageBoxTestHook::ShownBoxes().size(), 1);
    const MessageBoxTestHook::Shown shown = MessageBoxTestHook::ShownBoxes().front();
    EXPECT_EQ(shown.Kind, int(mkError));
    EXPECT_TRUE(shown.Text.contains(dir.path() + QStringLiteral("/help/tree.html"))) << shown.Text.toStdString();
    EXPECT_TRUE(shown.Text.contains(QLatin1String("does not exist"))) << shown.Text.toStdString();
    // Waits so that an open started despite the error would have been recorded.
    QTest::qWait(200);
    EXPECT_TRUE(opener.Opened().isEmpty());
}

TEST_F(HelpTest, F1AnywhereInAWindowOpensTheContextItGivesThen)
{
    const TestSupport::TRecordingOpener opener;
    QDialog window;
    auto *edit = new QLineEdit(&window);
    THelpContext current = THelpContext::Search;
    // The callback is asked on each F1 press, so changing current between presses changes the page
    // that opens.
    InstallHelpKey(&window, [&current] { return current; });
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    // F1 is sent to the child line edit, which shows that the key is caught anywhere in the window
    // and not only when the window itself has focus.
    QTest::keyClick(edit, Qt::Key_F1);
    opener.WaitForOpened(1);
    current = THelpContext::PrefsSharing;
    QTest::keyClick(&window, Qt::Key_F1);
    // Both addresses are compared in fully encoded form, the form in which they reach the opener.
    EXPECT_EQ(opener.WaitForOpened(2), (QStringList{HelpUrl(THelpContext::Search).toString(QUrl::FullyEncoded),
                                                    HelpUrl(THelpContext::PrefsSharing).toString(QUrl::FullyEncoded)}));
    EXPECT_TRUE(HelpUrl(THelpContext::PrefsSharing).toString().endsWith(QLatin1String("/preferences.html#sharing")));
}

} // namespace
