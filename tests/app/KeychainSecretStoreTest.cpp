#include "app/KeychainSecretStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// With no secret service to talk to, the store reports itself unavailable in
// bounded time and every call fails without blocking; nothing is written
// anywhere else. The session bus points at a socket that does not exist, so
// the test never reaches a real keyring.
TEST(KeychainSecretStore, NoServiceMeansUnavailable)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const bool hadBus = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray oldBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(dir.path()) + "/no-bus");

    QElapsedTimer timer;
    timer.start();
    KeychainSecretStore store(QStringLiteral("Velmora test"), 2000, 2000);
    EXPECT_FALSE(store.available());
    QByteArray secret = "unchanged";
    EXPECT_EQ(store.read(QStringLiteral("KeywordInit"), secret), SecretStore::ReadResult::Failed);
    EXPECT_EQ(secret, QByteArray("unchanged"));
    EXPECT_FALSE(store.write(QStringLiteral("KeywordInit"), "secret"));
    EXPECT_FALSE(store.remove(QStringLiteral("KeywordInit")));
    // One probe at most; the calls after it fail at once.
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_TRUE(QDir(dir.path()).isEmpty());

    if (hadBus)
        qputenv("DBUS_SESSION_BUS_ADDRESS", oldBus);
    else
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}
