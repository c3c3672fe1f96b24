// The small dialogs and the message boxes are fixed in size and ask the
// window manager for no minimise or maximise button; every title names the
// product at most once.
#include "CatalogFrm.h"
#include "CustomOpenWith.h"
#include "FolderSelectFrm.h"
#include "KeyWordFrm.h"
#include "Pass2Frm.h"
#include "PassFrm.h"
#include "RatingFrm.h"
#include "SearchFrm.h"
#include "TipFrm.h"
#include "WindowHelpers.h"

#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

void ExpectWithoutMinMax(QWidget &window)
{
    const Qt::WindowType type = window.windowType();
    EXPECT_TRUE(type == Qt::Dialog || type == Qt::Tool) << type;
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_LE(window.windowTitle().count(QLatin1String("Velmora")), 1) << window.windowTitle().toStdString();
}

void ExpectFixedWithoutMinMax(QWidget &window)
{
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    EXPECT_EQ(window.size(), window.minimumSize());
    ExpectWithoutMinMax(window);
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
        {"new passphrase", [] { return new TfrmPass; }},
        {"enter passphrase", [] { return new TfrmPass2; }},
        {"tip of the day", [] { return new TfrmTips; }},
        {"custom open with", [] { return new TfrmOpenWith; }},
        {"search", [] { return new TfrmSearch; }},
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

// The folder chooser shows a tree of the file system: it may be made
// larger, but it is a dialog all the same, with no minimise or maximise.
TEST(DialogFrameTest, FolderSelectIsADialogWithoutMinimiseOrMaximise)
{
    TfrmFolderSelect dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ExpectWithoutMinMax(dialog);
    EXPECT_NE(dialog.minimumSize(), dialog.maximumSize());
}

// The new-passphrase dialog stays fixed at the height of all its rows when
// the rows that only apply without a main passphrase come and go.
TEST(DialogFrameTest, NewPassphraseDialogFollowsItsRows)
{
    TfrmPass dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const int withRows = dialog.height();
    dialog.cbSetAsMain->hide();
    dialog.btnUseDefault->hide();
    QTest::qWait(20);
    EXPECT_LT(dialog.height(), withRows);
    ExpectFixedWithoutMinMax(dialog);
    EXPECT_GE(dialog.Label1->height(), dialog.Label1->heightForWidth(dialog.Label1->width()));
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
