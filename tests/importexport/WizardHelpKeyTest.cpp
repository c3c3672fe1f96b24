// F1 in the import and the export wizard opens the help on importing and
// exporting.
#include "ExportFrm.h"
#include "HelpKeySupport.h"
#include "ImportFrm.h"
#include "WizardTestSupport.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

class WizardHelpKeyTest : public WizardTest
{
};

TEST_F(WizardHelpKeyTest, F1InEitherWizardOpensTheImportAndExportSection)
{
    const TestSupport::THelpPages help({"catalogs.html"});
    for (const std::unique_ptr<QWizard> &wizard :
         {std::unique_ptr<QWizard>(new TfrmImport), std::unique_ptr<QWizard>(new TfrmExport)}) {
        SCOPED_TRACE(wizard->metaObject()->className());
        EXPECT_EQ(help.PressF1(wizard.get()), QStringList{help.Url(QStringLiteral("catalogs.html#importing"))});
    }
}

} // namespace
