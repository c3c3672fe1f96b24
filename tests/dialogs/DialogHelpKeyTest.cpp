// F1 in the smaller dialogs opens their place in the help pages beside the
// program through xdg-open.
#include "CatalogFrm.h"
#include "CustomOpenWith.h"
#include "KeyWordFrm.h"
#include "Preferences.h"
#include "RatingFrm.h"
#include "SearchFrm.h"
#include "TestSupport.h"
#include "WindowHelpers.h"

#include <QTemporaryDir>
#include <QUrl>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

TEST(DialogHelpKeyTest, F1OpensThePlaceOfEachDialogInTheHelp)
{
    const TPreferences saved = Prefs;
    MessageBoxTestHook::Reset();
    MessageBoxTestHook::SetEnabled(true);
    QTemporaryDir dir;
    Prefs.AppDir = dir.path();
    for (const char *page : {"tree.html", "catalogs.html", "keywords.html", "preferences.html"})
        TestSupport::WriteFile(dir.filePath(QStringLiteral("help/") + QLatin1String(page)), "<html></html>");
    const TestSupport::TRecordingOpener opener;

    const struct
    {
        std::function<QDialog *()> Make;
        const char *Expected;
    } cases[] = {
        {[] { return new TfrmSearch; }, "tree.html#searching"},
        {[] { return new TfrmCatalogForm; }, "catalogs.html#creating"},
        {[] { return new TfrmKeyword; }, "keywords.html#editing"},
        // The dialogs of the preferences' pages open those pages' help.
        {[] { return new TfrmOpenWith; }, "preferences.html#browsers"},
        {[] { return new TfrmRating; }, "preferences.html#ratings"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Expected);
        opener.Clear();
        const std::unique_ptr<QDialog> dialog(c.Make());
        ASSERT_TRUE(TestSupport::PressF1In(dialog.get()));
        EXPECT_EQ(opener.WaitForOpened(),
                  QStringList{QUrl::fromLocalFile(dir.filePath(QStringLiteral("help/"))).toString(QUrl::FullyEncoded) +
                              QLatin1String(c.Expected)});
    }
    EXPECT_TRUE(MessageBoxTestHook::ShownBoxes().isEmpty());
    MessageBoxTestHook::Reset();
    Prefs = saved;
}

} // namespace
