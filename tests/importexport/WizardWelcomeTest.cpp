// The welcome page of both wizards: the picture panel shows the program's
// icon, or is not there at all; never an empty white box.
#include "ExportFrm.h"
#include "ImportFrm.h"
#include "WizardTestSupport.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Adds to the wizard fixture only the saving and restoring of the application-wide window icon,
// which this test changes.
class WizardWelcomeTest : public WizardTest
{
protected:
    void TearDown() override
    {
        // The icon is process-wide, so it is put back before the base teardown, keeping later
        // tests from seeing the red square.
        QApplication::setWindowIcon(SavedIcon);
        WizardTest::TearDown();
    }
    // Captured when the fixture is constructed, before the test body sets any icon.
    QIcon SavedIcon = QApplication::windowIcon();
};

} // namespace

TEST_F(WizardWelcomeTest, ThePictureShowsTheIconOrIsNotThere)
{
    QPixmap red(32, 32);
    red.fill(Qt::red);
    const std::pair<const char *, std::function<std::unique_ptr<QWizard>()>> wizards[] = {
        {"import", [] { return std::make_unique<TfrmImport>(); }},
        {"export", [] { return std::make_unique<TfrmExport>(); }},
    };
    for (const auto &[name, make] : wizards) {
        for (const bool withIcon : {false, true}) {
            SCOPED_TRACE(std::string(name) + (withIcon ? " with an icon" : " without an icon"));
            // An empty QIcon stands for a program without an icon. It is set before the wizard is
            // made.
            QApplication::setWindowIcon(withIcon ? QIcon(red) : QIcon());
            const std::unique_ptr<QWizard> wizard = make();
            wizard->show();
            ASSERT_EQ(wizard->currentId(), 0);
            QWidget *picture = wizard->currentPage()->findChild<QWidget *>(QStringLiteral("pnlPicture"));
            ASSERT_NE(picture, nullptr);
            auto *label = qobject_cast<QLabel *>(picture);
            // A panel that is not a label, or a label with a null pixmap, counts as showing
            // nothing.
            const bool shows = label && !label->pixmap().isNull();
            EXPECT_EQ(picture->isVisible(), withIcon);
            EXPECT_EQ(shows, withIcon);
            if (shows) {
                // Samples row 1 at half the pixmap's width, for example x = 16 for a 32-wide
                // pixmap; it must be the red fill, not white.
                EXPECT_EQ(label->pixmap().toImage().pixelColor(label->pixmap().width() / 2, 1), QColor(Qt::red));
            }
        }
    }
}
