// The real program as a process with its own settings roots, runtime
// folder and instance suffix: the fixture of the tests that start it.
#pragma once

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

class StartupTest : public ::testing::Test
{
protected:
    StartupTest()
    {
        Env = QProcessEnvironment::systemEnvironment();
        Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        Env.insert(QStringLiteral("VELMORA_USER_CONFIG"), UserFile());
        Env.insert(QStringLiteral("VELMORA_MACHINE_CONFIG"), Dir.filePath(QStringLiteral("machine/Velmora.conf")));
        Env.insert(QStringLiteral("VELMORA_AUTOSTART_DIR"), Dir.filePath(QStringLiteral("autostart")));
        Env.insert(QStringLiteral("VELMORA_SHARED_ROOT"), Dir.filePath(QStringLiteral("shared")));
        Env.insert(QStringLiteral("XDG_DATA_HOME"), Dir.filePath(QStringLiteral("data")));
        Env.insert(QStringLiteral("XDG_CONFIG_HOME"), Dir.filePath(QStringLiteral("config")));
        Env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Dir.filePath(QStringLiteral("runtime")));
        Env.insert(QStringLiteral("VELMORA_INSTANCE_SUFFIX"), QFileInfo(Dir.path()).fileName());
        Env.remove(QStringLiteral("VELMORA_TEST_MESSAGE_BOXES"));
        QDir().mkpath(Dir.filePath(QStringLiteral("runtime")));
        QFile::setPermissions(Dir.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString UserFile() const { return Dir.filePath(QStringLiteral("user/Velmora.conf")); }

    // Starts the program and waits until it runs its message loop (its
    // instance channel or window exists); a fixed pause is enough here.
    void Start(QProcess &process, const QStringList &arguments = {}) const
    {
        process.setProcessEnvironment(Env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(VELMORA_BINARY), arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    // Waits until a running instance has set up its single-instance channel
    // in the runtime folder, so that a second start finds it.
    void WaitForInstanceChannel() const { WaitForChannelIn(Dir.filePath(QStringLiteral("runtime"))); }
    void WaitForChannelIn(const QString &folder) const
    {
        const QString channel = folder + QStringLiteral("/GibojinUzw!-%1%2")
                                             .arg(geteuid())
                                             .arg(Env.value(QStringLiteral("VELMORA_INSTANCE_SUFFIX")));
        for (int i = 0; i < 150 && !QFileInfo::exists(channel); ++i)
            QThread::msleep(100);
        ASSERT_TRUE(QFileInfo::exists(channel)) << qPrintable(channel);
    }

    // Ends the program as the end of the session does and waits for it.
    static void EndSession(QProcess &process)
    {
        QThread::msleep(1500);
        ASSERT_EQ(process.state(), QProcess::Running) << "the program ended on its own";
        ::kill(pid_t(process.processId()), SIGTERM);
        ASSERT_TRUE(process.waitForFinished(15000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
    }

    QVariant Stored(const QString &name) const
    {
        QSettings raw(UserFile(), QSettings::IniFormat);
        return raw.value(QStringLiteral("Settings/") + name);
    }

    // Writes the sample catalogs; the first becomes the start catalog.
    void MakeSampleCatalogs() const
    {
        QProcess tool;
        tool.setProcessEnvironment(Env);
        tool.start(QStringLiteral(VELMORA_SAMPLE_TOOL), QStringList());
        ASSERT_TRUE(tool.waitForFinished(30000));
        ASSERT_EQ(tool.exitCode(), 0);
    }

    // One line of a probe, without its line end; empty when it said
    // nothing for ten seconds.
    static QString ReadLine(QProcess &probe)
    {
        while (!probe.canReadLine())
            if (!probe.waitForReadyRead(10000))
                return QString();
        QString line = QString::fromUtf8(probe.readLine());
        if (line.endsWith(QLatin1Char('\n')))
            line.chop(1);
        return line;
    }

    QString RuntimeFolder() const { return Dir.filePath(QStringLiteral("runtime")); }
    QString PrivateFolder() const { return Dir.filePath(QStringLiteral("data/Velmora Private/")); }

    QTemporaryDir Dir;
    QProcessEnvironment Env;
};

