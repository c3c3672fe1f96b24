// The rating dialog: its texts, Enter in the name, OK and Cancel, and what
// happens when it is shown.
#include "GradientPanel.h"
#include "Preferences.h"
#include "RatingFrm.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Fixture that saves the global Prefs before each test and restores it afterwards, since the tests
// change its gradient fields.
class RatingFrmTest : public ::testing::Test
{
protected:
    void SetUp() override { Saved = Prefs; }
    void TearDown() override { Prefs = Saved; }

    // Shows the dialog modally, runs the steps once it is up and returns
    // the result it closed with (a dialog still open afterwards is
    // cancelled and reported as -1).
    static int RunModal(TfrmRating &dialog, const std::function<void()> &steps)
    {
        // Set only when the steps left the dialog up, so the caller can tell that case apart from
        // a normal close.
        bool stillOpen = false;
        // A zero-delay timer fires only once exec() has started its event loop, so the steps run
        // against the dialog while it is shown. Using the dialog as context ties the timer to its
        // lifetime.
        QTimer::singleShot(0, &dialog, [&] {
            steps();
            if (dialog.isVisible()) {
                stillOpen = true;
                dialog.reject();
            }
        });
        const int result = dialog.exec();
        // -1 cannot be confused with QDialog::Rejected (0) or Accepted (1).
        return stillOpen ? -1 : result;
    }

    TPreferences Saved;
};

} // namespace

TEST_F(RatingFrmTest, CarriesItsTexts)
{
    TfrmRating dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral(" Edit Rating"));
    EXPECT_EQ(dialog.lblRating->text(), QStringLiteral("Rating:"));
    EXPECT_EQ(dialog.lblDash->text(), QStringLiteral("-"));
    EXPECT_EQ(dialog.btnOk->text(), QStringLiteral("OK"));
    EXPECT_EQ(dialog.btnCancel->text(), QStringLiteral("Cancel"));
    EXPECT_FALSE(dialog.cbValues->isEditable());
    // The dialog is expected to be a tool window.
    EXPECT_EQ(dialog.windowType(), Qt::Tool);
}

TEST_F(RatingFrmTest, EnterClosesWithOkOnlyWhenANameWasTyped)
{
    TfrmRating dialog;
    // Both the main Return key and the keypad Enter key are expected to act the same.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        // The same dialog is reused across rounds, so the name is cleared to start each round
        // empty.
        dialog.edtRating->clear();
        const int result = RunModal(dialog, [&] {
            // With the name still empty, this first key press must leave the dialog open.
            QTest::keyClick(dialog.edtRating, key);
            EXPECT_TRUE(dialog.isVisible()) << "empty name";
            QTest::keyClicks(dialog.edtRating, QStringLiteral("Great"));
            QTest::keyClick(dialog.edtRating, key);
        });
        EXPECT_EQ(result, QDialog::Accepted);
        EXPECT_EQ(dialog.edtRating->text(), QStringLiteral("Great"));
    }
    // An empty name and Enter leave the dialog open.
    dialog.edtRating->clear();
    // RunModal reports -1 because it had to reject the dialog itself.
    EXPECT_EQ(RunModal(dialog, [&] { QTest::keyClick(dialog.edtRating, Qt::Key_Return); }), -1);
}

TEST_F(RatingFrmTest, OkAndCancelCloseWithTheirResults)
{
    TfrmRating dialog;
    dialog.cbValues->addItems({QStringLiteral("4"), QStringLiteral("5")});
    // Both the Cancel button and Escape close the dialog as Rejected.
    EXPECT_EQ(RunModal(dialog, [&] { QTest::mouseClick(dialog.btnCancel, Qt::LeftButton); }), QDialog::Rejected);
    EXPECT_EQ(RunModal(dialog, [&] { QTest::keyClick(&dialog, Qt::Key_Escape); }), QDialog::Rejected);
    // OK accepts an empty name too.
    dialog.edtRating->clear();
    const int result = RunModal(dialog, [&] {
        // Index 1 is "5" among the two items added above.
        dialog.cbValues->setCurrentIndex(1);
        QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(dialog.cbValues->currentText(), QStringLiteral("5"));
}

TEST_F(RatingFrmTest, ShowingTakesTheGradientSettingsAndFocusesTheName)
{
    QWidget owner;
    owner.setGeometry(200, 200, 600, 400);
    owner.show();
    // The dialog is given a shown owner so that its centring can be measured against the owner's
    // geometry.
    TfrmRating dialog(&owner);
    Prefs.UseGradient = true;
    // The expectations below read the stored value with its low byte as red, so 0x0000FF becomes
    // QColor(255, 0, 0) and 0xFF0000 becomes blue.
    Prefs.GradStart = 0x0000FF; // red
    Prefs.GradStop = 0xFF0000;  // blue
    RunModal(dialog, [&] {
        EXPECT_TRUE(dialog.gradMain->isVisible());
        EXPECT_EQ(dialog.gradMain->StartColor(), QColor(255, 0, 0));
        EXPECT_EQ(dialog.gradMain->EndColor(), QColor(0, 0, 255));
        EXPECT_EQ(dialog.focusWidget(), dialog.edtRating);
        // Centred on its owner.
        EXPECT_LE((dialog.geometry().center() - owner.geometry().center()).manhattanLength(), 40);
    });
    Prefs.UseGradient = false;
    // The same dialog, shown again, is expected to reread the setting on each showing and now hide
    // the gradient.
    RunModal(dialog, [&] { EXPECT_FALSE(dialog.gradMain->isVisible()); });
}
