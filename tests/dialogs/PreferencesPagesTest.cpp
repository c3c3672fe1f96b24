// The pickers and the pages with more than plain bindings: hot keys shown
// and read back, the same-hot-key coupling, colours from the colour dialog
// and the eyedropper's ends, the rating list, the start-up passphrase rule.
#include "PreferencesFixture.h"

#include "FolderSelectFrm.h"
#include "PassFrm.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "RatingFrm.h"

namespace {

void Choose(QComboBox *box, const QString &text)
{
    const int index = box->findText(text);
    ASSERT_GE(index, 0) << qPrintable(text);
    box->setCurrentIndex(index);
    emit box->activated(index); // as a choice of the user
}

} // namespace

TEST_F(PreferencesDialogTest, HotKeyListsHoldTheirItems)
{
    // The eleven modifier items are indexed by their stored value, 0 to 10, which the read-back
    // loop below relies on.
    EXPECT_EQ(HotKeyItems::Modifiers().size(), 11);
    EXPECT_EQ(HotKeyItems::Modifiers().at(7), QStringLiteral("CTRL + ALT + SHIFT"));
    // Linux calls the Windows key Super.
    EXPECT_EQ(HotKeyItems::Modifiers().mid(8), (QStringList{"Super", "Super + Alt", "Super + Ctrl"}));
    const QStringList &keys = HotKeyItems::Keys();
    // Twenty-five letters without J fill indexes 0 to 24, so the function keys begin at 25 and DEL
    // closes the list of 38.
    ASSERT_EQ(keys.size(), 38);
    EXPECT_FALSE(keys.contains(QStringLiteral("J")));
    EXPECT_EQ(keys.at(24), QStringLiteral("Z"));
    EXPECT_EQ(keys.at(25), QStringLiteral("F1"));
    EXPECT_EQ(keys.last(), QStringLiteral("DEL"));
    // Every item reads back as the value it is shown for.
    for (int value = 0; value <= 10; ++value)
        EXPECT_EQ(HotKeyItems::ReadModifiers(HotKeyItems::Modifiers().at(value)), value);
    // Each key text must survive ReadKey and then KeyText unchanged.
    for (const QString &key : keys)
        EXPECT_EQ(HotKeyItems::KeyText(HotKeyItems::ReadKey(key, 0)), key);
}

TEST_F(PreferencesDialogTest, StoredHotKeysAreShownAndReadBack)
{
    // Each case stores a modifier and key pair, checks what the two lists show, then checks what
    // Apply writes back. The cases give ALT 1, CTRL 2, CTRL + ALT 3, Super 8, Super + Alt 9, Super
    // + Ctrl 10, F1 112 and F12 123.
    struct TCase
    {
        int32_t Modifiers, Key;
        const char *ShownModifiers, *ShownKey; // nullptr: no selection
        int32_t AppliedModifiers, AppliedKey;
    };
    // 12 is 8 + 4, Super with SHIFT, which has no item: the list shows empty text and Apply writes
    // 0. Key 48 is shown as DEL and comes back as DEL's 46, so that stored value changes on Apply.
    const TCase cases[] = {
        {3, 'S', "CTRL + ALT", "S", 3, 'S'},
        {12, 'S', "", "S", 0, 'S'},         // Win + Shift has no item
        {3, 46, "CTRL + ALT", "DEL", 3, 46},
        {3, 48, "CTRL + ALT", "DEL", 3, 46}, // the digit 0 shows as DEL
        {10, 123, "Super + Ctrl", "F12", 10, 123},
        {9, 'B', "Super + Alt", "B", 9, 'B'},
        {8, 'K', "Super", "K", 8, 'K'},
        {1, 112, "ALT", "F1", 1, 112},
        {1, 'J', "ALT", nullptr, 1, 'J'},   // no item: the stored key stays
        {2, 111, "CTRL", nullptr, 2, 111},  // "F0" is no item either
    };
    for (const TCase &c : cases) {
        Prefs.HotKeyBookMod = c.Modifiers;
        Prefs.HotKeyBook = c.Key;
        // Prefs is set before each Open, so the lists are filled from this case's stored pair.
        TfrmPreferences &d = Open();
        EXPECT_EQ(d.HotKeys->cbxHotKeyBookmarkMod->currentText(), QLatin1String(c.ShownModifiers)) << c.Key;
        if (c.ShownKey)
            EXPECT_EQ(d.HotKeys->cbxHotKeyBookmark->currentText(), QLatin1String(c.ShownKey)) << c.Key;
        else
            EXPECT_EQ(d.HotKeys->cbxHotKeyBookmark->currentIndex(), -1) << c.Key;
        d.btnApplyClick();
        EXPECT_EQ(Prefs.HotKeyBookMod, c.AppliedModifiers) << c.Key;
        EXPECT_EQ(Prefs.HotKeyBook, c.AppliedKey) << c.Key;
        d.hide();
    }
}

// With the check box on, a choice in either list of a pair is copied to the matching list of the
// other pair. The bookmark keys stay at B, and the button turning to Save shows the change marked
// the dialog.
TEST_F(PreferencesDialogTest, SameHotKeyCouplesTheListJustChanged)
{
    TfrmPreferences &d = Open();
    TPrefsHotKeysPage &h = *d.HotKeys;
    h.cbSameHotKey->setChecked(true);
    Choose(h.cbxHotKeyDeActivateMod, QStringLiteral("CTRL + SHIFT"));
    EXPECT_EQ(h.cbxHotKeyActivateMod->currentText(), QStringLiteral("CTRL + SHIFT"));
    Choose(h.cbxHotKeyActivate, QStringLiteral("F7"));
    EXPECT_EQ(h.cbxHotKeyDeActivate->currentText(), QStringLiteral("F7"));
    EXPECT_EQ(h.cbxHotKeyBookmark->currentText(), QStringLiteral("B"));
    EXPECT_EQ(d.btnSave->text(), QStringLiteral("Save"));

    // Once the box is off, choices no longer copy: the activate pair keeps CTRL + SHIFT and F7.
    h.cbSameHotKey->setChecked(false);
    Choose(h.cbxHotKeyDeActivateMod, QStringLiteral("ALT"));
    Choose(h.cbxHotKeyDeActivate, QStringLiteral("Q"));
    EXPECT_EQ(h.cbxHotKeyActivateMod->currentText(), QStringLiteral("CTRL + SHIFT"));
    EXPECT_EQ(h.cbxHotKeyActivate->currentText(), QStringLiteral("F7"));
    d.btnApplyClick();
    EXPECT_FALSE(Prefs.HotKeySame);
    // ALT is stored as 1 and CTRL + SHIFT as 6. F7 is stored as 118, that is F1's 112 plus 6.
    EXPECT_EQ(Prefs.HotKeyDctMod, 1);
    EXPECT_EQ(Prefs.HotKeyDct, 'Q');
    EXPECT_EQ(Prefs.HotKeyActMod, 6);
    EXPECT_EQ(Prefs.HotKeyAct, 118);
}

TEST_F(PreferencesDialogTest, HotKeyProblemsAreReportedAfterSaving)
{
    // Problems the host reports on registering hot keys must come up as a single error box after
    // Apply, led by the host's own text.
    Host.HotKeyProblems = {QStringLiteral("The hotkey ALT + Q to restore Velmora could not be registered")};
    TfrmPreferences &d = Open();
    d.btnApplyClick();
    ASSERT_EQ(MessageBoxTestHook::ShownBoxes().size(), 1);
    EXPECT_EQ(MessageBoxTestHook::ShownBoxes().front().Kind, int(mkError));
    EXPECT_TRUE(MessageBoxTestHook::ShownTexts().front().startsWith(Host.HotKeyProblems.front()));
}

TEST_F(PreferencesDialogTest, ColourDialogOpensOnTheSampleItWasAskedFor)
{
    // Colours are stored with red in the low byte, so 0x0000FF must open the dialog as (255, 0,
    // 0).
    Prefs.FolderMark = 0x0000FF; // red
    Prefs.KeywordsBack = 0x00FF00;
    TfrmPreferences &d = Open();
    QColor offered;
    QColor answer = QColor(10, 20, 30);
    bool accept = true;
    // The hook runs when the colour dialog opens. It records the colour offered, sets the answer,
    // and then accepts or rejects by the flag.
    SetColorDialogHook([&](QColorDialog *dialog) {
        offered = dialog->currentColor();
        dialog->setCurrentColor(answer);
        if (accept)
            dialog->accept();
        else
            dialog->reject();
    });
    d.Colors->clbFolderMark->click();
    EXPECT_EQ(offered, QColor(255, 0, 0));
    EXPECT_EQ(d.Colors->shFolderMark->Color(), answer);
    EXPECT_EQ(d.btnSave->text(), QStringLiteral("Save"));

    // A press on the keyword-background sample, then Cancel: nothing changes.
    accept = false;
    // Pressing the sample itself also opens the dialog, this time on the keyword background
    // colour.
    QTest::mousePress(d.Colors->shKeywordBack, Qt::LeftButton);
    EXPECT_EQ(offered, QColor(0, 255, 0));
    EXPECT_EQ(d.Colors->shKeywordBack->Value(), 0x00FF00);

    d.btnApplyClick();
    // Accepting (10, 20, 30) packs blue high: 30 << 16 | 20 << 8 | 10. StoredPrefs shows that the
    // value also reached the settings file.
    EXPECT_EQ(Prefs.FolderMark, 30 << 16 | 20 << 8 | 10);
    EXPECT_EQ(StoredPrefs().FolderMark, Prefs.FolderMark);
    EXPECT_EQ(Prefs.KeywordsBack, 0x00FF00);
}

TEST_F(PreferencesDialogTest, EyedropperEndsKeepOrRestoreTheColour)
{
    Prefs.TreeBack = 0x010203;
    TfrmPreferences &d = Open();
    // Each case starts a pick on the tree background sample, sets the value the timer would have
    // sampled, and ends the pick in its own way.
    TColorSample *sample = d.Colors->shTreeBack;
    struct TCase
    {
        const char *Name;
        std::function<void()> End;
        int32_t Expected;
    };
    const std::vector<TCase> cases = {
        {"left button keeps", [&] { QTest::mouseClick(&d, Qt::LeftButton); }, 0x0A0B0C},
        {"right button restores", [&] { QTest::mouseClick(&d, Qt::RightButton); }, 0x010203},
        {"escape restores", [&] { QTest::keyClick(&d, Qt::Key_Escape); }, 0x010203},
    };
    for (const TCase &c : cases) {
        // The value is reset before each case, so the colour saved at pick start is always
        // 0x010203.
        sample->SetValue(0x010203);
        d.Colors->btnPickTree->click();
        EXPECT_TRUE(d.PickActive) << c.Name;
        EXPECT_TRUE(d.Timer1->isActive()) << c.Name;
        EXPECT_EQ(d.PickShape, sample) << c.Name;
        // A second picker does nothing while one runs.
        d.StartPick(d.Colors->shGradientStart);
        EXPECT_EQ(d.PickShape, sample) << c.Name;
        sample->SetValue(0x0A0B0C); // what the timer sampled
        c.End();
        EXPECT_FALSE(d.PickActive) << c.Name;
        EXPECT_FALSE(d.Timer1->isActive()) << c.Name;
        EXPECT_EQ(sample->Value(), c.Expected) << c.Name;
        // Escape during a pick ends only the pick, not the dialog.
        EXPECT_TRUE(d.isVisible()) << c.Name;
        EXPECT_EQ(d.btnSave->text(), QStringLiteral("Done")) << c.Name; // a pick does not mark
    }
    // Closed while picking: the pick ends with the old colour.
    d.Colors->btnPickTree->click();
    sample->SetValue(0x0A0B0C);
    // Closing the dialog during a pick must stop it and put back the colour from pick start.
    d.close();
    EXPECT_FALSE(d.PickActive);
    EXPECT_EQ(sample->Value(), 0x010203);
    // The dialog is shown again so that the Escape below reaches it as Cancel.
    Open();
    // After the pick, Escape is Cancel again.
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_FALSE(d.isVisible());
    // Cancel after the pick stores nothing, so TreeBack keeps its old value.
    EXPECT_EQ(Prefs.TreeBack, 0x010203);
}

TEST_F(PreferencesDialogTest, RatingListAddModifyRemove)
{
    Prefs.Ratings = {"0 - Not Rated", "1 - Investigate", "2 - Interesting", "3 - Excellent"};
    TfrmPreferences &d = Open();
    TPrefsRatingsPage &r = *d.RatingsPage;
    auto values = [](std::initializer_list<int> list) {
        QStringList texts;
        for (int v : list)
            texts << QString::number(v);
        return texts;
    };
    // Values 0 to 3 are taken, so the ten offered are 4 to 13. Editing row 2 offers its own 2
    // first, then the free values 4 to 12.
    EXPECT_EQ(r.RatingValues(-1), values({4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
    EXPECT_EQ(r.RatingValues(2), values({2, 4, 5, 6, 7, 8, 9, 10, 11, 12}));

    // Add through the rating dialog: value 4 goes last.
    std::unique_ptr<TfrmRating> rating(frmRating ? nullptr : (frmRating = new TfrmRating));
    // The script picks index 0, the lowest free value 4, and names the new entry.
    ModalDriver add(frmRating, {[] {
                        frmRating->cbValues->setCurrentIndex(0);
                        frmRating->edtRating->setText(QStringLiteral("Must read"));
                        frmRating->btnOk->click();
                    }});
    r.btnAddClick();
    EXPECT_EQ(r.RatingItems().last(), QByteArray("4 - Must read"));

    // Modify "2 - Interesting" into value 7: it goes after 4.
    r.lbRatings->setCurrentRow(2);
    r.lbRatingsClick();
    EXPECT_TRUE(r.btnEdit->isEnabled());
    QString shownName;
    ModalDriver modify(frmRating, {[&] {
                           shownName = frmRating->edtRating->text();
                           frmRating->cbValues->setCurrentText(QStringLiteral("7"));
                           frmRating->btnOk->click();
                       }});
    r.btnEditClick();
    EXPECT_EQ(shownName, QStringLiteral("Interesting"));
    EXPECT_EQ(r.RatingItems(), (QList<QByteArray>{"0 - Not Rated", "1 - Investigate", "3 - Excellent",
                                                  "4 - Must read", "7 - Interesting"}));
    // Remove the selected entry; nothing selected: nothing removed.
    r.lbRatings->setCurrentRow(0);
    r.btnRemoveClick();
    r.lbRatings->clearSelection();
    r.btnRemoveClick();
    EXPECT_EQ(r.RatingItems().size(), 4);
    d.btnApplyClick();
    EXPECT_EQ(Prefs.Ratings.front(), QByteArray("1 - Investigate"));
    EXPECT_EQ(StoredPrefs().Ratings, Prefs.Ratings);

    // Gaps are offered first.
    r.SetRatings({"0 - a", "5 - b"});
    // Free values below the highest used come first: 1 to 4, then from 6 upward, ten in all.
    EXPECT_EQ(r.RatingValues(-1), values({1, 2, 3, 4, 6, 7, 8, 9, 10, 11}));
    if (rating)
        frmRating = nullptr;
}

TEST_F(PreferencesDialogTest, RequiringTheMainPassphraseAsksForOneWhenNoneIsSet)
{
    CreatePassForm();
    struct TCase
    {
        const char *Name;
        bool Require;
        QByteArray PassFour;
        bool AnswerOk; // for the passphrase dialog, when it comes
        bool Asked;
        bool PassTwo;
    };
    // The passphrase dialog is expected only when a passphrase is required and PassFour is empty.
    // PassTwo ends up true only when no dialog is needed or the dialog is answered.
    const TCase cases[] = {
        {"not required", false, QByteArray(16, 'x'), true, false, false},
        {"required, passphrase set", true, QByteArray(16, 'x'), true, false, true},
        {"required, none set, cancelled", true, QByteArray(), false, true, false},
        {"required, none set, given", true, QByteArray(), true, true, true},
    };
    for (const TCase &c : cases) {
        // PassTwo is reset each round, so a true result can only come from this round's Apply.
        Prefs.PassTwo = false;
        Prefs.PassFour = c.PassFour;
        TfrmPreferences &d = Open();
        d.Protection->cbRequirePassword->setChecked(c.Require);
        bool asked = false;
        bool setAsMain = false;
        ModalDriver driver(frmPass, {[&] {
                               asked = true;
                               setAsMain = frmPass->cbSetAsMain->isChecked();
                               if (c.AnswerOk) {
                                   frmPass->edtPass1->setText(QStringLiteral("secret"));
                                   frmPass->edtPass2->setText(QStringLiteral("secret"));
                                   frmPass->btnOk->click();
                               } else {
                                   frmPass->btnCancel->click();
                               }
                           }});
        d.btnApplyClick();
        EXPECT_EQ(asked, c.Asked) << c.Name;
        // Whenever the dialog comes up, its set-as-main box must already be checked.
        EXPECT_EQ(setAsMain, c.Asked) << c.Name;
        EXPECT_EQ(Prefs.PassTwo, c.PassTwo) << c.Name;
        EXPECT_EQ(StoredPrefs().PassTwo, c.PassTwo) << c.Name;
        d.hide();
    }
    // Only the last case enters a passphrase, so "secret" comes from there and becomes the main
    // passphrase.
    EXPECT_EQ(Prefs.MainPassphrase, QByteArray("secret"));
    DestroyPassForm();
}

TEST_F(PreferencesDialogTest, FolderButtonsUseTheChooserAndMainPassphraseTheNewPassphraseDialog)
{
    QDir().mkpath(Path("pick me"));
    Prefs.PrivCustom = true;
    Prefs.CustomPath = Path("start/");
    QDir().mkpath(Prefs.CustomPath);
    TfrmPreferences &d = Open();
    // The chooser is parented to the dialog, so resetting Dialog at the end deletes it and clears
    // the global pointer.
    frmFolderSelect = new TfrmFolderSelect(&d);
    QString offered;
    ModalDriver chooser(frmFolderSelect, {[&] {
                            offered = frmFolderSelect->FolderPath;
                            ASSERT_TRUE(frmFolderSelect->BrowseTo(Path("pick me")));
                            frmFolderSelect->btnOk->click();
                        }});
    d.Startup->btnPrivateFolder->click();
    // The chooser opens on the custom path without its trailing slash.
    EXPECT_EQ(offered, Path("start"));
    EXPECT_EQ(d.Startup->edtPrivateFolder->text(), Path("pick me"));
    // Nothing is applied until Apply.
    EXPECT_EQ(Prefs.CustomPath, Path("start/"));

    CreatePassForm();
    // The box is cleared beforehand, so seeing it checked proves that Button2 sets it itself.
    frmPass->cbSetAsMain->setChecked(false);
    bool setAsMain = false;
    ModalDriver pass(frmPass, {[&] {
                         setAsMain = frmPass->cbSetAsMain->isChecked();
                         frmPass->btnCancel->click();
                     }});
    d.Protection->Button2->click();
    EXPECT_TRUE(setAsMain);
    DestroyPassForm();
    Dialog.reset();
    EXPECT_EQ(frmFolderSelect, nullptr); // went with the dialog that owned it
}

TEST_F(PreferencesDialogTest, BrowsersPageListsEveryDefinitionButTheDefaultBrowser)
{
    ASSERT_GE(BrowserList().Count(), 2);
    TfrmPreferences &d = Open();
    // Entry 0 of the browser list is the default browser and is left out, so row r shows entry r +
    // 1.
    ASSERT_EQ(d.Browsers->cbBrowsers->count(), BrowserList().Count() - 1);
    for (int row = 0; row < d.Browsers->cbBrowsers->count(); ++row)
        EXPECT_EQ(d.Browsers->cbBrowsers->item(row)->text(), BrowserList().GetName(row + 1));
}
