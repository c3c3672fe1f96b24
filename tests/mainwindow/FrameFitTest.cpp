// The main window at every width it can be given: the layout settles in one
// pass (no control shown or hidden from inside its own resize), and the
// texts of the toolbar and the details panel fit or end in "…".
#include "ElidingControls.h"
#include "MainWindowFixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

// Ends the test program with a message when the main thread does not come
// back within the time given: a layout that keeps re-triggering itself
// would otherwise hang the test.
class TWatchdog
{
public:
    explicit TWatchdog(std::chrono::seconds limit)
        : m_thread([this, limit] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (!m_done.wait_for(lock, limit, [this] { return m_finished; })) {
                  std::fprintf(stderr, "The window's layout did not settle at width %d\n", Width.load());
                  std::_Exit(2);
              }
          })
    {
    }
    ~TWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

    std::atomic<int> Width{0};

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

// Counts the layout work that reaches the window's widgets.
class TLayoutEvents : public QObject
{
public:
    int Count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::LayoutRequest:
        case QEvent::Resize:
        case QEvent::Move:
        case QEvent::Show:
        case QEvent::Hide:
            if (watched->isWidgetType() && frmMainNew &&
                (watched == frmMainNew || frmMainNew->isAncestorOf(static_cast<QWidget *>(watched))))
                ++Count;
            break;
        default:
            break;
        }
        return false;
    }
};

class FrameFitTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        Prefs.DetailsOpen = true;
        MakeCatalog(QStringLiteral("Velmora Favorites"), false, [](TCatalog &c) {
            c.AddUrl("Plain", "http://plain.example/", "A long description that wraps over several lines of the "
                     "remarks box when the window is narrow", "one, two", 0);
            c.AddUrl("Other", "http://other.example/", "", "", 0);
        });
        TfrmMainNew &w = Window();
        w.OpenCatalog(QStringLiteral("Velmora Favorites"), QByteArray());
        w.RefreshTree(false);
        Root = Model().Root(0);
    }

    TBookmarkNode *Node(const char *caption) { return Child(Root, QString::fromLatin1(caption)); }

    TBookmarkNode *Root = nullptr;
};

} // namespace

TEST_F(FrameFitTest, LayoutSettlesAtEveryWidth)
{
    TfrmMainNew &w = *frmMainNew;
    // The user row shown by the user for an entry without user name, then
    // another entry selected, as a user gets there.
    Select({Node("Other")});
    w.btnShowUserNameAndPasswordClick();
    Select({Node("Plain")});
    ASSERT_TRUE(w.UserPasswordVisible);

    TLayoutEvents events;
    qApp->installEventFilter(&events);
    TWatchdog watchdog(std::chrono::seconds(60));
    for (const bool userRow : {true, false}) {
        if (w.UserPasswordVisible != userRow)
            w.btnShowUserNameAndPasswordClick();
        for (const bool keywordPanel : {false, true}) {
            w.pnlKeywords->setVisible(keywordPanel);
            for (int width = 100; width <= 600; ++width) {
                SCOPED_TRACE(testing::Message() << "width " << width << (userRow ? ", user row" : "")
                                                << (keywordPanel ? ", keyword panel" : ""));
                watchdog.Width = width;
                w.resize(width, 480);
                // The layout settles within a few turns of the event loop:
                // then a turn finds no layout work left.
                int turns = 0;
                do {
                    events.Count = 0;
                    QCoreApplication::processEvents();
                } while (events.Count > 0 && ++turns < 5);
                ASSERT_EQ(events.Count, 0);
                ASSERT_EQ(w.UserPasswordVisible, userRow);
                ASSERT_EQ(w.edtUsername->isVisible(), userRow);
            }
        }
    }
    qApp->removeEventFilter(&events);
}

TEST_F(FrameFitTest, CatalogNameAndRatingFitOrEndInAnEllipsis)
{
    TfrmMainNew &w = *frmMainNew;
    Select({Node("Other")});
    w.btnShowUserNameAndPasswordClick();
    ASSERT_TRUE(w.UserPasswordVisible);
    auto *catalog = dynamic_cast<TElidingLineEdit *>(w.edtCatalog);
    auto *rating = dynamic_cast<TElidingComboBox *>(w.cbRating);
    ASSERT_NE(catalog, nullptr);
    ASSERT_NE(rating, nullptr);
    ASSERT_EQ(catalog->text(), QStringLiteral("Velmora Favorites"));
    ASSERT_EQ(rating->currentText(), QStringLiteral("0 - Not Rated"));

    // What is drawn is the whole text when it fits, else its start and "…",
    // within the room the control has.
    const auto fits = [](const QString &whole, const QString &shown, const QRect &room, const QFontMetrics &metrics) {
        if (shown.isEmpty())
            return metrics.horizontalAdvance(whole) > room.width();
        // (a pixel for the rounding of the ellipsis glyph's width)
        if (metrics.horizontalAdvance(shown) > room.width() + 1)
            return false;
        if (shown == whole)
            return true;
        return shown.endsWith(QChar(0x2026)) && whole.startsWith(shown.chopped(1));
    };
    for (int width = 100; width <= 600; ++width) {
        SCOPED_TRACE(width);
        w.resize(width, 480);
        QCoreApplication::processEvents();
        EXPECT_TRUE(fits(catalog->text(), catalog->DisplayedText(), catalog->TextRect(), catalog->fontMetrics()))
            << catalog->DisplayedText().toStdString();
        // Nothing of the name is under the drop button inside the edit.
        if (!catalog->DisplayedText().isEmpty()) {
            EXPECT_LE(catalog->x() + catalog->TextRect().right(), w.btnCombo->x());
        }
        EXPECT_TRUE(fits(rating->currentText(), rating->DisplayedText(), rating->TextRect(), rating->fontMetrics()))
            << rating->DisplayedText().toStdString();
    }
    // At the default width the whole texts show.
    w.resize(274, 480);
    QCoreApplication::processEvents();
    EXPECT_EQ(catalog->DisplayedText(), catalog->text());
}
