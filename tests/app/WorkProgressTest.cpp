// The progress of long work: when its dialog shows, what Escape and the
// close button do to work that can be cancelled and to work that cannot,
// and that the program knows work is running.
#include "WorkProgress.h"

#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

class WorkProgressTest : public ::testing::Test
{
protected:
    void SetUp() override { Window.show(); }
    void TearDown() override { TWorkProgress::ShowAfterMs = 500; }

    QProgressDialog *Shown() const
    {
        for (QProgressDialog *dialog : Window.findChildren<QProgressDialog *>()) {
            if (dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }
    // Steps until the events were handled once more (at most every 50 ms).
    bool StepAfterAWhile(TWorkProgress &work)
    {
        QTest::qWait(60);
        return work.Step(1, 10);
    }

    QWidget Window;
};

} // namespace

TEST_F(WorkProgressTest, TheDialogShowsOnlyAfterHalfASecond)
{
    EXPECT_FALSE(TWorkProgress::Running());
    {
        TWorkProgress work(&Window, QStringLiteral("Working..."), true);
        EXPECT_TRUE(TWorkProgress::Running());
        EXPECT_TRUE(work.Step(1, 10));
        EXPECT_EQ(Shown(), nullptr);
        QTest::qWait(520);
        EXPECT_TRUE(work.Step(5, 10));
        QProgressDialog *dialog = Shown();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        EXPECT_EQ(dialog->labelText(), QStringLiteral("Working..."));
        EXPECT_EQ(dialog->value() * 2, dialog->maximum());
        // Of an unknown total, a busy bar.
        QTest::qWait(60);
        work.Step(7, 0, QStringLiteral("7 so far"));
        EXPECT_EQ(dialog->maximum(), 0);
        EXPECT_EQ(dialog->labelText(), QStringLiteral("7 so far"));
        EXPECT_TRUE(work.Shown());
        // The window the work belongs to stays open meanwhile.
        EXPECT_FALSE(Window.close());
        EXPECT_TRUE(Window.isVisible());
    }
    EXPECT_FALSE(TWorkProgress::Running());
    EXPECT_EQ(Shown(), nullptr);
    EXPECT_TRUE(Window.close());
}

// Escape or the close button cancels work that can be cancelled; other
// work goes on. The dialog comes back at the next step (work winding down
// after a cancel still shows).
TEST_F(WorkProgressTest, EscapeAndCloseCancelOnlyWhatCanBeCancelled)
{
    TWorkProgress::ShowAfterMs = 0;
    for (const bool cancellable : {true, false}) {
        for (const bool escape : {true, false}) {
            SCOPED_TRACE(std::string(cancellable ? "cancellable" : "not cancellable") + (escape ? ", Escape" : ", close"));
            TWorkProgress work(&Window, QStringLiteral("Working..."), cancellable);
            ASSERT_TRUE(work.Step(0, 10));
            QProgressDialog *dialog = Shown();
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->findChildren<QPushButton *>().isEmpty(), !cancellable);
            if (escape)
                QTest::keyClick(dialog, Qt::Key_Escape);
            else
                dialog->close();
            EXPECT_EQ(StepAfterAWhile(work), !cancellable);
            EXPECT_EQ(work.Cancelled(), cancellable);
            EXPECT_NE(Shown(), nullptr);
        }
    }
}
