// The small dialogs and the message boxes are fixed in size and ask the
// window manager for no minimise or maximise button.
#include "CatalogFrm.h"
#include "KeyWordFrm.h"
#include "RatingFrm.h"
#include "WindowHelpers.h"

#include <QMessageBox>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

void ExpectFixedWithoutMinMax(QWidget &window)
{
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    EXPECT_EQ(window.size(), window.minimumSize());
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
}

} // namespace

TEST(DialogFrameTest, SmallDialogsAreFixedWithoutMinimiseOrMaximise)
{
    const struct
    {
        const char *Name;
        std::function<QDialog *()> Make;
    } cases[] = {
        {"new catalog", [] { return new TfrmCatalogForm; }},
        {"rating", [] { return new TfrmRating; }},
        {"keyword", [] { return new TfrmKeyword; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<QDialog> dialog(c.Make());
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        ExpectFixedWithoutMinMax(*dialog);
        dialog->hide();
    }
}

TEST(DialogFrameTest, MessageBoxesAreFixedWithoutMinimiseOrMaximise)
{
    MessageBoxTestHook::Reset();
    MessageBoxTestHook::SetEnabled(true);
    bool inspected = false;
    MessageBoxTestHook::SetInspector([&inspected](QMessageBox *box) {
        inspected = true;
        ExpectFixedWithoutMinMax(*box);
    });
    ShowMessageBox(QStringLiteral("A message"), mkInformation);
    EXPECT_TRUE(inspected);
    MessageBoxTestHook::SetInspector(nullptr);
    MessageBoxTestHook::Reset();
}
