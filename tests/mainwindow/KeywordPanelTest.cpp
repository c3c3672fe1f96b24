// The keyword panel through the real window: the list for the open and for
// all catalogs, picking keywords, the three modes, renaming (a series with
// "Cancel All", in place, refused texts) and deleting keywords.
#include "ElidingControls.h"
#include "MainWindowFixture.h"
#include "ModalSteps.h"

#include "IndexedStringList.h"
#include "dialogs/KeyWordFrm.h"
#include "dialogs/PropertiesFrm.h"

#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

namespace {

class KeywordPanelTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // Alpha's dictionary: press, daily, sport, chronicle, food.
        MakeCatalog(QStringLiteral("Alpha"), false, [](TCatalog &c) {
            const int32_t news = c.AddGroup("News", 0);
            ASSERT_GE(c.AddUrl("Herald", "http://herald.example/", "", "press, daily", news), 0);
            ASSERT_GE(c.AddUrl("Gazette", "http://gazette.example/", "", "sport", news), 0);
            ASSERT_GE(c.AddUrl("Old Times", "http://old.example/", "", "chronicle", news), 0);
            ASSERT_GE(c.AddUrl("Soup", "http://soup.example/", "", "food", 0), 0);
            ASSERT_GE(c.AddUrl("Weather", "http://weather.example/", "", "daily", 0), 0);
        });
        // Beta's first keyword has the id that "press" has in Alpha.
        MakeCatalog(QStringLiteral("Beta"), false, [](TCatalog &c) {
            ASSERT_GE(c.AddUrl("Garden", "http://garden.example/", "", "plants", 0), 0);
            ASSERT_GE(c.AddUrl("Press Club", "http://club.example/", "", "press", 0), 0);
        });
        MakeCatalog(QStringLiteral("Gamma"), true, [](TCatalog &c) {
            ASSERT_GE(c.AddUrl("Seeds", "http://seeds.example/", "", "garden", 0), 0);
        });
        Prefs.UseShared = true;
        Prefs.CloseOnSelect = false;
    }

    TfrmMainNew &OpenWindow(const QStringList &catalogs)
    {
        TfrmMainNew &w = Window();
        w.FillCatalogList();
        for (const QString &name : catalogs)
            w.OpenCatalog(name, QByteArray());
        w.RefreshTree(false);
        w.FillKeywordList();
        EXPECT_EQ(OpenNames(), catalogs);
        return w;
    }

    // The rows as "keyword/catalog".
    QStringList Rows()
    {
        QStringList rows;
        const TKeywordListModel &model = *frmMainNew->KeywordModel;
        for (int i = 0; i < model.Count(); ++i)
            rows << TextCodec::FromStored(model.Row(i).Keyword) + QLatin1Char('/') + model.Row(i).CatalogName;
        return rows;
    }

    int RowOf(const QString &keyword, const QString &catalog)
    {
        const int row = int(Rows().indexOf(keyword + QLatin1Char('/') + catalog));
        EXPECT_GE(row, 0) << qPrintable(keyword) << " of " << qPrintable(catalog);
        return row;
    }

    void SelectRows(const QList<QPair<QString, QString>> &rows)
    {
        QItemSelection selection;
        for (const auto &[keyword, catalog] : rows) {
            const QModelIndex index = frmMainNew->KeywordModel->index(RowOf(keyword, catalog), 0);
            selection.select(index, index);
        }
        frmMainNew->vtKeywords->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect |
                                                                         QItemSelectionModel::Rows);
    }

    // A bookmark of an open catalog, and that catalog.
    TUrl UrlOf(const QString &catalog, const QByteArray &name, TCatalog **owner = nullptr)
    {
        for (const auto &desc : frmMainNew->OpenCatalogs) {
            if (desc->Name != catalog)
                continue;
            TCatalog &c = *desc->Catalog;
            for (int32_t id = 1; id < 64; ++id) {
                TUrl url;
                if (c.GetRecType(id) == 5 && c.ReadUrl(id, url) && url.Name == name) {
                    if (owner)
                        *owner = &c;
                    return url;
                }
            }
        }
        ADD_FAILURE() << "no bookmark " << name.constData();
        return {};
    }

    // The keyword text of a bookmark of an open catalog.
    QByteArray KeywordsOf(const QString &catalog, const QByteArray &name)
    {
        TCatalog *owner = nullptr;
        const TUrl url = UrlOf(catalog, name, &owner);
        QByteArray text;
        if (owner)
            owner->GetKeywordText(url.KeywordIds, text);
        return text;
    }

    // Opens the in-place editor of a cell of the keyword list with F2, as
    // the user does; null when the cell cannot be edited.
    QLineEdit *EditCell(int row, int column)
    {
        QTreeView *list = frmMainNew->vtKeywords;
        list->setFocus();
        list->setCurrentIndex(frmMainNew->KeywordModel->index(row, column));
        QTest::keyClick(list, Qt::Key_F2);
        for (QLineEdit *edit : list->viewport()->findChildren<QLineEdit *>())
            if (edit->isVisible())
                return edit;
        return nullptr;
    }

    QByteArray KeywordFile(const QString &catalog, bool shared = false)
    {
        return TestSupport::ReadFile((shared ? Prefs.SharedFolder : Prefs.PrivateFolder) + catalog +
                                     QStringLiteral(".vmk"));
    }

    // Names of the matching bookmarks of the current filter.
    QStringList Matches()
    {
        QStringList names;
        for (TBookmarkNode *n = Model().FirstNode(); n; n = Model().NextNode(n))
            if (n->Data.Marked && IsEntryKind(n->Data.Kind))
                names << TextCodec::FromStored(n->Data.Name);
        names.sort();
        return names;
    }
};

} // namespace

TEST_F(KeywordPanelTest, ListsTheKeywordsOfTheOpenOrOfAllCatalogs)
{
    TfrmMainNew &w = OpenWindow({QStringLiteral("Alpha")});
    // Sorted by keyword; one catalog: no catalog column.
    EXPECT_EQ(Rows(), QStringList({"chronicle/Alpha", "daily/Alpha", "food/Alpha", "press/Alpha", "sport/Alpha"}));
    EXPECT_TRUE(w.vtKeywords->isColumnHidden(1));

    // From all catalogs, shared and private: a row per keyword and catalog.
    w.btnKeywordsClick();
    ASSERT_EQ(w.KeywordPanelMode, 1);
    w.cbAllCatalogs->click();
    EXPECT_EQ(Rows(), QStringList({"chronicle/Alpha", "daily/Alpha", "food/Alpha", "garden/Gamma", "plants/Beta",
                                   "press/Alpha", "press/Beta", "sport/Alpha"}));
    EXPECT_FALSE(w.vtKeywords->isColumnHidden(1));
    EXPECT_EQ(w.KeywordModel->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Catalog"));

    // Back to the open catalogs; two open ones show the catalog column.
    w.cbAllCatalogs->click();
    w.OpenCatalog(QStringLiteral("Beta"), QByteArray());
    w.FillKeywordList();
    EXPECT_EQ(Rows(), QStringList({"chronicle/Alpha", "daily/Alpha", "food/Alpha", "plants/Beta", "press/Alpha",
                                   "press/Beta", "sport/Alpha"}));
    EXPECT_FALSE(w.vtKeywords->isColumnHidden(1));

    // Outside the full panel the check box does not refill the list.
    w.btnPnlKeywordsCloseClick();
    w.cbAllCatalogs->click();
    EXPECT_EQ(Rows().size(), 7);
}

TEST_F(KeywordPanelTest, PickedKeywordsFilterTheTree)
{
    struct Case
    {
        const char *what;
        QList<QPair<QString, QString>> picked;
        QStringList open;
        QStringList matches;
        QString found;
    };
    const Case cases[] = {
        {"one keyword", {{"sport", "Alpha"}}, {"Alpha"}, {"Gazette"}, "1 match found."},
        {"two of one catalog", {{"daily", "Alpha"}, {"food", "Alpha"}}, {"Alpha"}, {"Herald", "Soup", "Weather"},
         "3 matches found."},
        // Keywords of catalogs that were not open open them; Alpha closes.
        {"two catalogs", {{"press", "Beta"}, {"garden", "Gamma"}}, {"Gamma", "Beta"}, {"Press Club", "Seeds"},
         "2 matches found."},
        {"nothing picked", {}, {}, {}, "No matches found."},
    };
    for (const Case &c : cases) {
        TfrmMainNew &w = OpenWindow({QStringLiteral("Alpha")});
        w.btnKeywordsClick();
        w.cbAllCatalogs->click();
        SelectRows(c.picked);
        // Enter in the list picks the selected rows.
        QTest::keyClick(w.vtKeywords, Qt::Key_Return);
        EXPECT_FALSE(w.TextSearch) << c.what;
        EXPECT_TRUE(w.FilterActive) << c.what;
        EXPECT_EQ(OpenNames(), c.open) << c.what;
        EXPECT_EQ(Matches(), c.matches) << c.what;
        EXPECT_EQ(w.lblFound->text(), c.found) << c.what;
        EXPECT_EQ(w.KeywordPanelMode, 1) << c.what;
        DestroyMainForm();
    }
}

TEST_F(KeywordPanelTest, AClickOnARowPicksItAndCloseOnSelectFoldsThePanel)
{
    Prefs.CloseOnSelect = true;
    TfrmMainNew &w = OpenWindow({QStringLiteral("Alpha"), QStringLiteral("Beta")});
    w.btnKeywordsClick();
    const QRect rect = w.vtKeywords->visualRect(w.KeywordModel->index(RowOf("plants", "Beta"), 0));
    QTest::mouseClick(w.vtKeywords->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    QCoreApplication::processEvents();
    EXPECT_EQ(OpenNames(), QStringList({"Beta"}));
    EXPECT_EQ(Matches(), QStringList({"Garden"}));
    EXPECT_EQ(w.KeywordPanelMode, 2);
    EXPECT_TRUE(w.vtKeywords->isHidden());
    EXPECT_FALSE(w.pnlKeywords->isHidden());
}

TEST_F(KeywordPanelTest, ThreeModes)
{
    TfrmMainNew &w = OpenWindow({QStringLiteral("Alpha")});
    EXPECT_TRUE(w.pnlKeywords->isHidden());
    auto check = [&](int mode, const char *what) {
        EXPECT_EQ(w.KeywordPanelMode, mode) << what;
        EXPECT_EQ(w.pnlKeywords->isHidden(), mode == 0) << what;
        if (mode == 1) {
            EXPECT_FALSE(w.vtKeywords->isHidden()) << what;
            EXPECT_FALSE(w.cbAllCatalogs->isHidden()) << what;
            EXPECT_EQ(w.pnlKeywords->height(), std::min(w.KeywordPanelHeight, w.Tree1->height())) << what;
            EXPECT_EQ(w.vtKeywords->height(), w.pnlKeywords->height() - 92) << what;
            EXPECT_GT(w.cbFilter->y(), w.vtKeywords->geometry().bottom()) << what;
        } else if (mode == 2) {
            EXPECT_TRUE(w.vtKeywords->isHidden()) << what;
            EXPECT_TRUE(w.cbAllCatalogs->isHidden()) << what;
            EXPECT_TRUE(w.lblKWPInfo->isHidden()) << what;
            EXPECT_LE(w.cbFilter->geometry().bottom(), w.pnlKeywords->height()) << what;
        }
    };
    // Without a filter the button and the close button go to and from the
    // hidden panel.
    w.btnKeywords->click();
    check(1, "opened");
    EXPECT_EQ(GlyphName(w.btnKeywords), QStringLiteral("FILTERUP"));
    w.btnKeywords->click();
    check(0, "closed by the button");
    EXPECT_EQ(GlyphName(w.btnKeywords), QStringLiteral("FILTERDOWN"));
    QTest::keyClick(w.windowHandle(), Qt::Key_K, Qt::AltModifier);
    check(1, "Alt+K");
    w.btnPnlKeywordsClose->click();
    check(0, "closed by its close button");

    // With a filter in force closing leaves the compact bar; the button
    // opens the full panel from there.
    w.btnKeywordsClick();
    SelectRows({{"food", "Alpha"}});
    w.vtKeywordsClick();
    w.btnKeywordsClick();
    check(2, "folded with a filter");
    EXPECT_EQ(w.lblFound->text(), QStringLiteral("1 match found."));
    EXPECT_FALSE(w.lblFound->isHidden());
    w.btnKeywordsClick();
    check(1, "from the bar");
    // The close button takes a click where it is drawn, in both modes:
    // nothing of the panel lies over it.
    const auto clickClose = [&w] {
        const QPoint centre = w.btnPnlKeywordsClose->geometry().center();
        QWidget *hit = w.pnlKeywords->childAt(centre);
        ASSERT_EQ(hit, w.btnPnlKeywordsClose);
        QTest::mouseClick(hit, Qt::LeftButton, Qt::NoModifier, hit->mapFrom(w.pnlKeywords, centre));
    };
    clickClose();
    check(2, "closed with a filter");
    clickClose();
    check(0, "bar closed");

    // "Show Only Matches" rebuilds with the filter: only the match and its
    // path stay visible.
    w.cbFilter->click();
    EXPECT_TRUE(w.FilterActive);
    int visible = 0;
    for (TBookmarkNode *n = Model().FirstNode(); n; n = Model().NextNode(n))
        visible += w.IsNodeVisible(n) ? 1 : 0;
    EXPECT_EQ(visible, 2); // Alpha and Soup
}

TEST_F(KeywordPanelTest, EditingASeriesWithCancelAll)
{
    TfrmMainNew &w = OpenWindow({QStringLiteral("Alpha")});
    w.btnKeywordsClick();
    SelectRows({{"chronicle", "Alpha"}, {"daily", "Alpha"}, {"food", "Alpha"}});
    QStringList shown;
    auto steps = std::make_unique<TModalSteps>(std::vector<TModalSteps::Step>{
        [&](QDialog *d) {
            auto *k = qobject_cast<TfrmKeyword *>(d);
            ASSERT_NE(k, nullptr);
            EXPECT_TRUE(k->btnAbort->isEnabled());
            EXPECT_EQ(k->windowTitle(), QStringLiteral(" Edit Keyword"));
            EXPECT_EQ(k->y(), w.y() + 200);
            shown << k->edtKeyword->text();
            k->edtKeyword->setText(QStringLiteral("history"));
            k->btnOk->click();
        },
        [&](QDialog *d) {
            auto *k = qobject_cast<TfrmKeyword *>(d);
            ASSERT_NE(k, nullptr);
            shown << k->edtKeyword->text();
            k->edtKeyword->setText(QStringLiteral("never"));
            k->btnAbort->click();
        },
    });
    w.mnuEditKeyword->trigger();
    EXPECT_EQ(steps->Answered(), 2u);
    steps.reset();
    EXPECT_EQ(shown, QStringList({"chronicle", "daily"}));
    EXPECT_EQ(KeywordFile("Alpha"), QByteArray("press\r\ndaily\r\nsport\r\nhistory\r\nfood\r\n"));
    EXPECT_EQ(KeywordsOf("Alpha", "Old Times"), QByteArray("history"));
    EXPECT_TRUE(Rows().contains("history/Alpha"));
    EXPECT_TRUE(Rows().contains("daily/Alpha"));

    // One keyword: no "Cancel All"; Cancel changes nothing.
    SelectRows({{"sport", "Alpha"}});
    TModalSteps one({[&](QDialog *d) {
        auto *k = qobject_cast<TfrmKeyword *>(d);
        ASSERT_NE(k, nullptr);
        EXPECT_FALSE(k->btnAbort->isEnabled());
        k->edtKeyword->setText(QStringLiteral("games"));
        k->btnCancel->click();
    }});
    w.mnuEditKeywordClick();
    EXPECT_EQ(one.Answered(), 1u);
    EXPECT_EQ(KeywordFile("Alpha"), QByteArray("press\r\ndaily\r\nsport\r\nhistory\r\nfood\r\n"));
    EXPECT_TRUE(MessageBoxTestHook::ShownTexts().isEmpty());
}

TEST_F(KeywordPanelTest, RenameInPlace)
{
    TfrmMainNew &w = OpenWindow({QStringLiteral("Alpha")});
    w.btnKeywordsClick();
    const QModelIndex index = w.KeywordModel->index(RowOf("sport", "Alpha"), 0);
    w.vtKeywords->setCurrentIndex(index);
    w.vtKeywords->edit(index);
    auto *editor = w.vtKeywords->viewport()->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("Games"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(w.KeywordModel->Row(index.row()).Keyword, QByteArray("Games"), 2000);
    EXPECT_EQ(KeywordFile("Alpha"), QByteArray("press\r\ndaily\r\nGames\r\nchronicle\r\nfood\r\n"));
    EXPECT_EQ(KeywordsOf("Alpha", "Gazette"), QByteArray("Games"));
    EXPECT_EQ(w.KeywordModel->Row(index.row()).Keyword, QByteArray("Games"));
    // The filter is not applied by an edit.
    EXPECT_FALSE(w.FilterActive);
}

TEST_F(KeywordPanelTest, RefusedRenamesChangeNothing)
{
    struct Case
    {
        QByteArray text;
        const char *message;
    };
    const Case cases[] = {
        {"press", "The keyword \"press\" already exists in the catalog \"Alpha\"."},
        {"DAILY", "The keyword \"DAILY\" already exists in the catalog \"Alpha\"."},
        {"", "The keyword \"sport\" cannot be renamed to an empty text."},
        {"   ", "The keyword \"sport\" cannot be renamed to an empty text."},
        {"ball, games", "A keyword cannot contain \",\" or \";\" or a line break: \"sport\" was not renamed."},
        {"ball;games", "A keyword cannot contain \",\" or \";\" or a line break: \"sport\" was not renamed."},
        {"ball\ngames", "A keyword cannot contain \",\" or \";\" or a line break: \"sport\" was not renamed."},
    };
    TfrmMainNew &w = OpenWindow({QStringLiteral("Alpha")});
    const QByteArray before = KeywordFile("Alpha");
    const int row = RowOf("sport", "Alpha");
    for (const Case &c : cases) {
        MessageBoxTestHook::Reset();
        MessageBoxTestHook::SetEnabled(true);
        EXPECT_FALSE(w.RenameKeywordRow(row, c.text)) << c.text.constData();
        EXPECT_EQ(MessageBoxTestHook::ShownTexts(), QStringList({QString::fromUtf8(c.message)})) << c.text.constData();
        EXPECT_EQ(KeywordFile("Alpha"), before) << c.text.constData();
        EXPECT_EQ(w.KeywordModel->Row(row).Keyword, QByteArray("sport"));
    }
    // Another letter case of the same keyword is a rename of that keyword.
    MessageBoxTestHook::Reset();
    EXPECT_TRUE(w.RenameKeywordRow(row, "Sport"));
    EXPECT_EQ(KeywordFile("Alpha"), QByteArray("press\r\ndaily\r\nSport\r\nchronicle\r\nfood\r\n"));
    EXPECT_TRUE(MessageBoxTestHook::ShownTexts().isEmpty());
}

TEST_F(KeywordPanelTest, AFailureInOneCatalogIsReportedAndTheOthersStayConsistent)
{
    TfrmMainNew &w = OpenWindow({QStringLiteral("Alpha")});
    w.btnKeywordsClick();
    w.cbAllCatalogs->click();
    SelectRows({{"press", "Alpha"}, {"press", "Beta"}});
    // Beta's keyword lost its slot behind the list's back.
    TestSupport::WriteFile(Prefs.PrivateFolder + QStringLiteral("Beta.vmk"), "plants\r\n\r\n");
    TModalSteps steps({
        [](QDialog *d) {
            auto *k = qobject_cast<TfrmKeyword *>(d);
            k->edtKeyword->setText(QStringLiteral("media"));
            k->btnOk->click();
        },
        [](QDialog *d) {
            auto *k = qobject_cast<TfrmKeyword *>(d);
            k->edtKeyword->setText(QStringLiteral("media"));
            k->btnOk->click();
        },
    });
    w.mnuEditKeywordClick();
    EXPECT_EQ(steps.Answered(), 2u);
    EXPECT_EQ(MessageBoxTestHook::ShownTexts(),
              QStringList({"The keyword \"press\" no longer exists in the catalog \"Beta\"."}));
    EXPECT_EQ(KeywordFile("Alpha"), QByteArray("media\r\ndaily\r\nsport\r\nchronicle\r\nfood\r\n"));
    EXPECT_EQ(KeywordFile("Beta"), QByteArray("plants\r\n\r\n"));
    EXPECT_TRUE(Rows().contains("media/Alpha"));
    EXPECT_TRUE(Rows().contains("press/Beta"));

    // Deleting both: Alpha's goes, Beta's failure is reported and its row stays.
    MessageBoxTestHook::Reset();
    MessageBoxTestHook::SetEnabled(true);
    SelectRows({{"media", "Alpha"}, {"press", "Beta"}});
    w.btnDelKeyword->trigger();
    EXPECT_EQ(MessageBoxTestHook::ShownTexts(),
              QStringList({"The keyword \"press\" no longer exists in the catalog \"Beta\"."}));
    EXPECT_EQ(KeywordFile("Alpha"), QByteArray("\r\ndaily\r\nsport\r\nchronicle\r\nfood\r\n"));
    EXPECT_FALSE(Rows().contains("media/Alpha"));
    EXPECT_TRUE(Rows().contains("press/Beta"));
}

TEST_F(KeywordPanelTest, DeletingTwoAdjacentKeywords)
{
    TfrmMainNew &w = OpenWindow({QStringLiteral("Alpha")});
    SelectRows({{"daily", "Alpha"}, {"food", "Alpha"}});
    w.btnDelKeywordClick();
    EXPECT_EQ(Rows(), QStringList({"chronicle/Alpha", "press/Alpha", "sport/Alpha"}));
    // The slots stay, emptied: every other id keeps its keyword.
    EXPECT_EQ(KeywordFile("Alpha"), QByteArray("press\r\n\r\nsport\r\nchronicle\r\n\r\n"));
    EXPECT_EQ(KeywordsOf("Alpha", "Herald"), QByteArray("press"));
    EXPECT_EQ(KeywordsOf("Alpha", "Soup"), QByteArray());
    EXPECT_TRUE(MessageBoxTestHook::ShownTexts().isEmpty());
}

TEST_F(KeywordPanelTest, TypingMovesToTheFirstKeywordStartingWithItInExactCase)
{
    TfrmMainNew &w = OpenWindow({QStringLiteral("Alpha")});
    w.btnKeywordsClick();
    w.vtKeywords->setCurrentIndex(w.KeywordModel->index(0, 0));
    w.vtKeywords->keyboardSearch(QStringLiteral("fo"));
    EXPECT_EQ(w.vtKeywords->currentIndex().row(), RowOf("food", "Alpha"));
    QTest::qWait(QApplication::keyboardInputInterval() + 10);
    w.vtKeywords->keyboardSearch(QStringLiteral("SP"));
    EXPECT_EQ(w.vtKeywords->currentIndex().row(), RowOf("food", "Alpha"));
    QTest::qWait(QApplication::keyboardInputInterval() + 10);
    w.vtKeywords->keyboardSearch(QStringLiteral("sp"));
    EXPECT_EQ(w.vtKeywords->currentIndex().row(), RowOf("sport", "Alpha"));
}

// Only the keyword column edits in place: the catalog column names the
// catalog, and committing it (as leaving the cell does) must not rename the
// keyword after the catalog.
TEST_F(KeywordPanelTest, OnlyTheKeywordColumnIsEditable)
{
    TfrmMainNew &w = OpenWindow({QStringLiteral("Alpha"), QStringLiteral("Beta")});
    w.btnKeywordsClick();
    ASSERT_FALSE(w.vtKeywords->isColumnHidden(1));
    const QByteArray alpha = KeywordFile("Alpha");
    const QByteArray beta = KeywordFile("Beta");

    for (const auto &[keyword, catalog] : {QPair<QString, QString>{"sport", "Alpha"}, {"plants", "Beta"}}) {
        const int row = RowOf(keyword, catalog);
        QLineEdit *editor = EditCell(row, 1);
        EXPECT_EQ(editor, nullptr) << qPrintable(keyword);
        // Leaving the list commits whatever editor there is.
        w.Tree1->setFocus();
        QTest::qWait(50);
        EXPECT_EQ(KeywordFile("Alpha"), alpha) << qPrintable(keyword);
        EXPECT_EQ(KeywordFile("Beta"), beta) << qPrintable(keyword);
        EXPECT_TRUE(Rows().contains(keyword + QLatin1Char('/') + catalog));
    }
    EXPECT_TRUE(MessageBoxTestHook::ShownTexts().isEmpty());

    // The keyword column still does.
    QLineEdit *editor = EditCell(RowOf("plants", "Beta"), 0);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("plants"));
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("flowers"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(TestSupport::WaitFor([&] { return KeywordFile("Beta").startsWith("flowers\r\n"); }));
}

// After a keyword is renamed or deleted in the panel, the details panel and
// the properties dialog show the catalog as it now is, and saving them
// does not bring the old keyword back; edits pending in the panel are kept.
TEST_F(KeywordPanelTest, DetailsAndPropertiesFollowARenamedOrDeletedKeyword)
{
    TfrmMainNew &w = OpenWindow({QStringLiteral("Alpha")});
    TBookmarkNode *news = Child(Model().Root(0), QStringLiteral("News"));
    w.ExpandNode(news);
    Select({Child(news, QStringLiteral("Gazette"))});
    ASSERT_EQ(w.edtKeywords->text(), QStringLiteral("sport"));
    w.mnuPropertiesClick();
    ASSERT_NE(frmProperties, nullptr);
    ASSERT_EQ(frmProperties->edtKeywords->toPlainText(), QStringLiteral("sport"));
    // A description typed but not saved yet.
    w.edtRemarks->setFocus();
    QTest::keyClicks(w.edtRemarks, QStringLiteral("scores"));
    ASSERT_TRUE(w.DetailsModified);

    w.btnKeywordsClick();
    QLineEdit *editor = EditCell(RowOf("sport", "Alpha"), 0);
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("games"));
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return Rows().contains(QStringLiteral("games/Alpha")); }));
    EXPECT_EQ(w.edtKeywords->text(), QStringLiteral("games"));
    EXPECT_EQ(w.edtRemarks->toPlainText(), QStringLiteral("scores"));
    EXPECT_EQ(frmProperties->edtKeywords->toPlainText(), QStringLiteral("games"));

    w.btnSave->click();
    frmProperties->edtKeywords->setPlainText(frmProperties->edtKeywords->toPlainText());
    frmProperties->btnApply->click();
    EXPECT_EQ(KeywordsOf("Alpha", "Gazette"), QByteArray("games"));
    EXPECT_EQ(UrlOf("Alpha", "Gazette").Description, QByteArray("scores"));
    EXPECT_FALSE(KeywordFile("Alpha").contains("sport"));

    // Deleted: gone from both.
    SelectRows({{"games", "Alpha"}});
    w.btnDelKeyword->trigger();
    EXPECT_EQ(w.edtKeywords->text(), QString());
    EXPECT_EQ(frmProperties->edtKeywords->toPlainText(), QString());
    w.btnSave->click();
    frmProperties->btnApply->click();
    EXPECT_FALSE(KeywordFile("Alpha").contains("games"));
    EXPECT_EQ(KeywordsOf("Alpha", "Gazette"), QByteArray());
    delete frmProperties;
}

// The heading takes the panel's top row left of the close button: the whole
// text where the panel is wide enough, else its start and "…", with the
// whole text as its tooltip, as the user drags the panel's edge.
TEST_F(KeywordPanelTest, HeadingFitsBesideTheCloseButtonAtEveryWidth)
{
    TfrmMainNew &w = Window();
    w.resize(640, 480);
    QCoreApplication::processEvents();
    w.KeywordPanelMode = 0;
    w.btnKeywordsClick();
    auto *heading = dynamic_cast<TElidingLabel *>(w.lblKWPInfo);
    ASSERT_NE(heading, nullptr);
    const QString whole = QStringLiteral("Select keyword(s) to search: ");
    ASSERT_EQ(heading->text(), whole);
    bool sawWhole = false;
    bool sawCut = false;
    const auto check = [&] {
        SCOPED_TRACE(w.pnlKeywords->width());
        EXPECT_LT(heading->geometry().right(), w.btnPnlKeywordsClose->x());
        const QString shown = heading->DisplayedText();
        // (a pixel for the rounding of the ellipsis glyph's width)
        EXPECT_LE(heading->fontMetrics().horizontalAdvance(shown), heading->TextRect().width() + 1);
        if (shown == whole) {
            sawWhole = true;
            EXPECT_TRUE(heading->toolTip().isEmpty());
        } else {
            sawCut = true;
            EXPECT_TRUE(shown.endsWith(QChar(0x2026)) && whole.startsWith(shown.chopped(1))) << shown.toStdString();
            EXPECT_EQ(heading->toolTip(), whole);
        }
    };
    check();
    // Wider by its left edge, then as narrow as the panel goes.
    w.pnlKeywordsMouseDown(QPoint(1, 100));
    for (int i = 0; i < 40; ++i) {
        w.pnlKeywordsMouseMove(QPoint(1 - 5, 100));
        check();
    }
    for (int i = 0; i < 80; ++i) {
        w.pnlKeywordsMouseMove(QPoint(1 + 5, 100));
        check();
    }
    w.pnlKeywordsMouseUp();
    EXPECT_TRUE(sawWhole);
    EXPECT_TRUE(sawCut);
}

// The panel rewrites the keyword file beside the open catalog, which keeps
// its dictionary in memory: a later batch that gives an entry a keyword must
// take the file's dictionary, not the copy it held, or the deleted and the
// renamed keyword come back.
TEST_F(KeywordPanelTest, AKeywordChangeIsNotUndoneByTheNextBatch)
{
    TfrmMainNew &w = OpenWindow({QStringLiteral("Alpha")});
    TCatalog *alpha = nullptr;
    UrlOf("Alpha", "Herald", &alpha);
    ASSERT_NE(alpha, nullptr);
    ASSERT_EQ(KeywordsOf("Alpha", "Herald"), QByteArray("press, daily")); // the catalog holds its dictionary

    SelectRows({{"sport", "Alpha"}});
    w.btnDelKeywordClick();
    ASSERT_TRUE(w.RenameKeywordRow(RowOf("press", "Alpha"), "finding"));
    const QByteArray changed = KeywordFile("Alpha");
    ASSERT_EQ(changed, QByteArray("finding\r\ndaily\r\n\r\nchronicle\r\nfood\r\n"));

    const struct
    {
        const char *What;
        std::function<bool(TCatalog &)> Run;
    } batches[] = {
        {"a new bookmark with a keyword",
         [](TCatalog &c) {
             c.BeginUpdate();
             const bool added = c.AddUrl("Match", "http://match.example/", "", "score", 0) > 0;
             return c.EndUpdate() && added;
         }},
        {"an entry given a keyword",
         [this](TCatalog &c) {
             TUrl url = UrlOf("Alpha", "Soup");
             c.BeginUpdate();
             const bool set = c.SetKeywords("food, broth", url.KeywordIds) && c.WriteUrl(url.ID, url) == url.ID;
             return c.EndUpdate() && set;
         }},
    };
    for (const auto &batch : batches) {
        SCOPED_TRACE(batch.What);
        ASSERT_TRUE(batch.Run(*alpha));
        const QByteArray file = KeywordFile("Alpha");
        EXPECT_TRUE(file.startsWith(changed)) << file.constData();
        EXPECT_FALSE(file.contains("sport"));
        EXPECT_FALSE(file.contains("press"));
    }
    EXPECT_EQ(KeywordsOf("Alpha", "Herald"), QByteArray("finding, daily"));
    EXPECT_EQ(KeywordsOf("Alpha", "Soup"), QByteArray("food, broth"));
}
