// F1 in the import and the export wizard opens the help on importing and
// exporting.
#include "ExportFrm.h"
#include "ImportFrm.h"
#include "TestSupport.h"
#include "WizardTestSupport.h"

#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

namespace {

class WizardHelpKeyTest : public WizardTest
{
};

TEST_F(WizardHelpKeyTest, F1InEitherWizardOpensTheImportAndExportSection)
{
    QTemporaryDir dir;
    Prefs.AppDir = dir.path();
    const QString page = dir.filePath(QStringLiteral("help/catalogs.html"));
    TestSupport::WriteFile(page, "<html></html>");
    const TestSupport::TRecordingOpener opener;
    for (const std::unique_ptr<QWizard> &wizard :
         {std::unique_ptr<QWizard>(new TfrmImport), std::unique_ptr<QWizard>(new TfrmExport)}) {
        SCOPED_TRACE(wizard->metaObject()->className());
        opener.Clear();
        ASSERT_TRUE(TestSupport::PressF1In(wizard.get()));
        EXPECT_EQ(opener.WaitForOpened(),
                  QStringList{QUrl::fromLocalFile(page).toString(QUrl::FullyEncoded) + QStringLiteral("#importing")});
    }
}

} // namespace
