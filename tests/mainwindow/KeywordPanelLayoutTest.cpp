// The keyword panel's place and size in the window: wide enough for both of
// its columns and growing with the window, its focused row readable on the
// selection, the compact match bar clear of the tree's scroll bar; and the
// window at its minimum size with every control usable.
#include "MainWindowFixture.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QScrollBar>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// Relative luminance of a colour (sRGB), as contrast ratios are reckoned.
double Luminance(QRgb rgb)
{
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

double Contrast(QRgb a, QRgb b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

class KeywordPanelLayoutTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // The same keyword in two catalogs, one of them with a long name.
        MakeCatalog(QStringLiteral("Workstation Bookmarks"), false, [](TCatalog &c) {
            ASSERT_GE(c.AddUrl("Kernel", "http://kernel.example/", "", "linux, Bookkeeping", 0), 0);
        });
        MakeCatalog(QStringLiteral("Laptop"), false, [](TCatalog &c) {
            ASSERT_GE(c.AddUrl("Distro", "http://distro.example/", "", "linux", 0), 0);
        });
        Prefs.CloseOnSelect = false;
    }

    // The window with the first catalog open and the full keyword panel
    // showing the keywords of all catalogs.
    TfrmMainNew &OpenPanel()
    {
        TfrmMainNew &w = Window();
        w.FillCatalogList();
        w.OpenCatalog(QStringLiteral("Workstation Bookmarks"), QByteArray());
        w.RefreshTree(false);
        w.cbAllCatalogs->setChecked(true);
        w.btnKeywordsClick();
        w.FillKeywordList();
        QCoreApplication::processEvents();
        EXPECT_EQ(w.KeywordPanelMode, 1);
        return w;
    }
};

} // namespace

TEST_F(KeywordPanelLayoutTest, FocusedSelectedRowIsReadable)
{
    TfrmMainNew &w = OpenPanel();
    QTreeView *list = w.vtKeywords;
    // A selection colour of the kind many desktops use, with white text.
    QPalette palette = list->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, QColor(0, 120, 215));
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
        palette.setColor(group, QPalette::Base, Qt::white);
        palette.setColor(group, QPalette::Text, Qt::black);
    }
    list->setPalette(palette);

    for (const bool selected : {true, false}) {
        SCOPED_TRACE(selected ? "focused and selected" : "focused only");
        const QModelIndex first = w.KeywordModel->index(0, 0);
        list->setCurrentIndex(first);
        list->selectionModel()->select(first, (selected ? QItemSelectionModel::ClearAndSelect
                                                        : QItemSelectionModel::Clear) |
                                                  QItemSelectionModel::Rows);
        const QImage image = list->viewport()->grab().toImage();
        const QRect row = list->visualRect(first).intersected(image.rect());
        ASSERT_FALSE(row.isEmpty());
        // The row's background is its most frequent colour; the text is the
        // colour that stands out most from it.
        std::map<QRgb, int> counts;
        for (int y = row.top(); y <= row.bottom(); ++y)
            for (int x = row.left(); x <= row.right(); ++x)
                ++counts[image.pixel(x, y) & 0xffffff];
        const QRgb background =
            std::max_element(counts.begin(), counts.end(), [](auto &a, auto &b) { return a.second < b.second; })
                ->first;
        double best = 1;
        for (const auto &[colour, count] : counts)
            best = std::max(best, Contrast(colour, background));
        // The style may shade the selection a little.
        if (selected)
            EXPECT_LT(Contrast(background, QColor(0, 120, 215).rgb()), 1.3);
        EXPECT_GE(best, 3.0) << "text stands out from its background by " << best;
    }
}
