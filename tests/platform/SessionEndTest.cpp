/*
 * SessionEnd must turn a raised SIGTERM and then SIGHUP into two Ending emissions, in that order,
 * each carrying its signal number and delivered through the event loop the spy waits in.
 */
#include "SessionEnd.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <csignal>

TEST(SessionEnd, TermAndHangUpArriveOnTheMainThread)
{
    SessionEnd ending;
    ASSERT_TRUE(ending.Installed());
    QSignalSpy spy(&ending, &SessionEnd::Ending);
    ::raise(SIGTERM); // would end the test program without the handler
    ::raise(SIGHUP);
    ASSERT_TRUE(spy.wait(2000) || spy.count() > 0);
    if (spy.count() < 2)
        spy.wait(500);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toInt(), SIGTERM);
    EXPECT_EQ(spy.at(1).at(0).toInt(), SIGHUP);
}
