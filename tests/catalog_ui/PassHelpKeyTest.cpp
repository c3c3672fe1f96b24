// F1 in either passphrase dialog opens the passphrase page of the help.
#include "HelpKeySupport.h"
#include "Pass2Frm.h"
#include "PassFrm.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

TEST(PassHelpKeyTest, F1InEitherPassphraseDialogOpensThePassphrasePage)
{
    const TestSupport::THelpPages help({"passphrases.html"});
    for (const std::unique_ptr<QDialog> &dialog :
         {std::unique_ptr<QDialog>(new TfrmPass), std::unique_ptr<QDialog>(new TfrmPass2)}) {
        SCOPED_TRACE(dialog->metaObject()->className());
        EXPECT_EQ(help.PressF1(dialog.get()), QStringList{help.Url(QStringLiteral("passphrases.html"))});
    }
    EXPECT_TRUE(MessageBoxTestHook::ShownBoxes().isEmpty());
}

} // namespace
