// Both wizards walked with Enter only: on every page where Next is enabled
// Enter advances, wherever the user is on the page (a one-line field, a
// drop-down list, a radio button or check box, nothing in particular);
// where Next is disabled Enter stays; on the last page Enter is Finish.
// The keys go to the wizard's window, as a person's keys do.
#include "ExportFrm.h"
#include "ImportFrm.h"
#include "ImportTestSupport.h"
#include "WizardTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

namespace {

class WizardKeysTest : public WizardTest
{
protected:
    // A step: what the user does on the page (and the widget that then has
    // the keyboard, or none), then Enter; the page that follows.
    struct TStep
    {
        const char *What;
        std::function<QWidget *()> Prepare;
        int Expected;
    };

    static void Walk(QWizard &wizard, const std::vector<TStep> &steps)
    {
        wizard.show();
        wizard.activateWindow();
        ASSERT_TRUE(TestSupport::WaitFor([&] { return QApplication::activeWindow() == &wizard; }, 5000));
        for (const TStep &step : steps) {
            SCOPED_TRACE(step.What);
            if (QWidget *field = step.Prepare())
                field->setFocus();
            QTest::keyClick(wizard.windowHandle(), Qt::Key_Return);
            if (step.Expected < 0) {
                EXPECT_TRUE(TestSupport::WaitFor([&] { return !wizard.isVisible(); }, 5000));
                EXPECT_EQ(wizard.result(), QDialog::Accepted);
                return;
            }
            ASSERT_EQ(wizard.currentId(), step.Expected);
        }
    }
};

} // namespace

TEST_F(WizardKeysTest, EnterAdvancesEveryImportPage)
{
    const QString folder = Dir.path() + "/Shortcuts";
    TestSupport::WriteFile(folder + "/a.url", "[InternetShortcut]\nURL=http://a/\n");
    TfrmImport wizard;
    Walk(wizard, {
                     {"welcome", [] { return nullptr; }, 1},
                     {"source: a radio button",
                      [&] {
                          wizard.rbFF->setChecked(true);
                          return wizard.rbFF;
                      },
                      2},
                     {"name: a one-line field", [&] { return wizard.edtName; }, 3},
                     {"path: a one-line field",
                      [&] {
                          wizard.edtPath->setText(folder);
                          return wizard.edtPath;
                      },
                      4},
                     {"result: Finish", [] { return nullptr; }, -1},
                 });
    EXPECT_TRUE(QFileInfo::exists(Env.Private + "My Shortcuts.vmc"));
}

TEST_F(WizardKeysTest, EnterAdvancesEveryExportPage)
{
    {
        TCatalog catalog("Work", false);
        ASSERT_TRUE(catalog.Open());
        catalog.AddUrl("b", "http://b/", "", "", 0);
    }
    const QString page = Dir.path() + "/work.htm";
    TfrmExport wizard;
    Walk(wizard, {
                     {"welcome", [] { return nullptr; }, 1},
                     {"catalog list: nothing chosen, Next is disabled", [&] { return wizard.cbCatalogs; }, 1},
                     {"catalog list",
                      [&] {
                          wizard.cbCatalogs->setCurrentIndex(0);
                          return wizard.cbCatalogs;
                      },
                      2},
                     {"format: a check box", [&] { return wizard.cbGenInfo; }, 3},
                     {"path: a one-line field",
                      [&] {
                          wizard.edtPath->setText(page);
                          return wizard.edtPath;
                      },
                      4},
                     {"result: Finish", [] { return nullptr; }, -1},
                 });
    EXPECT_TRUE(QFileInfo::exists(page));
}
