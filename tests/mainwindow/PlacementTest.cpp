// Where the main window comes back: the place stored at close is the place
// restored at the next start, and a place off every screen comes back onto
// the primary screen.
#include "MainWindowFixture.h"

#include <QScreen>

namespace {

class PlacementTest : public MainWindowTest
{
protected:
    // Starts the window with the stored place, closes it with Exit and
    // returns the place stored then.
    QRect Cycle()
    {
        TfrmMainNew &w = Window();
        QCoreApplication::processEvents();
        w.Exiting = true;
        bool accept = false;
        w.FormClose(accept);
        EXPECT_TRUE(accept);
        DestroyMainForm();
        return {Prefs.WindowLeft, Prefs.WindowTop, Prefs.WindowWidth, Prefs.WindowHeight};
    }
};

} // namespace

TEST_F(PlacementTest, StoredPlaceComesBackUnchanged)
{
    Prefs.WindowLeft = 150;
    Prefs.WindowTop = 130;
    Prefs.WindowWidth = 290;
    Prefs.WindowHeight = 500;
    const QRect first = Cycle();
    EXPECT_EQ(first, QRect(150, 130, 290, 500));
    EXPECT_EQ(Cycle(), first);
    EXPECT_EQ(Cycle(), first);
}

TEST_F(PlacementTest, PlaceOffEveryScreenComesBackOntoThePrimaryScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    struct Case
    {
        QPoint Stored;
        QPoint Expected;
    };
    const Case cases[] = {
        {{-3000, 200}, {qMax(area.left(), 10), 200}}, // and at least 10 from the left edge
        {{200, -2000}, {200, area.top()}},
        {{200, screen.bottom() + 500}, {200, area.bottom() + 1 - 400}},
        // On the screen: left as it is, however odd.
        {{40, -30}, {40, -30}},
        {{screen.right() - 20, 100}, {screen.width() - 300, 100}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.Stored.x() << "," << c.Stored.y());
        Prefs.WindowLeft = c.Stored.x();
        Prefs.WindowTop = c.Stored.y();
        Prefs.WindowWidth = 300;
        Prefs.WindowHeight = 400;
        TfrmMainNew &w = Window(false);
        EXPECT_EQ(w.geometry().topLeft(), c.Expected);
        DestroyMainForm();
    }
}

TEST_F(PlacementTest, StoredSizeLargerThanTheScreensIsCutToThem)
{
    QRect desktop;
    for (const QScreen *screen : QGuiApplication::screens())
        desktop |= screen->availableGeometry();
    Prefs.WindowLeft = 0;
    Prefs.WindowTop = 0;
    Prefs.WindowWidth = 16384;
    Prefs.WindowHeight = 16384;
    TfrmMainNew &w = Window(false);
    EXPECT_LE(w.width(), desktop.width());
    EXPECT_LE(w.height(), desktop.height());
    EXPECT_GT(w.width(), 0);
}
