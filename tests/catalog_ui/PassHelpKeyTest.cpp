// F1 in either passphrase dialog opens the passphrase page of the help.
#include "Pass2Frm.h"
#include "PassFrm.h"
#include "Preferences.h"
#include "TestSupport.h"
#include "WindowHelpers.h"

#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

namespace {

TEST(PassHelpKeyTest, F1InEitherPassphraseDialogOpensThePassphrasePage)
{
    const TPreferences saved = Prefs;
    MessageBoxTestHook::Reset();
    MessageBoxTestHook::SetEnabled(true);
    QTemporaryDir dir;
    Prefs.AppDir = dir.path();
    const QString page = dir.filePath(QStringLiteral("help/passphrases.html"));
    TestSupport::WriteFile(page, "<html></html>");
    const TestSupport::TRecordingOpener opener;
    for (const std::unique_ptr<QDialog> &dialog :
         {std::unique_ptr<QDialog>(new TfrmPass), std::unique_ptr<QDialog>(new TfrmPass2)}) {
        SCOPED_TRACE(dialog->metaObject()->className());
        opener.Clear();
        ASSERT_TRUE(TestSupport::PressF1In(dialog.get()));
        EXPECT_EQ(opener.WaitForOpened(), QStringList{QUrl::fromLocalFile(page).toString(QUrl::FullyEncoded)});
    }
    EXPECT_TRUE(MessageBoxTestHook::ShownBoxes().isEmpty());
    MessageBoxTestHook::Reset();
    Prefs = saved;
}

} // namespace
