// The installed program (the tree the InstallTree test installs into a
// temporary prefix), started as a user starts it: it finds its help pages and
// tips in share/velmora, and its autostart entry names the installed program
// and its icon.
#include "StartupFixture.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

namespace {

// A file of the installed tree, its links resolved as the program sees its
// own path.
QString Installed(const QString &relative)
{
    return QFileInfo(QStringLiteral(VELMORA_INSTALL_PREFIX)).canonicalFilePath() + QLatin1Char('/') + relative;
}

class InstalledProgramTest : public StartupTest
{
};

} // namespace

TEST_F(InstalledProgramTest, InstalledProgramFindsItsHelpAndTipsAndWritesItsAutostartEntry)
{
    ASSERT_TRUE(QFileInfo(QStringLiteral(VELMORA_BINARY)).isExecutable())
        << VELMORA_BINARY << " is missing: the InstallTree test installs it";
    // An autostart entry an earlier run from a build folder left, and the tip
    // of the day on.
    const QString autostart = Dir.filePath(QStringLiteral("autostart/Velmora.desktop"));
    TestSupport::WriteFile(autostart, "[Desktop Entry]\nType=Application\nName=Velmora\n"
                                      "Exec=\"/home/someone/velmora/build/bin/velmora\"\nTerminal=false\n");
    TestSupport::WriteFile(UserFile(), "[Settings]\nTipOfTheDay=1\n");

    const TestSupport::TRecordingOpener opener;
    const QString report = Dir.filePath(QStringLiteral("probe.txt"));
    Env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    Env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VELMORA_HELP_PROBE));
    Env.insert(QStringLiteral("VELMORA_PROBE_REPORT"), report);
    // In a sanitizer build the probe comes before the sanitizer's library.
    const QString asan = Env.value(QStringLiteral("ASAN_OPTIONS"));
    Env.insert(QStringLiteral("ASAN_OPTIONS"),
               asan + (asan.isEmpty() ? "" : ":") + QStringLiteral("verify_asan_link_order=0"));

    QProcess program;
    Start(program);
    const auto lines = [&report] {
        return QString::fromUtf8(TestSupport::ReadFile(report)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    EXPECT_TRUE(TestSupport::WaitFor([&] { return lines().contains(QLatin1String("f1")); }, 40000))
        << lines().join(QLatin1Char('|')).toStdString();
    const QStringList opened = opener.WaitForOpened(1);
    EndSession(program);

    // F1 opened a page of the installed help.
    ASSERT_EQ(opened.size(), 1);
    const QUrl page(opened.first());
    EXPECT_TRUE(page.isLocalFile()) << opened.first().toStdString();
    EXPECT_EQ(QFileInfo(page.toLocalFile()).absolutePath(), Installed(QStringLiteral("share/velmora/help")));
    EXPECT_TRUE(QFileInfo(page.toLocalFile()).isFile()) << page.toLocalFile().toStdString();

    // A tip of the installed tips file, and no message box (a tips file that
    // cannot be opened says so in one).
    const QStringList tips =
        QString::fromUtf8(TestSupport::ReadFile(Installed(QStringLiteral("share/velmora/TipsOfTheDay.txt"))))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(tips.isEmpty());
    const QStringList shown = lines().filter(QRegularExpression(QStringLiteral("^tip ")));
    ASSERT_EQ(shown.size(), 1) << lines().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(tips.contains(shown.first().mid(4))) << shown.first().toStdString();
    for (const QString &line : lines())
        EXPECT_FALSE(line.startsWith(QLatin1String("box "))) << line.toStdString();

    // The autostart entry now starts the installed program with its icon, and
    // is a valid desktop entry.
    const QByteArray entry = TestSupport::ReadFile(autostart);
    EXPECT_TRUE(entry.contains("\nExec=\"" + QFile::encodeName(Installed(QStringLiteral("bin/velmora"))) + "\"\n"))
        << entry.toStdString();
    EXPECT_TRUE(entry.contains("\nIcon=org.tarvik.Velmora\n")) << entry.toStdString();
    EXPECT_TRUE(QFileInfo::exists(Installed(QStringLiteral("share/icons/hicolor/scalable/apps/org.tarvik.Velmora.svg"))));
    const QString validate = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    ASSERT_FALSE(validate.isEmpty()) << "scripts/setup installs desktop-file-utils";
    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(validate, {autostart});
    ASSERT_TRUE(check.waitForFinished(10000));
    const QByteArray said = check.readAll();
    EXPECT_EQ(check.exitCode(), 0) << said.toStdString();
    EXPECT_FALSE(said.contains("error:") || said.contains("warning:")) << said.toStdString();
}
