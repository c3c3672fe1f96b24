// The search dialog: the text enables "Search", folding the fields, and the
// fields it stores in the settings (and only through "Search").
#include "Preferences.h"
#include "SearchFrm.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Fixture that saves and restores the global Prefs, because Search writes the Look fields into it.
class SearchFrmTest : public ::testing::Test
{
protected:
    void SetUp() override { Saved = Prefs; }
    void TearDown() override { Prefs = Saved; }

    // Unlike the rating test's helper, a dialog left open here is a failure. The dialog is still
    // rejected so that exec() returns and the test cannot hang.
    static int RunModal(TfrmSearch &dialog, const std::function<void()> &steps)
    {
        QTimer::singleShot(0, &dialog, [&] {
            steps();
            if (dialog.isVisible()) {
                ADD_FAILURE() << "dialog left open";
                dialog.reject();
            }
        });
        return dialog.exec();
    }

    TPreferences Saved;
};

} // namespace

TEST_F(SearchFrmTest, SearchNeedsTextOtherThanBlanks)
{
    TfrmSearch dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral(" Search"));
    EXPECT_EQ(dialog.Label1->text(), QStringLiteral("Text:"));
    EXPECT_EQ(dialog.lblSearch->text(), QStringLiteral("Search for text in:"));
    EXPECT_TRUE(dialog.btnSearch->isDefault());
    EXPECT_FALSE(dialog.btnSearch->isEnabled());
    // Text made only of spaces, a tab, or nothing must keep Search disabled.
    for (const char *text : {"   ", "\t", ""}) {
        dialog.edtKeyword->setText(QString::fromLatin1(text));
        EXPECT_FALSE(dialog.btnSearch->isEnabled()) << '"' << text << '"';
    }
    // Leading and trailing blanks are allowed as long as some other character is present.
    dialog.edtKeyword->setText(QStringLiteral("  news "));
    EXPECT_TRUE(dialog.btnSearch->isEnabled());
    // Enter searches, and the text stays as typed.
    const int result = RunModal(dialog, [&] { QTest::keyClick(dialog.edtKeyword, Qt::Key_Return); });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(dialog.edtKeyword->text(), QStringLiteral("  news "));
}

TEST_F(SearchFrmTest, FoldingReturnsToTheHeightsOfCreation)
{
    TfrmSearch dialog;
    // These five widgets fold and unfold together.
    const QList<QWidget *> options{dialog.lblSearch, dialog.cbName, dialog.cbDescription, dialog.cbkeywords,
                                   dialog.cbUrl};
    // Counts with isHidden, because the first check runs before the dialog is shown, when
    // isVisible would be false for every widget.
    auto optionsShown = [&] {
        int shown = 0;
        for (QWidget *w : options)
            shown += w->isHidden() ? 0 : 1;
        return shown;
    };
    // Folded at first, with the buttons inside the dialog.
    EXPECT_EQ(dialog.height(), dialog.CollapsedHeight);
    EXPECT_LT(dialog.CollapsedHeight, dialog.ExpandedHeight);
    EXPECT_EQ(optionsShown(), 0);
    EXPECT_EQ(dialog.btnOptions->property("glyph").toString(), QStringLiteral("MyArrowDown"));
    EXPECT_LE(dialog.btnSearch->geometry().bottom(), dialog.height());
    // Even folded, the buttons sit below the text field.
    EXPECT_GT(dialog.btnSearch->y(), dialog.edtKeyword->geometry().bottom());

    // Shown before the click, so the expanded layout and sizes are measured on a visible dialog.
    dialog.show();
    dialog.btnOptions->click();
    EXPECT_EQ(dialog.height(), dialog.ExpandedHeight);
    EXPECT_EQ(optionsShown(), 5);
    EXPECT_EQ(dialog.btnOptions->property("glyph").toString(), QStringLiteral("MyArrowUp"));
    // Expanded, the buttons move below the last option, and Cancel stays level with Search.
    EXPECT_GT(dialog.btnSearch->y(), dialog.cbUrl->geometry().bottom());
    EXPECT_EQ(dialog.btnCancel->y(), dialog.btnSearch->y());

    // A click on the heading folds as the button does.
    QTest::mouseClick(dialog.lblSearch, Qt::LeftButton);
    EXPECT_EQ(dialog.height(), dialog.CollapsedHeight);
    EXPECT_EQ(optionsShown(), 0);
    // Two clicks unfold and fold again, and the height returns exactly to CollapsedHeight.
    dialog.btnOptions->click();
    dialog.btnOptions->click();
    EXPECT_EQ(dialog.height(), dialog.CollapsedHeight);
    EXPECT_LE(dialog.btnSearch->geometry().bottom(), dialog.height());
}

TEST_F(SearchFrmTest, SearchStoresTheFieldsCancelDoesNot)
{
    // One expected set of search fields, in the order of the four check boxes.
    struct Case
    {
        bool name, description, keywords, url;
    };
    // The cases cover a single field, a pair, only the last field, none, and all four.
    const Case cases[] = {{true, false, false, false}, {false, true, true, false},
                          {false, false, false, true},  {false, false, false, false},
                          {true, true, true, true}};
    for (const Case &c : cases) {
        // Prefs starts as the inverse of each case, so every box must change and both the reading
        // and the storing of each field are observable.
        Prefs.LookName = !c.name;
        Prefs.LookDescription = !c.description;
        Prefs.LookKeywords = !c.keywords;
        Prefs.LookUrl = !c.url;
        TfrmSearch dialog;
        // The boxes start from the settings.
        EXPECT_EQ(dialog.cbName->isChecked(), !c.name);
        EXPECT_EQ(dialog.cbDescription->isChecked(), !c.description);
        EXPECT_EQ(dialog.cbkeywords->isChecked(), !c.keywords);
        EXPECT_EQ(dialog.cbUrl->isChecked(), !c.url);
        dialog.edtKeyword->setText(QStringLiteral("x"));
        auto setBoxes = [&] {
            dialog.cbName->setChecked(c.name);
            dialog.cbDescription->setChecked(c.description);
            dialog.cbkeywords->setChecked(c.keywords);
            dialog.cbUrl->setChecked(c.url);
        };

        // Cancel after changing the boxes leaves every stored field as it was.
        EXPECT_EQ(RunModal(dialog, [&] { setBoxes(); dialog.btnCancel->click(); }), QDialog::Rejected);
        EXPECT_EQ(Prefs.LookName, !c.name);
        EXPECT_EQ(Prefs.LookDescription, !c.description);
        EXPECT_EQ(Prefs.LookKeywords, !c.keywords);
        EXPECT_EQ(Prefs.LookUrl, !c.url);

        // The same dialog is run again and the boxes are set once more, this time ending with
        // Search, which is the only path that stores them.
        EXPECT_EQ(RunModal(dialog, [&] { setBoxes(); dialog.btnSearch->click(); }), QDialog::Accepted);
        EXPECT_EQ(Prefs.LookName, c.name);
        EXPECT_EQ(Prefs.LookDescription, c.description);
        EXPECT_EQ(Prefs.LookKeywords, c.keywords);
        EXPECT_EQ(Prefs.LookUrl, c.url);

        // A new dialog reads the stored fields back.
        TfrmSearch again;
        // A dialog created afterwards must start from the fields Search stored.
        EXPECT_EQ(again.cbName->isChecked(), c.name);
        EXPECT_EQ(again.cbDescription->isChecked(), c.description);
        EXPECT_EQ(again.cbkeywords->isChecked(), c.keywords);
        EXPECT_EQ(again.cbUrl->isChecked(), c.url);
    }
}
