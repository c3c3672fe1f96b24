// Picking keywords of catalogs that are not open opens those catalogs; a
// catalog whose record file is gone (its keyword file left behind) is
// neither made anew nor opened, and the other picks still filter.
#include "MainWindowFixture.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>

namespace {

class KeywordPickTest : public MainWindowTest
{
};

} // namespace

TEST_F(KeywordPickTest, AKeywordOfACatalogWhoseRecordFileIsGoneMakesNoCatalog)
{
    MakeCatalog(QStringLiteral("Alpha"), false, [](TCatalog &c) {
        ASSERT_GE(c.AddUrl("Herald", "http://herald.example/", "", "press", 0), 0);
    });
    MakeCatalog(QStringLiteral("Gone"), false, [](TCatalog &c) {
        ASSERT_GE(c.AddUrl("Garden", "http://garden.example/", "", "plants", 0), 0);
    });
    TfrmMainNew &w = Window();
    w.FillCatalogList();
    w.btnKeywordsClick();
    w.cbAllCatalogs->click();
    const TKeywordListModel &model = *w.KeywordModel;
    QStringList rows;
    for (int i = 0; i < model.Count(); ++i)
        rows << TextCodec::FromStored(model.Row(i).Keyword) + QLatin1Char('/') + model.Row(i).CatalogName;
    ASSERT_EQ(rows, (QStringList{"plants/Gone", "press/Alpha"}));

    // The record file goes while the list shows its keyword.
    const QString gone = Prefs.PrivateFolder + QStringLiteral("Gone.vmc");
    ASSERT_TRUE(QFile::remove(gone));
    const QStringList before = QDir(Prefs.PrivateFolder).entryList(QDir::Files, QDir::Name);

    QItemSelection both;
    both.select(model.index(0, 0), model.index(1, 0));
    w.vtKeywords->selectionModel()->select(both, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QTest::keyClick(w.vtKeywords, Qt::Key_Return);

    EXPECT_FALSE(QFileInfo::exists(gone)) << "an empty catalog was made";
    EXPECT_EQ(QDir(Prefs.PrivateFolder).entryList(QDir::Files, QDir::Name), before);
    EXPECT_EQ(OpenNames(), QStringList{QStringLiteral("Alpha")});
    ASSERT_EQ(Model().RootCount(), 1);
    EXPECT_EQ(TBookmarkTreeModel::Caption(Model().Root(0)->Data), QStringLiteral("Alpha"));
    EXPECT_EQ(w.lblFound->text(), QStringLiteral("1 match found."));
    EXPECT_TRUE(MessageBoxTestHook::ShownTexts().isEmpty()) << qPrintable(MessageBoxTestHook::ShownTexts().join('|'));
}
