// F1 in the smaller dialogs opens their place in the help pages beside the
// program through xdg-open.
#include "CatalogFrm.h"
#include "CustomOpenWith.h"
#include "HelpKeySupport.h"
#include "KeyWordFrm.h"
#include "RatingFrm.h"
#include "SearchFrm.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

TEST(DialogHelpKeyTest, F1OpensThePlaceOfEachDialogInTheHelp)
{
    const TestSupport::THelpPages help({"tree.html", "catalogs.html", "keywords.html", "preferences.html"});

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
        const std::unique_ptr<QDialog> dialog(c.Make());
        EXPECT_EQ(help.PressF1(dialog.get()), QStringList{help.Url(QLatin1String(c.Expected))});
    }
    EXPECT_TRUE(MessageBoxTestHook::ShownBoxes().isEmpty());
}

} // namespace
