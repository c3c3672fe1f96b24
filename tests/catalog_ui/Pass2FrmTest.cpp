// The enter-passphrase dialog in its two modes, driven through its widgets.
#include "Coder.h"
#include "Pass2Steps.h"
#include "Preferences.h"
#include "WindowHelpers.h"

#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace Pass2Steps;

// Gives the 16 raw digest bytes, used both as the start-up digest and as the key check value.
QByteArray Md5(const QByteArray &text)
{
    return QCryptographicHash::hash(text, QCryptographicHash::Md5);
}

// The returned bytes are the wrapped key that SetCatalogKeyBlock takes.
QByteArray Wrap(const QByteArray &dataKey, const QByteArray &passphrase)
{
    char block[kKeyBlockSize];
    EncryptKeyBlock(dataKey, passphrase, block);
    return QByteArray(block, kKeyBlockSize);
}

// Flips the letter case of the first ASCII letter in a digest; empty when
// it has none.
QByteArray CaseFlipped(QByteArray digest)
{
    // Only the first letter changes. XOR with 0x20 swaps an ASCII letter between its 'a'..'z' and
    // 'A'..'Z' forms: a digest starting 0x01 'k' becomes 0x01 'K'.
    for (char &c : digest) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            c ^= 0x20;
            return digest;
        }
    }
    // The callers' loops take an empty result as a signal to try the next input.
    return QByteArray();
}

// Fixture that saves Prefs, records message boxes, and creates frmPass2 before each test and
// destroys it after.
class Pass2FrmTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Saved = Prefs;
        MessageBoxTestHook::Reset();
        MessageBoxTestHook::SetEnabled(true);
        CreatePass2Form();
    }
    void TearDown() override
    {
        DestroyPass2Form();
        MessageBoxTestHook::Reset();
        Prefs = Saved;
    }

    // Runs the dialog with the steps; true when it closed with OK.
    static bool Run(std::vector<ModalDriver::Step> steps)
    {
        // The driver is built before exec, so its first step is already queued when the modal loop
        // starts.
        ModalDriver driver(frmPass2, std::move(steps));
        // exec returns once a step closes the dialog or the driver's watchdog rejects it.
        return frmPass2->exec() == QDialog::Accepted;
    }

    TPreferences Saved;
};

} // namespace

TEST_F(Pass2FrmTest, FormCarriesItsTexts)
{
    EXPECT_EQ(frmPass2->windowTitle(), QStringLiteral("Velmora Security"));
    EXPECT_EQ(frmPass2->Label1->text(),
              QStringLiteral("This catalog is encrypted. Please enter the correct pass phrase. "));
    EXPECT_EQ(frmPass2->Label3->text(), QStringLiteral("Passphrase:"));
    EXPECT_EQ(frmPass2->btnOk->text(), QStringLiteral("OK"));
    EXPECT_EQ(frmPass2->btnCancel->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(frmPass2->edtPass1->echoMode(), QLineEdit::Password);
}

TEST_F(Pass2FrmTest, OkIsEnabledOnlyWithText)
{
    EXPECT_FALSE(frmPass2->btnOk->isEnabled());
    QTest::keyClicks(frmPass2->edtPass1, QStringLiteral("x"));
    EXPECT_TRUE(frmPass2->btnOk->isEnabled());
    QTest::keyClick(frmPass2->edtPass1, Qt::Key_Backspace);
    EXPECT_FALSE(frmPass2->btnOk->isEnabled());
}

TEST_F(Pass2FrmTest, StartupDigestAcceptsTheMainPassphraseOnly)
{
    // Start-up mode accepts a typed passphrase when its MD5 equals this digest.
    frmPass2->SetStartupDigest(Md5("Secret"));
    EXPECT_TRUE(Run({Type("Secret"), ClickOk()}));
    // The edit keeps the accepted passphrase for the caller.
    EXPECT_EQ(frmPass2->edtPass1->text(), QStringLiteral("Secret"));
    EXPECT_TRUE(MessageBoxTestHook::ShownBoxes().isEmpty());
}

TEST_F(Pass2FrmTest, WrongPassphraseIsReportedEmptiedAndMayBeRetried)
{
    frmPass2->SetStartupDigest(Md5("Secret"));
    bool emptiedAndOpen = false;
    // A passphrase that differs in letter case is a different key: refused.
    EXPECT_TRUE(Run({Type("secret"), ClickOk(),
                     [&] { emptiedAndOpen = frmPass2->isVisible() && frmPass2->edtPass1->text().isEmpty(); },
                     Type("wrong"), ClickOk(), Type("Secret"), ClickOk()}));
    // This is true only if, after the first refusal, the dialog stayed open with an empty edit.
    // "wrong" then adds the second box, and "Secret" closes the dialog.
    EXPECT_TRUE(emptiedAndOpen);
    const QList<MessageBoxTestHook::Shown> shown = MessageBoxTestHook::ShownBoxes();
    ASSERT_EQ(shown.size(), 2);
    for (const MessageBoxTestHook::Shown &box : shown) {
        EXPECT_EQ(box.Text, QStringLiteral("Incorrect passphrase, please try again"));
        EXPECT_EQ(box.Kind, mkError);
    }
}

TEST_F(Pass2FrmTest, EnterInTheEditActsLikeOk)
{
    frmPass2->SetStartupDigest(Md5("Secret"));
    // Return in the edit runs the same check as OK: "nope" brings one box and "Secret" is
    // accepted.
    EXPECT_TRUE(Run({Type("nope"), PressEnter(), Type("Secret"), PressEnter()}));
    EXPECT_EQ(MessageBoxTestHook::ShownTexts(), QStringList{"Incorrect passphrase, please try again"});
}

TEST_F(Pass2FrmTest, CancelGivesUp)
{
    frmPass2->SetStartupDigest(Md5("Secret"));
    // Cancel rejects without checking the typed text, so no box appears.
    EXPECT_FALSE(Run({Type("wrong"), ClickCancel()}));
    // The same frmPass2 runs again after being rejected, and Escape in the edit rejects it too.
    EXPECT_FALSE(Run({[] { QTest::keyClick(frmPass2->edtPass1, Qt::Key_Escape); }}));
    EXPECT_TRUE(MessageBoxTestHook::ShownBoxes().isEmpty());
}

TEST_F(Pass2FrmTest, CatalogKeyBlockAcceptsTheRightPassphraseAndRefusesAWrongOne)
{
    const QByteArray dataKey = NewDataKey();
    // Key-block mode accepts a passphrase that unwraps the block to a key whose MD5 equals the
    // check value.
    frmPass2->SetCatalogKeyBlock(Wrap(dataKey, "catalog pw"), Md5(dataKey));
    EXPECT_TRUE(Run({Type("catalog pw"), ClickOk()}));
    EXPECT_TRUE(MessageBoxTestHook::ShownBoxes().isEmpty());

    // "Catalog PW" differs in letter case and is refused. "other" is refused through Enter, and
    // Cancel then ends the run: two boxes, result false.
    EXPECT_FALSE(Run({Type("Catalog PW"), ClickOk(), Type("other"), PressEnter(), ClickCancel()}));
    EXPECT_EQ(MessageBoxTestHook::ShownTexts().size(), 2);
}

TEST_F(Pass2FrmTest, KeyBlockStartingWithAZeroByteIsStillAKeyBlock)
{
    // Such a block would pass for the start-up prompt if the mode were
    // guessed from its first byte.
    QByteArray dataKey;
    QByteArray wrapped;
    // Draws new data keys until the wrapped block starts with a zero byte. The ASSERT below fails
    // the test if 100000 tries give none.
    for (int tries = 0; tries < 100000; ++tries) {
        dataKey = NewDataKey();
        wrapped = Wrap(dataKey, "zero first");
        if (wrapped.at(0) == '\0')
            break;
    }
    ASSERT_EQ(wrapped.at(0), '\0');
    frmPass2->SetCatalogKeyBlock(wrapped, Md5(dataKey));
    EXPECT_TRUE(Run({Type("zero first"), ClickOk()}));
    EXPECT_TRUE(MessageBoxTestHook::ShownBoxes().isEmpty());
}

TEST_F(Pass2FrmTest, DigestsAreComparedByteForByte)
{
    // Find a passphrase whose digest holds an ASCII letter, and a check value
    // that differs from that digest only in that letter's case.
    QByteArray passphrase;
    QByteArray nearDigest;
    // Tries "pass0", "pass1" and so on until a digest holds a letter. A comparison that ignored
    // case would then wrongly match nearDigest.
    for (int i = 0; nearDigest.isEmpty(); ++i) {
        passphrase = "pass" + QByteArray::number(i);
        nearDigest = CaseFlipped(Md5(passphrase));
    }
    frmPass2->SetStartupDigest(nearDigest);
    // PassphraseAccepted is the check itself and runs without showing the dialog.
    EXPECT_FALSE(frmPass2->PassphraseAccepted(passphrase));
    EXPECT_FALSE(Run({Type(QString::fromLatin1(passphrase)), ClickOk(), ClickCancel()}));

    QByteArray dataKey;
    QByteArray nearKeyCheck;
    // The same for the key check: pick a data key whose MD5 holds a letter, then flip that
    // letter's case.
    while (nearKeyCheck.isEmpty()) {
        dataKey = NewDataKey();
        nearKeyCheck = CaseFlipped(Md5(dataKey));
    }
    frmPass2->SetCatalogKeyBlock(Wrap(dataKey, "pw"), nearKeyCheck);
    EXPECT_FALSE(frmPass2->PassphraseAccepted("pw"));
    // The exact check value with the same block accepts "pw", so the flipped letter alone caused
    // the refusal above.
    frmPass2->SetCatalogKeyBlock(Wrap(dataKey, "pw"), Md5(dataKey));
    EXPECT_TRUE(frmPass2->PassphraseAccepted("pw"));
}

TEST_F(Pass2FrmTest, MalformedCheckValuesAcceptNothing)
{
    const QByteArray dataKey = NewDataKey();
    const QByteArray wrapped = Wrap(dataKey, "pw");
    // The cases set the fields directly, bypassing the setters. They hold an empty check, a check
    // one byte short of an MD5, a block cut to 31 bytes, and start-up mode with an empty digest.
    const struct
    {
        TfrmPass2::TCheckMode Mode;
        QByteArray Wrapped;
        QByteArray KeyCheck;
    } cases[] = {
        {TfrmPass2::cmCatalogKeyBlock, wrapped, QByteArray()},
        {TfrmPass2::cmCatalogKeyBlock, wrapped, Md5(dataKey).left(15)},
        {TfrmPass2::cmCatalogKeyBlock, wrapped.left(31), Md5(dataKey)},
        {TfrmPass2::cmStartupDigest, QByteArray(32, '\0'), QByteArray()},
    };
    for (const auto &c : cases) {
        frmPass2->CheckMode = c.Mode;
        frmPass2->WrappedKey = c.Wrapped;
        frmPass2->KeyCheck = c.KeyCheck;
        EXPECT_FALSE(frmPass2->PassphraseAccepted("pw"));
        // Neither "pw", which wrapped the block, nor the empty string may pass in any case.
        EXPECT_FALSE(frmPass2->PassphraseAccepted(""));
    }
}
