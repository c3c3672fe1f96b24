// Shared pieces of the tests that kill the real program (through the
// folder_move_probe helper and the kill_at_file_op library) at each file
// operation and start it again.
#pragma once

#include "TestSupport.h"

#include <QDirIterator>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using TFiles = QMap<QString, QByteArray>;

// Every file below a folder, by path relative to it.
inline TFiles FilesBelow(const QString &folder)
{
    TFiles files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), TestSupport::ReadFile(path));
    }
    return files;
}

inline void PutFiles(const QString &folder, const TFiles &files)
{
    QDir(folder).removeRecursively();
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString path = folder + QLatin1Char('/') + it.key();
        QDir().mkpath(QFileInfo(path).absolutePath());
        TestSupport::WriteFile(path, it.value());
    }
}

// env with the kill library preloaded, watching the folders roots names
// (separated by ':').
inline QProcessEnvironment WithKillLibrary(QProcessEnvironment env, const QString &roots)
{
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VELMORA_KILL_LIBRARY));
    env.insert(QStringLiteral("VELMORA_KILL_ROOT"), roots);
    // In a sanitizer build the library comes before the sanitizer's.
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               asan + (asan.isEmpty() ? "" : ":") + QStringLiteral("verify_asan_link_order=0"));
    return env;
}

// env with the kill library recording below roots into logs/record, the
// files the run removes kept in logs/keep (made anew).
inline QProcessEnvironment RecordingInto(const QProcessEnvironment &env, const QString &roots, const QString &logs)
{
    QDir(logs + QStringLiteral("/keep")).removeRecursively();
    QDir().mkpath(logs + QStringLiteral("/keep"));
    QProcessEnvironment recording = WithKillLibrary(env, roots);
    recording.insert(QStringLiteral("VELMORA_RECORD_LOG"), logs + QStringLiteral("/record"));
    recording.insert(QStringLiteral("VELMORA_RECORD_KEEP"), logs + QStringLiteral("/keep"));
    return recording;
}

// The program's own settings roots and folders below one temporary folder.
class KillFixture : public ::testing::Test
{
protected:
    KillFixture()
    {
        Env = QProcessEnvironment::systemEnvironment();
        Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        Env.insert(QStringLiteral("VELMORA_USER_CONFIG"), Path("user/Velmora.conf"));
        Env.insert(QStringLiteral("VELMORA_MACHINE_CONFIG"), Path("machine/Velmora.conf"));
        Env.insert(QStringLiteral("VELMORA_AUTOSTART_DIR"), Path("autostart"));
        Env.insert(QStringLiteral("VELMORA_SHARED_ROOT"), Path("shared"));
        Env.insert(QStringLiteral("XDG_DATA_HOME"), Path("data"));
        Env.insert(QStringLiteral("XDG_CONFIG_HOME"), Path("config"));
        Env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Path("runtime"));
        Env.insert(QStringLiteral("VELMORA_INSTANCE_SUFFIX"), QFileInfo(Dir.path()).fileName());
        Env.remove(QStringLiteral("VELMORA_TEST_MESSAGE_BOXES"));
        Env.remove(QStringLiteral("LD_PRELOAD"));
        QDir().mkpath(Path("runtime"));
        QFile::setPermissions(Path("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        TestSupport::WriteFile(Path("user/Velmora.conf"), "[Settings]\nTipOfTheDay=0\nStartCatalogId=0\n");
    }

    QString Path(const QString &relative) const { return Dir.filePath(relative); }
    QString OldFolder() const { return Path("data/Velmora Private/"); }

    // Runs the probe; false when it did not end on its own (it was killed).
    bool Probe(const QStringList &arguments, const QProcessEnvironment &env, QByteArray *output = nullptr) const
    {
        QProcess probe;
        probe.setProcessEnvironment(env);
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.start(QStringLiteral(VELMORA_FOLDER_MOVE_PROBE), arguments);
        EXPECT_TRUE(probe.waitForFinished(60000));
        if (output)
            *output = probe.readAllStandardOutput();
        if (probe.exitStatus() != QProcess::NormalExit)
            return false;
        EXPECT_EQ(probe.exitCode(), 0) << arguments.join(' ').toStdString();
        return true;
    }

    // The environment that kills the program at operation `at` below roots.
    QProcessEnvironment Killing(const QString &roots, int at) const
    {
        QProcessEnvironment killing = WithKillLibrary(Env, roots);
        killing.insert(QStringLiteral("VELMORA_KILL_AT"), QString::number(at));
        return killing;
    }

    QTemporaryDir Dir;
    QProcessEnvironment Env;
};
