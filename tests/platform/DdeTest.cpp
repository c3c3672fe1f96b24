/*
 * Tests Dde::Request and Dde::Execute against the separate peer process that TDdePeer starts in a
 * chosen mode, with VELMORA_DDE_DIR set to a fresh temporary folder for each test. The first test
 * checks the item, command and data that reach a working service, its reply, and how ServicePath
 * turns a service name into a path. The second test checks that hanging, garbled, refusing and
 * absent services all give an empty reply or false within the time-out.
 */
#include "Dde.h"

#include "DdePeer.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class DdeTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QTemporaryDir dir;
    // This member is declared after dir, so dir already exists when its path is read here.
    TestSupport::ScopedEnv ddeDir{"VELMORA_DDE_DIR", QFile::encodeName(dir.path())};
};

TEST_F(DdeTest, RequestAndExecuteReachTheService)
{
    // The peer writes each call it receives to this log as "R|item|data" or "E|command|data", one
    // line per call.
    const QString log = dir.filePath(QStringLiteral("log.txt"));
    TDdePeer peer(QStringLiteral("answer"), QStringLiteral("Mozilla Firebird"),
                  QStringLiteral("\"http://example.org/\",\"Example\",\"\""), log);
    EXPECT_EQ(Dde::Request(QStringLiteral("Mozilla Firebird"), QStringLiteral("WWW_GetWindowInfo"),
                           QStringLiteral("0xFFFFFFFF")),
              QByteArray("\"http://example.org/\",\"Example\",\"\""));
    EXPECT_TRUE(Dde::Execute(QStringLiteral("Mozilla Firebird"), QStringLiteral("WWW_OpenURL"),
                             QStringLiteral("\"a b\",,0")));
    EXPECT_EQ(TestSupport::ReadFile(log),
              QByteArray("R|WWW_GetWindowInfo|0xFFFFFFFF\nE|WWW_OpenURL|\"a b\",,0\n"));
    // The service name is its own: another name is another (absent) service.
    EXPECT_EQ(Dde::Request(QStringLiteral("Mozilla"), QStringLiteral("WWW_GetWindowInfo"),
                           QStringLiteral("0xFFFFFFFF")),
              QByteArray());
    // A space in the service name is written as %20 in the path.
    EXPECT_TRUE(Dde::ServicePath(QStringLiteral("Mozilla Firebird")).endsWith(QStringLiteral("-Mozilla%20Firebird")));
    // A name containing "../" must not add a step up in the path.
    EXPECT_FALSE(Dde::ServicePath(QStringLiteral("../x")).contains(QStringLiteral("/../")));
}

TEST_F(DdeTest, FailingServicesGiveNothing)
{
    const struct {
        const char *mode;
        const char *service;
    } cases[] = {{"hang", "Hung"}, {"garbled", "Garbled"}, {"refuse", "Refusing"}};
    std::vector<std::unique_ptr<TDdePeer>> peers;
    // Each peer waits until it prints "ready", so all three services are up before any call is
    // made.
    for (const auto &c : cases)
        peers.push_back(std::make_unique<TDdePeer>(QString::fromLatin1(c.mode), QString::fromLatin1(c.service)));

    // "Missing" has no peer at all.
    for (const char *service : {"Hung", "Garbled", "Refusing", "Missing"}) {
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(Dde::Request(QString::fromLatin1(service), QStringLiteral("WWW_GetWindowInfo"),
                               QStringLiteral("0xFFFFFFFF"), 500),
                  QByteArray())
            << service;
        EXPECT_FALSE(Dde::Execute(QString::fromLatin1(service), QStringLiteral("WWW_Activate"),
                                  QStringLiteral("0,0"), 500))
            << service;
        // A hung service costs the time-out, no more.
        EXPECT_LT(clock.elapsed(), 2500) << service;
    }
}

} // namespace
