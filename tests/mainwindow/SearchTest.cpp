// The search command through the real window: the dialog and its place,
// every listed catalog opened (a protected one asks for its passphrase, a
// damaged one is reported once), the text filter and the compact bar, and
// that a search leaves every catalog file as it was.
#include "MainWindowFixture.h"
#include "ModalSteps.h"

#include "Pass2Frm.h"
#include "dialogs/SearchFrm.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <map>

namespace {

class SearchTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        MakeCatalog(QStringLiteral("Alpha"), false, [](TCatalog &c) {
            const int32_t news = c.AddGroup("Press cuttings", 0);
            ASSERT_GE(c.AddUrl("Herald", "http://herald.example/", "", "press", news), 0);
            ASSERT_GE(c.AddUrl("Soup", "http://soup.example/", "", "food", 0), 0);
        });
        MakeCatalog(QStringLiteral("Beta"), false, [](TCatalog &c) {
            ASSERT_GE(c.AddUrl("Printing PRESS", "http://club.example/", "", "", 0), 0);
        });
        MakeCatalog(QStringLiteral("Safe"), false, [](TCatalog &c) {
            ASSERT_GE(c.AddUrl("Press room", "http://room.example/", "classified matter", "", 0), 0);
            ASSERT_TRUE(c.SetPassphrase("Right one"));
        });
        // Too short for its header: it cannot be opened.
        MakeCatalog(QStringLiteral("Broken"));
        QFile broken(Prefs.PrivateFolder + QStringLiteral("Broken.vmc"));
        ASSERT_TRUE(broken.resize(100));
    }

    // Every file of the temporary folder with a digest of its bytes.
    std::map<QString, QByteArray> Files()
    {
        std::map<QString, QByteArray> files;
        QDirIterator it(m_dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            files[path] = QCryptographicHash::hash(TestSupport::ReadFile(path), QCryptographicHash::Sha1);
        }
        return files;
    }

    static TModalSteps::Step SearchFor(const QString &text, bool name, bool keywords)
    {
        return [=](QDialog *d) {
            auto *search = qobject_cast<TfrmSearch *>(d);
            ASSERT_NE(search, nullptr);
            search->edtKeyword->setText(text);
            search->btnOptions->click();
            search->cbName->setChecked(name);
            search->cbDescription->setChecked(false);
            search->cbUrl->setChecked(false);
            search->cbkeywords->setChecked(keywords);
            search->btnSearch->click();
        };
    }

    static TModalSteps::Step Passphrase(const QString &passphrase)
    {
        return [=](QDialog *d) {
            auto *pass = qobject_cast<TfrmPass2 *>(d);
            ASSERT_NE(pass, nullptr);
            pass->edtPass1->setText(passphrase);
            pass->btnOk->click();
        };
    }

    QStringList Matches()
    {
        QStringList names;
        for (TBookmarkNode *n = Model().FirstNode(); n; n = Model().NextNode(n))
            if (n->Data.Marked)
                names << TextCodec::FromStored(n->Data.Name);
        names.sort();
        return names;
    }
};

} // namespace

TEST_F(SearchTest, SearchesEveryListedCatalog)
{
    TfrmMainNew &w = Window();
    w.FillCatalogList();
    w.OpenCatalog(QStringLiteral("Beta"), QByteArray());
    w.RefreshTree(false);
    const auto before = Files();

    TModalSteps steps({SearchFor(QStringLiteral("press"), true, true), Passphrase(QStringLiteral("Right one"))});
    w.btnSearch->click();
    EXPECT_EQ(steps.Answered(), 2u);

    // Beta stays first; the others follow in list order, Broken is left out
    // after one message.
    EXPECT_EQ(OpenNames(), QStringList({"Beta", "Alpha", "Safe"}));
    EXPECT_EQ(MessageBoxTestHook::ShownTexts().size(), 1);
    EXPECT_TRUE(MessageBoxTestHook::ShownTexts().value(0).startsWith(QStringLiteral("Catalog Broken cannot be opened")));
    EXPECT_TRUE(w.TextSearch);
    EXPECT_EQ(w.SearchText, QByteArray("press"));
    // A folder, three bookmarks (one by its keyword) and every ancestor.
    EXPECT_EQ(w.MatchCount, 4);
    EXPECT_EQ(w.lblFound->text(), QStringLiteral("4 matches found."));
    EXPECT_EQ(Matches(), QStringList({"Alpha", "Beta", "Herald", "Press cuttings", "Press room", "Printing PRESS",
                                      "Safe"}));
    EXPECT_EQ(w.edtCatalog->text(), QStringLiteral("<multiple>"));
    EXPECT_EQ(w.KeywordPanelMode, 2);
    EXPECT_FALSE(w.pnlKeywords->isHidden());
    EXPECT_TRUE(w.vtKeywords->isHidden());

    // No catalog file changed, and the protected catalog's text is nowhere
    // on disk in the clear.
    DestroyMainForm();
    EXPECT_EQ(Files(), before);
    QDirIterator it(m_dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        EXPECT_FALSE(TestSupport::ReadFile(path).contains("classified")) << qPrintable(path);
    }

    // The fields chosen in the dialog are settings.
    SaveConfig();
    Prefs.LookName = false;
    Prefs.LookKeywords = false;
    Prefs.LookDescription = true;
    LoadConfig();
    EXPECT_TRUE(Prefs.LookName);
    EXPECT_TRUE(Prefs.LookKeywords);
    EXPECT_FALSE(Prefs.LookDescription);
    EXPECT_FALSE(Prefs.LookUrl);
}

TEST_F(SearchTest, CancelChangesNothing)
{
    TfrmMainNew &w = Window();
    w.FillCatalogList();
    w.OpenCatalog(QStringLiteral("Alpha"), QByteArray());
    w.RefreshTree(false);
    TModalSteps steps({[](QDialog *d) {
        auto *search = qobject_cast<TfrmSearch *>(d);
        search->edtKeyword->setText(QStringLiteral("press"));
        search->btnCancel->click();
    }});
    // Alt+S is the window's key for the search.
    w.Tree1->setFocus();
    QTest::keyClick(w.windowHandle(), Qt::Key_S, Qt::AltModifier);
    EXPECT_EQ(steps.Answered(), 1u);
    EXPECT_EQ(OpenNames(), QStringList({"Alpha"}));
    EXPECT_FALSE(w.FilterActive);
    EXPECT_FALSE(w.TextSearch);
    EXPECT_EQ(w.KeywordPanelMode, 0);
    EXPECT_TRUE(MessageBoxTestHook::ShownTexts().isEmpty());
    // The dialog keeps its text for the next search.
    ASSERT_NE(frmSearch, nullptr);
    EXPECT_EQ(frmSearch->edtKeyword->text(), QStringLiteral("press"));
}

TEST_F(SearchTest, TheDialogStaysOnTheScreen)
{
    TfrmMainNew &w = Window();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    w.resize(300, 400);
    QRect placed;
    auto cancel = [&](QDialog *d) {
        placed = d->frameGeometry();
        d->reject();
    };
    // Beside the window's middle, 100 pixels below its top.
    w.move(100, 50);
    {
        TModalSteps steps({cancel});
        w.btnSearchClick();
    }
    EXPECT_EQ(placed.x(), w.x() + w.width() / 2);
    EXPECT_EQ(placed.y(), w.y() + 100);

    // At the right edge of the screen the dialog moves left, 20 pixels inside.
    w.move(screen.width() - w.width(), 50);
    {
        TModalSteps steps({cancel});
        w.btnSearchClick();
    }
    EXPECT_EQ(placed.x() + placed.width(), screen.width() - 20);
}
