// The keyword panel's place and size in the window: wide enough for both of
// its columns and growing with the window, its focused row readable on the
// selection, the compact match bar clear of the tree's scroll bar; and the
// window at its minimum size with every control usable.
#include "MainWindowFixture.h"
#include "ElidingControls.h"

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

TEST_F(KeywordPanelLayoutTest, PanelShowsBothColumnsAndGrowsWithTheWindow)
{
    Prefs.WindowWidth = 274;
    Prefs.KWWidth = 160;
    TfrmMainNew &w = OpenPanel();
    ASSERT_EQ(w.width(), 274);
    QTreeView *list = w.vtKeywords;
    ASSERT_FALSE(list->isColumnHidden(1));
    // Every cell of both columns in view shows its whole text: the two
    // "linux" rows are told apart by their catalogs.
    const auto everyTextFits = [&](const char *what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(w.pnlKeywords->geometry().right() + 1, w.width());
        EXPECT_EQ(w.pnlKeywords->y(), w.pnlButtons->height());
        for (int row = 0; row < w.KeywordModel->rowCount(); ++row)
            for (int column = 0; column < 2; ++column) {
                const QModelIndex index = w.KeywordModel->index(row, column);
                const QRect cell = list->visualRect(index);
                EXPECT_TRUE(list->viewport()->rect().contains(cell)) << row << "," << column;
                EXPECT_GE(cell.width(), list->sizeHintForIndex(index).width())
                    << qPrintable(index.data().toString());
            }
    };
    everyTextFits("default size");
    const int opened = w.pnlKeywords->width();
    EXPECT_GT(opened, 160);

    // A larger window gives the panel its share of the room.
    w.resize(700, 600);
    QCoreApplication::processEvents();
    EXPECT_GE(w.pnlKeywords->width(), 160 * 700 / 274);
    everyTextFits("larger window");

    // A width the user gives it is the panel's share of the window, stored
    // in pixels as before and brought back by the next window.
    QWidget *panel = w.pnlKeywords;
    const QPoint start = panel->mapTo(w.centralWidget(), QPoint(2, 100));
    QTest::mousePress(panel, Qt::LeftButton, {}, QPoint(2, 100));
    const int step = 600 - panel->width();
    for (int i = 1; i <= step; ++i)
        QTest::mouseMove(panel, panel->mapFrom(w.centralWidget(), start - QPoint(i, 0)));
    QTest::mouseRelease(panel, Qt::LeftButton, {}, panel->mapFrom(w.centralWidget(), start - QPoint(step, 0)));
    ASSERT_EQ(panel->width(), 600);
    bool accept = false;
    w.Exiting = true;
    w.FormClose(accept);
    EXPECT_EQ(Prefs.KWWidth, 600);
    EXPECT_EQ(Prefs.WindowWidth, 700);
    DestroyMainForm();

    TfrmMainNew &again = OpenPanel();
    EXPECT_EQ(again.pnlKeywords->width(), 600);
    again.resize(350, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(again.pnlKeywords->width(), 300);
}

TEST_F(KeywordPanelLayoutTest, PanelOpensWithItsHeadingWhole)
{
    // One catalog's short keywords need less room than the heading: the
    // panel still opens wide enough for it, in a default and a wide window.
    for (const int windowWidth : {274, 700}) {
        SCOPED_TRACE(windowWidth);
        Prefs.WindowWidth = windowWidth;
        Prefs.KWWidth = 160 * windowWidth / 274;
        TfrmMainNew &w = Window();
        w.FillCatalogList();
        w.OpenCatalog(QStringLiteral("Laptop"), QByteArray());
        w.RefreshTree(false);
        w.btnKeywordsClick();
        w.FillKeywordList();
        QCoreApplication::processEvents();
        ASSERT_EQ(w.KeywordPanelMode, 1);
        ASSERT_TRUE(w.vtKeywords->isColumnHidden(1));
        const auto *heading = static_cast<TElidingLabel *>(w.lblKWPInfo);
        EXPECT_EQ(heading->DisplayedText(), heading->text());
        EXPECT_FALSE(heading->geometry().intersects(w.btnPnlKeywordsClose->geometry()));
        DestroyMainForm();
    }
}

TEST_F(KeywordPanelLayoutTest, MatchBarCoversNeitherTheTreeNorItsOwnText)
{
    // Enough bookmarks for the tree to scroll.
    MakeCatalog(QStringLiteral("Many"), false, [](TCatalog &c) {
        for (int i = 0; i < 60; ++i)
            ASSERT_GE(c.AddUrl(QByteArray("Page ") + QByteArray::number(i), "http://page.example/", "",
                               i % 2 ? "odd" : "even", 0),
                      0);
    });
    TfrmMainNew &w = Window();
    w.FillCatalogList();
    w.OpenCatalog(QStringLiteral("Many"), QByteArray());
    w.RefreshTree(false);
    w.FillKeywordList();
    w.btnKeywordsClick();
    w.vtKeywords->selectionModel()->select(w.KeywordModel->index(0, 0),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    w.vtKeywordsClick();
    w.btnPnlKeywordsCloseClick();
    ASSERT_EQ(w.KeywordPanelMode, 2);
    // The count a large catalog gives.
    w.lblFound->setText(QStringLiteral("100000 matches found."));

    for (const int width : {w.minimumWidth(), 274, 700}) {
        SCOPED_TRACE(width);
        w.resize(width, 600);
        QCoreApplication::processEvents();
        const auto placed = [&w](const QWidget *control) {
            return QRect(control->mapTo(&w, QPoint(0, 0)), control->size());
        };
        QScrollBar *bar = w.Tree1->verticalScrollBar();
        ASSERT_TRUE(bar->isVisible());
        EXPECT_FALSE(placed(w.pnlKeywords).intersects(placed(bar)));
        EXPECT_FALSE(placed(w.pnlKeywords).intersects(placed(w.Tree1)));
        EXPECT_FALSE(w.lblFound->geometry().intersects(w.btnPnlKeywordsClose->geometry()));
        EXPECT_GE(w.lblFound->width(), w.lblFound->sizeHint().width());
        EXPECT_TRUE(w.pnlKeywords->rect().contains(w.cbFilter->geometry()));
        EXPECT_TRUE(w.pnlKeywords->rect().contains(w.btnPnlKeywordsClose->geometry()));
    }
    // The full panel opens over the tree again, and closes back to the bar.
    w.btnKeywordsClick();
    EXPECT_EQ(w.pnlKeywords->y(), w.pnlButtons->height());
    EXPECT_EQ(w.Tree1->y(), w.pnlButtons->height());
    w.btnKeywordsClick();
    EXPECT_EQ(w.KeywordPanelMode, 2);
    EXPECT_EQ(w.Tree1->y(), w.pnlKeywords->geometry().bottom() + 1);
}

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
        if (selected) {
            EXPECT_LT(Contrast(background, QColor(0, 120, 215).rgb()), 1.3);
        }
        EXPECT_GE(best, 3.0) << "text stands out from its background by " << best;
    }
}

TEST_F(KeywordPanelLayoutTest, EveryControlKeepsItsUseAtTheSmallestWindow)
{
    Prefs.DetailsOpen = true;
    TfrmMainNew &w = OpenPanel();
    // The user column shown: the widest details row.
    if (!w.UserPasswordVisible)
        w.btnShowUserNameAndPasswordClick();
    // Every mode of the keyword panel, the compact bar last (it takes a row).
    for (const int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        if (mode == 2) {
            w.vtKeywords->selectionModel()->select(w.KeywordModel->index(0, 0),
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            w.vtKeywordsClick();
        }
        // Laid out in a larger window, then the window made as small as it goes.
        w.resize(700, 600);
        QCoreApplication::processEvents();
        w.KeywordPanelMode = uint8_t(mode);
        w.LayoutKeywordPanel();
        w.resize(1, 1);
        QCoreApplication::processEvents();
        ASSERT_EQ(w.size(), w.minimumSize());

        // The catalog chooser shows with a usable width.
        EXPECT_TRUE(w.edtCatalog->isVisible());
        EXPECT_GE(w.edtCatalog->width(), std::max(w.edtCatalog->minimumSizeHint().width(), w.edtCatalog->minimumWidth()));
        // Every visible control has a size and lies inside the window.
        const QRect client = w.rect();
        for (QWidget *control : w.findChildren<QWidget *>()) {
            if (!control->isVisible() || control->window() != &w || control == w.pnlCombo)
                continue;
            SCOPED_TRACE(control->metaObject()->className() + (" " + control->objectName().toStdString()));
            EXPECT_GT(control->width(), 0);
            EXPECT_GT(control->height(), 0);
            const QRect placed(control->mapTo(&w, QPoint(0, 0)), control->size());
            EXPECT_TRUE(client.contains(placed)) << placed.x() << "," << placed.y() << " " << placed.width()
                                                     << "x" << placed.height();
        }
        // The full panel keeps rows of its list in view.
        if (mode == 1) {
            EXPECT_GE(w.vtKeywords->height(), 40);
        }
    }
}
