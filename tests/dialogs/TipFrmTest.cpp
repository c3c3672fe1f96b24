// Tip of the day: starting tip, paging, what closing stores, the file
// errors and the thread that has the dialog shown on the main thread.
#include "GradientPanel.h"
#include "Preferences.h"
#include "TipFrm.h"
#include "WindowHelpers.h"
#include "TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Fixture that points Prefs.AppDir at a temporary folder holding a five-line tips file. It starts
// the tips on, with the last shown tip at 0 and no gradient, and records message boxes instead of
// showing them.
class TipFrmTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Saved = Prefs;
        ASSERT_TRUE(Dir.isValid());
        // TipsFileName() is built from AppDir, so each test reads its own file in Dir.
        Prefs.AppDir = Dir.path();
        Prefs.TipOfTheDay = true;
        Prefs.TipNr = 0;
        Prefs.UseGradient = false;
        MessageBoxTestHook::Reset();
        // With the hook enabled, message boxes are recorded for ShownBoxes() rather than shown
        // modally.
        MessageBoxTestHook::SetEnabled(true);
        WriteTips("tip 0\ntip 1\ntip 2\ntip 3\ntip 4\n");
    }
    void TearDown() override
    {
        MessageBoxTestHook::Reset();
        Prefs = Saved;
    }

    // Truncates and rewrites the tips file. The file closes when it goes out of scope, before any
    // dialog reads it.
    void WriteTips(const QByteArray &content)
    {
        QFile file(Dir.filePath(QStringLiteral("TipsOfTheDay.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    static QString Shown(const TfrmTips &tips) { return tips.memTip->toPlainText(); }

    TPreferences Saved;
    QTemporaryDir Dir;
};

} // namespace

TEST_F(TipFrmTest, FormCarriesItsTexts)
{
    TfrmTips tips;
    EXPECT_EQ(tips.windowTitle(), QStringLiteral("Velmora Tip of the Day"));
    EXPECT_EQ(tips.Label1->text(), QStringLiteral("Did you know ..."));
    EXPECT_TRUE(tips.Label1->font().bold());
    EXPECT_EQ(tips.cbShowTips->text(), QStringLiteral("Show tips at startup"));
    EXPECT_EQ(tips.btnClose->text(), QStringLiteral("Close Tip"));
    EXPECT_EQ(tips.btnNext->text(), QStringLiteral("&Next Tip"));
    EXPECT_EQ(tips.btnPrev->text(), QStringLiteral("&Previous Tip"));
    EXPECT_TRUE(tips.btnClose->isDefault());
    EXPECT_TRUE(tips.memTip->isReadOnly());
    // The tips file name is AppDir followed by "/TipsOfTheDay.txt".
    EXPECT_EQ(TfrmTips::TipsFileName(), Dir.path() + QStringLiteral("/TipsOfTheDay.txt"));
}

TEST_F(TipFrmTest, OpensOnTheTipAfterTheOneShownLast)
{
    // TipNr is the tip shown last, and the dialog opens on the next one with wrapping. For
    // example, 4 with five tips wraps to 0, 2 opens on 3, -1 and 0 open on 0 and 1, and 5, 40 or
    // -7 fall outside the file and open on 0.
    const struct
    {
        int32_t TipNr;
        int32_t Index;
    } cases[] = {{4, 0}, {2, 3}, {-1, 0}, {0, 1},
                 // Beyond a tips file that has become shorter: the first tip.
                 {5, 0}, {40, 0}, {-7, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.TipNr);
        Prefs.TipNr = c.TipNr;
        TfrmTips tips;
        EXPECT_EQ(tips.TipIndex, c.Index);
        EXPECT_EQ(Shown(tips), QStringLiteral("tip %1").arg(c.Index));
        EXPECT_TRUE(tips.cbShowTips->isChecked());
    }
}

TEST_F(TipFrmTest, NextAndPreviousWrapAround)
{
    Prefs.TipNr = 3; // opens on tip 4, the last
    TfrmTips tips;
    // Next from the last tip wraps to index 0, and Previous from 0 wraps back to 4.
    QTest::mouseClick(tips.btnNext, Qt::LeftButton);
    EXPECT_EQ(tips.TipIndex, 0);
    EXPECT_EQ(Shown(tips), QStringLiteral("tip 0"));
    QTest::mouseClick(tips.btnPrev, Qt::LeftButton);
    EXPECT_EQ(tips.TipIndex, 4);
    EXPECT_EQ(Shown(tips), QStringLiteral("tip 4"));
    QTest::mouseClick(tips.btnPrev, Qt::LeftButton);
    EXPECT_EQ(Shown(tips), QStringLiteral("tip 3"));
}

TEST_F(TipFrmTest, ClosingStoresTheTipShownAndTheCheckBox)
{
    // Opens on tip 1, so two Next clicks reach tip 3.
    Prefs.TipNr = 0;
    {
        auto tips = std::make_unique<TfrmTips>();
        QTimer::singleShot(0, tips.get(), [&] {
            QTest::mouseClick(tips->btnNext, Qt::LeftButton); // tip 2
            QTest::mouseClick(tips->btnNext, Qt::LeftButton); // tip 3
            QTest::mouseClick(tips->btnClose, Qt::LeftButton);
        });
        // Closing the tip returns Rejected but still stores its state.
        EXPECT_EQ(tips->exec(), QDialog::Rejected);
    }
    // The stored TipNr is the index shown at close, so the next dialog opens one further on.
    EXPECT_EQ(Prefs.TipNr, 3);
    EXPECT_TRUE(Prefs.TipOfTheDay);
    {
        TfrmTips next;
        EXPECT_EQ(Shown(next), QStringLiteral("tip 4"));
        // Unchecking the box switches the tips off, and Escape stores it just as Close does.
        QTest::mouseClick(next.cbShowTips, Qt::LeftButton);
        QTimer::singleShot(0, &next, [&] { QTest::keyClick(&next, Qt::Key_Escape); });
        EXPECT_EQ(next.exec(), QDialog::Rejected);
    }
    EXPECT_FALSE(Prefs.TipOfTheDay);
    EXPECT_EQ(Prefs.TipNr, 4);
}

TEST_F(TipFrmTest, LinesAreTipsEmptyOnesIncluded)
{
    // The file mixes CRLF, a bare CR and LF line ends. The empty line between them counts as a
    // tip, but the final line break adds no empty entry, so four tips result.
    WriteTips("first\r\n\r\nthird\rfourth\n");
    Prefs.TipNr = -1;
    TfrmTips tips;
    EXPECT_EQ(tips.Tips, (QStringList{"first", "", "third", "fourth"}));
    EXPECT_EQ(Shown(tips), QStringLiteral("first"));
    QTest::mouseClick(tips.btnNext, Qt::LeftButton);
    EXPECT_EQ(Shown(tips), QString());
    QTest::mouseClick(tips.btnNext, Qt::LeftButton);
    EXPECT_EQ(Shown(tips), QStringLiteral("third"));
}

TEST_F(TipFrmTest, EmptyFileShowsNoTip)
{
    // With no tips, paging in either direction shows nothing and raises no message.
    WriteTips("");
    TfrmTips tips;
    EXPECT_TRUE(tips.Tips.isEmpty());
    QTest::mouseClick(tips.btnNext, Qt::LeftButton);
    QTest::mouseClick(tips.btnPrev, Qt::LeftButton);
    QTest::mouseClick(tips.btnPrev, Qt::LeftButton);
    EXPECT_TRUE(Shown(tips).isEmpty());
    EXPECT_TRUE(MessageBoxTestHook::ShownBoxes().isEmpty());
}

TEST_F(TipFrmTest, MissingFileIsReportedAndSwitchesTheTipsOff)
{
    // Removing the file makes opening it fail.
    QFile::remove(TfrmTips::TipsFileName());
    Prefs.TipNr = 2;
    {
        TfrmTips tips;
        EXPECT_TRUE(Shown(tips).isEmpty());
        EXPECT_FALSE(tips.cbShowTips->isChecked());
        EXPECT_EQ(tips.TipIndex, 0);
    }
    const QList<MessageBoxTestHook::Shown> shown = MessageBoxTestHook::ShownBoxes();
    ASSERT_EQ(shown.size(), 1);
    // The error names the file it could not open, and it is shown once.
    EXPECT_EQ(shown.at(0).Text, QStringLiteral("Cannot open file ") + TfrmTips::TipsFileName());
    EXPECT_EQ(shown.at(0).Kind, mkError);
    // The failure also turns the tips off and resets TipNr to 0.
    EXPECT_FALSE(Prefs.TipOfTheDay);
    EXPECT_EQ(Prefs.TipNr, 0);
}

TEST_F(TipFrmTest, GradientFollowsTheSetting)
{
    Prefs.UseGradient = true;
    {
        TfrmTips tips;
        tips.show();
        EXPECT_TRUE(tips.gradMain->isVisible());
    }
    Prefs.UseGradient = false;
    TfrmTips tips;
    tips.show();
    EXPECT_FALSE(tips.gradMain->isVisible());
}

TEST_F(TipFrmTest, ThreadHasTheDialogShownOnTheMainThread)
{
    // TipNr 1 makes the dialog open on tip 2. After Next and Close, 3 is expected to be stored.
    Prefs.TipNr = 1;
    bool shownOnMainThread = false;
    QString tipShown;
    // The dialog is created by the thread, not by the test, so a 5 ms timer on the main thread
    // searches the top-level widgets for it and closes it once it is visible.
    QTimer closer;
    closer.setInterval(5);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *tips = qobject_cast<TfrmTips *>(widget);
            if (tips && tips->isVisible()) {
                shownOnMainThread = tips->thread() == QApplication::instance()->thread();
                tipShown = Shown(*tips);
                QTest::mouseClick(tips->btnNext, Qt::LeftButton);
                QTest::mouseClick(tips->btnClose, Qt::LeftButton);
            }
        }
    });
    closer.start();

    // QPointer turns null once the thread object is deleted, which is how the loop sees it end.
    QPointer<TTipFormThread> thread = TTipFormThread::Start();
    const QDeadlineTimer deadline(10000);
    // Events keep flowing so that the closer timer and the cross-thread showing can run, until the
    // thread is gone and a tip was seen, or 10 seconds pass.
    while ((thread || tipShown.isEmpty()) && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    closer.stop();

    EXPECT_TRUE(thread.isNull()) << "the thread deletes itself when it ends";
    EXPECT_TRUE(shownOnMainThread);
    EXPECT_EQ(tipShown, QStringLiteral("tip 2"));
    EXPECT_EQ(Prefs.TipNr, 3);
    // No tips dialog may remain among the top-level widgets once the thread has finished.
    for (QWidget *widget : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<TfrmTips *>(widget), nullptr) << "the dialog is freed after closing";
}

// The tips file in the source tree must be copied byte for byte beside the built program. Every
// line must hold text, and the file must end with a line break.
TEST(TipsFileTest, ShippedTipsLieBesideTheProgram)
{
    QFile source(QStringLiteral(VELMORA_SOURCE_DIR "/resources/TipsOfTheDay.txt"));
    QFile copy(QCoreApplication::applicationDirPath() + QStringLiteral("/TipsOfTheDay.txt"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << "the build copies the tips beside the program";
    const QByteArray content = source.readAll();
    EXPECT_EQ(copy.readAll(), content);
    // Splitting on '\n' leaves an empty last element when the file ends with a line break, which
    // the next check relies on.
    const QList<QByteArray> lines = content.split('\n');
    EXPECT_GE(lines.size(), 10);
    EXPECT_TRUE(lines.last().isEmpty()) << "the file ends with a line break";
    // The last element is skipped because it is the empty piece after the final line break.
    for (int i = 0; i + 1 < lines.size(); ++i)
        EXPECT_FALSE(lines.at(i).trimmed().isEmpty()) << "line " << i;
}

// The tip stands in the middle of the screen, not of the window that is
// active when it opens (the main window, small and in a corner here), with
// a parent as without one.
TEST_F(TipFrmTest, TheTipIsCentredOnTheScreen)
{
    QWidget main;
    const QRect screen = main.screen()->availableGeometry();
    // The owner is small and sits in the top-left corner of the available area, so centring on it
    // would differ clearly from centring on the screen.
    main.setGeometry(screen.x() + 10, screen.y() + 10, 200, 150);
    main.show();
    main.activateWindow();
    // Waits until the owner is really the active window, since centring on the active window is
    // the case being ruled out.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return QApplication::activeWindow() == &main; }, 5000));
    for (QWidget *parent : {static_cast<QWidget *>(nullptr), &main}) {
        SCOPED_TRACE(parent ? "with a parent" : "without a parent");
        TfrmTips tips(parent);
        tips.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tips, 5000));
        // The frame geometry includes the window decorations, and a 2-pixel tolerance allows for
        // integer rounding of the centre.
        const QPoint offset = tips.frameGeometry().center() - screen.center();
        EXPECT_LE(offset.manhattanLength(), 2)
            << "tip at " << tips.frameGeometry().x() << "," << tips.frameGeometry().y() << " on a screen of "
            << screen.width() << "x" << screen.height();
    }
}
