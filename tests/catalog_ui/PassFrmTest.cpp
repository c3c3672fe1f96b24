// The new-passphrase dialog and AskNewPassphrase, driven through the
// dialog's widgets offscreen.
#include "GradientPanel.h"
#include "ModalDriver.h"
#include "PassFrm.h"
#include "Preferences.h"
#include "WindowHelpers.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// MD5 of the text, the form that Prefs.PassFour holds for the main passphrase.
QByteArray Md5(const QByteArray &text)
{
    return QCryptographicHash::hash(text, QCryptographicHash::Md5);
}

class PassFrmTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Saved = Prefs;
        Prefs.MainPassphrase.clear();
        Prefs.RememberedPassphrases.clear();
        Prefs.PassFour.clear();
        Prefs.PassOne = false;
        Prefs.UseGradient = true;
        MessageBoxTestHook::Reset();
        MessageBoxTestHook::SetEnabled(true);
        CreatePassForm();
        // The check box and both entries are reset here because the dialog keeps their state
        // across showings, as later tests check.
        frmPass->cbSetAsMain->setChecked(false);
        frmPass->edtPass1->clear();
        frmPass->edtPass2->clear();
    }
    void TearDown() override
    {
        DestroyPassForm();
        MessageBoxTestHook::Reset();
        Prefs = Saved;
    }

    // The first string goes into the passphrase entry, the second into the verify entry.
    static ModalDriver::Step Type(const QString &first, const QString &second)
    {
        return [first, second] {
            frmPass->edtPass1->clear();
            frmPass->edtPass2->clear();
            QTest::keyClicks(frmPass->edtPass1, first);
            QTest::keyClicks(frmPass->edtPass2, second);
        };
    }
    static ModalDriver::Step Click(QPushButton *button)
    {
        // The button pointer is captured when the step is built, so frmPass must exist by then.
        return [button] { QTest::mouseClick(button, Qt::LeftButton); };
    }
    static ModalDriver::Step ClickOk() { return Click(frmPass->btnOk); }
    static ModalDriver::Step ClickCancel() { return Click(frmPass->btnCancel); }

    TPreferences Saved;
};

} // namespace

TEST_F(PassFrmTest, FormCarriesItsTextsAndMasksBothEntries)
{
    EXPECT_EQ(frmPass->windowTitle(), QStringLiteral("Velmora Security"));
    EXPECT_TRUE(frmPass->Label1->text().startsWith(QStringLiteral("Please enter a pass phrase. This will be used")));
    EXPECT_TRUE(frmPass->Label1->text().endsWith(
        QStringLiteral("If you forgot the passphrase the information encrypted with it is inaccessible.")));
    EXPECT_EQ(frmPass->Label3->text(), QStringLiteral("Pass phrase:"));
    EXPECT_EQ(frmPass->Label2->text(), QStringLiteral("Verify:"));
    EXPECT_EQ(frmPass->cbSetAsMain->text(), QStringLiteral("Set as main"));
    EXPECT_EQ(frmPass->btnUseDefault->text(), QStringLiteral("Use main"));
    EXPECT_EQ(frmPass->btnOk->text(), QStringLiteral("OK"));
    EXPECT_EQ(frmPass->btnCancel->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(frmPass->edtPass1->echoMode(), QLineEdit::Password);
    EXPECT_EQ(frmPass->edtPass2->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(frmPass->btnOk->isEnabled());
}

// OK needs both entries filled but not matching: {"a", "b"} enables it.
TEST_F(PassFrmTest, OkNeedsBothEntries)
{
    const struct
    {
        const char *First;
        const char *Second;
        bool Enabled;
    } cases[] = {{"", "", false}, {"a", "", false}, {"", "a", false}, {"a", "b", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.First) + "/" + c.Second);
        frmPass->edtPass1->clear();
        frmPass->edtPass2->clear();
        QTest::keyClicks(frmPass->edtPass1, QString::fromLatin1(c.First));
        QTest::keyClicks(frmPass->edtPass2, QString::fromLatin1(c.Second));
        EXPECT_EQ(frmPass->btnOk->isEnabled(), c.Enabled);
    }
}

// OK is the default button: Enter in either entry or on a focused OK
// confirms; Enter on a focused Cancel cancels.
TEST_F(PassFrmTest, EnterConfirmsInEitherEntryAndOnTheFocusedOk)
{
    const struct
    {
        const char *What;
        // Target is a function, so the widget is looked up when the step runs.
        QWidget *(*Target)();
        bool Confirms;
    } cases[] = {{"first entry", []() -> QWidget * { return frmPass->edtPass1; }, true},
                 {"verify entry", []() -> QWidget * { return frmPass->edtPass2; }, true},
                 {"OK", []() -> QWidget * { return frmPass->btnOk; }, true},
                 {"Cancel", []() -> QWidget * { return frmPass->btnCancel; }, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        // Cleared for each case, so the count checked below belongs to this case alone.
        Prefs.RememberedPassphrases.clear();
        ModalDriver driver(frmPass, {Type("pw", "pw"), [&c] {
                                         QWidget *target = c.Target();
                                         // Focus is set first so that Return reaches the intended
                                         // widget.
                                         target->setFocus();
                                         QTest::keyClick(target, Qt::Key_Return);
                                     }});
        // Confirming returns "pw" and remembers one entry. Return on Cancel returns empty and
        // remembers none.
        EXPECT_EQ(AskNewPassphrase(), c.Confirms ? QByteArray("pw") : QByteArray());
        EXPECT_EQ(Prefs.RememberedPassphrases.size(), c.Confirms ? 1 : 0);
    }
}

TEST_F(PassFrmTest, OneMainPassphraseIsReturnedWithoutAWindow)
{
    Prefs.PassOne = true;
    Prefs.MainPassphrase = "main secret";
    ModalDriver driver(frmPass, {ClickCancel()});
    // With PassOne on and a main passphrase set, the main passphrase is returned as is.
    EXPECT_EQ(AskNewPassphrase(), QByteArray("main secret"));
    // The queued Cancel never ran, because the dialog never became visible.
    EXPECT_EQ(driver.Ran(), 0u);
    EXPECT_TRUE(Prefs.RememberedPassphrases.isEmpty());
}

TEST_F(PassFrmTest, OneMainPassphraseIsAskedForWhenThereIsNone)
{
    Prefs.PassOne = true;
    bool optionsHidden = false;
    ModalDriver driver(frmPass, {[&] {
                                     optionsHidden = frmPass->cbSetAsMain->isHidden() &&
                                                     frmPass->btnUseDefault->isHidden();
                                 },
                                 Type("Secret", "secret"), ClickOk()});
    // "Secret" and "secret" are accepted as a match, so the entries are compared ignoring case.
    // The returned value is the first entry as typed.
    EXPECT_EQ(AskNewPassphrase(), QByteArray("Secret"));
    EXPECT_TRUE(optionsHidden);
    // The new passphrase becomes the main one, and PassFour gets its 16-byte MD5.
    EXPECT_EQ(Prefs.MainPassphrase, QByteArray("Secret"));
    EXPECT_EQ(Prefs.PassFour, Md5("Secret"));
    EXPECT_EQ(Prefs.PassFour.size(), 16);
    // The previous main passphrase goes to the remembered ones, even empty.
    EXPECT_EQ(Prefs.RememberedPassphrases, QList<QByteArray>{QByteArray()});
    // Both entries are emptied after OK.
    EXPECT_TRUE(frmPass->edtPass1->text().isEmpty());
    EXPECT_TRUE(frmPass->edtPass2->text().isEmpty());
}

TEST_F(PassFrmTest, WithoutPassOneTheEntryIsRememberedAndReturned)
{
    Prefs.MainPassphrase = "old main";
    Prefs.PassFour = Md5("old main");
    bool optionsShown = false;
    bool useMainEnabled = false;
    ModalDriver driver(frmPass, {[&] {
                                     optionsShown = frmPass->cbSetAsMain->isVisible() &&
                                                    frmPass->btnUseDefault->isVisible();
                                     // Use main is enabled because a main passphrase exists.
                                     useMainEnabled = frmPass->btnUseDefault->isEnabled();
                                 },
                                 Type("catalog pw", "catalog pw"), ClickOk()});
    EXPECT_EQ(AskNewPassphrase(), QByteArray("catalog pw"));
    EXPECT_TRUE(optionsShown);
    EXPECT_TRUE(useMainEnabled);
    // Without Set as main, the typed passphrase is appended to the remembered list, and the main
    // passphrase and PassFour stay as they were.
    EXPECT_EQ(Prefs.RememberedPassphrases, QList<QByteArray>{"catalog pw"});
    EXPECT_EQ(Prefs.MainPassphrase, QByteArray("old main"));
    EXPECT_EQ(Prefs.PassFour, Md5("old main"));
    EXPECT_TRUE(frmPass->edtPass1->text().isEmpty());
    EXPECT_TRUE(frmPass->edtPass2->text().isEmpty());
}

TEST_F(PassFrmTest, SetAsMainReplacesTheMainPassphraseAndKeepsTheOldOne)
{
    Prefs.MainPassphrase = "old main";
    Prefs.PassFour = Md5("old main");
    // The click lands 6 pixels from the left, halfway down, to toggle the check box on.
    ModalDriver driver(frmPass, {[] { QTest::mouseClick(frmPass->cbSetAsMain, Qt::LeftButton, {}, QPoint(6, frmPass->cbSetAsMain->height() / 2)); },
                                 Type("new main", "new main"), ClickOk()});
    EXPECT_EQ(AskNewPassphrase(), QByteArray("new main"));
    EXPECT_EQ(Prefs.MainPassphrase, QByteArray("new main"));
    EXPECT_EQ(Prefs.PassFour, Md5("new main"));
    // The replaced main passphrase is remembered, not the new one.
    EXPECT_EQ(Prefs.RememberedPassphrases, QList<QByteArray>{"old main"});
    // The check box keeps its state for the next showing.
    EXPECT_TRUE(frmPass->cbSetAsMain->isChecked());
}

TEST_F(PassFrmTest, SettingTheSameMainPassphraseAgainAddsNothing)
{
    Prefs.MainPassphrase = "secret";
    frmPass->cbSetAsMain->setChecked(true);
    // Set as main is checked and the typed text matches the main passphrase except in letter case.
    ModalDriver driver(frmPass, {Type("SECRET", "Secret"), ClickOk()});
    // exec runs the dialog without AskNewPassphrase, so the emptied entry shows that the dialog's
    // own OK handling clears it.
    EXPECT_EQ(frmPass->exec(), QDialog::Accepted);
    EXPECT_TRUE(Prefs.RememberedPassphrases.isEmpty());
    EXPECT_TRUE(frmPass->edtPass1->text().isEmpty());
}

TEST_F(PassFrmTest, UseMainCopiesTheMainPassphraseAndIsOffWithoutOne)
{
    bool disabledWithoutMain = false;
    {
        ModalDriver driver(frmPass, {[&] { disabledWithoutMain = !frmPass->btnUseDefault->isEnabled(); },
                                     ClickCancel()});
        // With no main passphrase, Use main is disabled, and Cancel returns empty.
        EXPECT_TRUE(AskNewPassphrase().isEmpty());
    }
    EXPECT_TRUE(disabledWithoutMain);

    Prefs.MainPassphrase = "the main one";
    // Use main fills the entries with the main passphrase, so OK accepts it, and it is remembered
    // like a typed one.
    ModalDriver driver(frmPass, {Click(frmPass->btnUseDefault), ClickOk()});
    EXPECT_EQ(AskNewPassphrase(), QByteArray("the main one"));
    EXPECT_EQ(Prefs.RememberedPassphrases, QList<QByteArray>{"the main one"});
}

TEST_F(PassFrmTest, MismatchIsReportedAndBothEntriesEmptied)
{
    bool emptiedAndOpen = false;
    // "first" and "frist" differ, so one error box appears and both entries are emptied. OK is
    // disabled again while the dialog stays open for retyping.
    ModalDriver driver(frmPass, {Type("first", "frist"), ClickOk(),
                                 [&] {
                                     emptiedAndOpen = frmPass->isVisible() && frmPass->edtPass1->text().isEmpty() &&
                                                      frmPass->edtPass2->text().isEmpty() &&
                                                      !frmPass->btnOk->isEnabled();
                                 },
                                 Type("first", "first"), ClickOk()});
    EXPECT_EQ(AskNewPassphrase(), QByteArray("first"));
    EXPECT_TRUE(emptiedAndOpen);
    const QList<MessageBoxTestHook::Shown> shown = MessageBoxTestHook::ShownBoxes();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.at(0).Text, QStringLiteral("Passphrases do not match, please retype"));
    EXPECT_EQ(shown.at(0).Kind, mkError);
    // Only the matching passphrase is remembered.
    EXPECT_EQ(Prefs.RememberedPassphrases, QList<QByteArray>{"first"});
}

TEST_F(PassFrmTest, CancelChangesNoSettingAndKeepsWhatWasTyped)
{
    Prefs.MainPassphrase = "main";
    Prefs.PassFour = Md5("main");
    frmPass->cbSetAsMain->setChecked(true);
    // Cancel changes no setting even with Set as main checked, and the typed text stays in the
    // entry.
    ModalDriver driver(frmPass, {Type("typed", "typed"), ClickCancel()});
    EXPECT_TRUE(AskNewPassphrase().isEmpty());
    EXPECT_EQ(Prefs.MainPassphrase, QByteArray("main"));
    EXPECT_EQ(Prefs.PassFour, Md5("main"));
    EXPECT_TRUE(Prefs.RememberedPassphrases.isEmpty());
    EXPECT_EQ(frmPass->edtPass1->text(), QStringLiteral("typed"));
    EXPECT_TRUE(MessageBoxTestHook::ShownBoxes().isEmpty());
}

TEST_F(PassFrmTest, EscapeCancels)
{
    // Escape in the first entry rejects the dialog, so nothing is returned or remembered.
    ModalDriver driver(frmPass, {Type("x", "x"), [] { QTest::keyClick(frmPass->edtPass1, Qt::Key_Escape); }});
    EXPECT_TRUE(AskNewPassphrase().isEmpty());
    EXPECT_TRUE(Prefs.RememberedPassphrases.isEmpty());
}

TEST_F(PassFrmTest, ShowingAppliesTheGradientAndFocusesTheFirstEntry)
{
    Prefs.UseGradient = true;
    // The test expects this stored value to appear as Qt::red at the gradient's start.
    Prefs.GradStart = 0x0000FF;
    bool gradientShown = false;
    bool focused = false;
    ModalDriver driver(frmPass, {[&] {
                                     // Read in a step because visibility and focus apply only
                                     // while the dialog is shown.
                                     gradientShown = frmPass->gradMain->isVisible() &&
                                                     frmPass->gradMain->StartColor() == QColor(Qt::red);
                                     focused = frmPass->focusWidget() == frmPass->edtPass1;
                                 },
                                 ClickCancel()});
    frmPass->exec();
    EXPECT_TRUE(gradientShown);
    EXPECT_TRUE(focused);

    Prefs.UseGradient = false;
    bool gradientHidden = false;
    // UseGradient was switched off between showings and the panel is now hidden, so the setting is
    // read on each showing.
    ModalDriver again(frmPass, {[&] { gradientHidden = !frmPass->gradMain->isVisible(); }, ClickCancel()});
    frmPass->exec();
    EXPECT_TRUE(gradientHidden);
}
