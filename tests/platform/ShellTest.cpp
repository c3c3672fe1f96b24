#include "Shell.h"

#include "FileAccessSupport.h"
#include "TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Stand-in programs that record their arguments, one line per argument,
// then a line "--" per call; xdg-open among them, found first on PATH.
class ShellTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        bin = dir.filePath(QStringLiteral("bin"));
        record = dir.filePath(QStringLiteral("record.txt"));
        Script(bin + QStringLiteral("/xdg-open"), "xdg-open");
        Script(bin + QStringLiteral("/tool"), "tool");
        Script(dir.filePath(QStringLiteral("My Programs/edit.exe")), "edit");
        Script(dir.filePath(QStringLiteral("My Programs/viewer")), "viewer");
        TestSupport::WriteFile(dir.filePath(QStringLiteral("notes.txt")), "notes");
    }

    void Script(const QString &path, const QByteArray &name) const
    {
        TestSupport::WriteFile(path, "#!/bin/sh\n{ echo '" + name + "'; for a in \"$@\"; do echo \"$a\"; done; echo --; } >> '" +
                                         QFile::encodeName(record) + "'\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Waits for the record of one call.
    void Recorded(const QByteArray &expected) const
    {
        TestSupport::WaitFor([&] { return TestSupport::ReadFile(record) == expected; });
        EXPECT_EQ(TestSupport::ReadFile(record), expected);
    }

    QTemporaryDir dir;
    QString bin;
    QString record;
    TestSupport::ScopedEnv path{"PATH", QByteArray()};
};

TEST_F(ShellTest, OpensEachKindOfTargetWithOneArgumentPerItem)
{
    TestSupport::ScopedEnv searchPath("PATH", QFile::encodeName(bin) + ":/usr/bin:/bin");
    const QString notes = dir.filePath(QStringLiteral("notes.txt"));
    const QString readMe = dir.filePath(QStringLiteral("My Documents/read me.txt"));
    TestSupport::WriteFile(readMe, "read me");
    const QString edit = dir.filePath(QStringLiteral("My Programs/edit.exe"));
    const QString viewer = dir.filePath(QStringLiteral("My Programs/viewer"));
    const struct {
        QString entry;
        QByteArray expected;
    } cases[] = {
        // Web addresses go to the desktop whole: blanks, quotes and ".exe"
        // in them cut nothing.
        {QStringLiteral("http://example.org/a?b=1&c=$(id)"), "xdg-open\nhttp://example.org/a?b=1&c=$(id)\n--\n"},
        {QStringLiteral("https://www.exeter.gov.uk/news"), "xdg-open\nhttps://www.exeter.gov.uk/news\n--\n"},
        {QStringLiteral("https://dl.example.com/setup.exe?lang=en&ref=home"),
         "xdg-open\nhttps://dl.example.com/setup.exe?lang=en&ref=home\n--\n"},
        {QStringLiteral(" http://dl.example.com/get.EXE /S \"two words\" "),
         "xdg-open\nhttp://dl.example.com/get.EXE /S \"two words\"\n--\n"},
        {QStringLiteral("mailto:a@example.org?subject=a b"), "xdg-open\nmailto:a@example.org?subject=a b\n--\n"},
        {QStringLiteral("www.example.org/setup.exe -x"), "xdg-open\nhttp://www.example.org/setup.exe -x\n--\n"},
        // A document and a folder: the desktop opens them, blanks in the
        // path or not, quoted or not.
        {notes, "xdg-open\n" + notes.toUtf8() + "\n--\n"},
        {dir.path(), "xdg-open\n" + dir.path().toUtf8() + "\n--\n"},
        {readMe, "xdg-open\n" + readMe.toUtf8() + "\n--\n"},
        {QLatin1Char('"') + readMe + QLatin1Char('"'), "xdg-open\n" + readMe.toUtf8() + "\n--\n"},
        // Program files get their parameters as arguments, quotes grouping:
        // cut after the first ".exe", after the quoted path, or at the first
        // blank after a program file's path.
        {edit + QLatin1Char(' ') + notes + QStringLiteral(" \"two words\" ;rm"),
         "edit\n" + notes.toUtf8() + "\ntwo words\n;rm\n--\n"},
        {QLatin1Char('"') + edit + QStringLiteral("\"-x \"a b\""), "edit\n-x\na b\n--\n"},
        {bin + QStringLiteral("/tool --flag \"x y\""), "tool\n--flag\nx y\n--\n"},
        {QLatin1Char('"') + viewer + QStringLiteral("\"  \"") + readMe + QLatin1Char('"'),
         "viewer\n" + readMe.toUtf8() + "\n--\n"},
        {bin + QStringLiteral("/tool"), "tool\n--\n"},
    };
    for (const auto &c : cases) {
        QFile::remove(record);
        EXPECT_TRUE(Shell::Open(c.entry)) << c.entry.toStdString();
        Recorded(c.expected);
    }
}

// Only a program file named by its path takes parameters: a program name
// is not looked up, so a command line of one starts nothing.
TEST_F(ShellTest, RefusesWhatCannotBeOpened)
{
    TestSupport::ScopedEnv searchPath("PATH", QFile::encodeName(bin) + ":/usr/bin:/bin");
    const QString ran = dir.filePath(QStringLiteral("ran"));
    const QString notes = dir.filePath(QStringLiteral("notes.txt"));
    for (const QString &entry :
         {QString(), QStringLiteral("   "), QStringLiteral("-dangerous"), QStringLiteral("--help http://x"),
          dir.filePath(QStringLiteral("missing.txt")), QStringLiteral("C:\\Tools\\edit.exe"),
          QStringLiteral("no-such-program"), QStringLiteral("no-such-program with parameters"),
          QStringLiteral("tool"), QStringLiteral("tool -x"), QStringLiteral("sh -c \"echo > ") + ran + QLatin1Char('"'),
          QStringLiteral("bin/tool -x"), QStringLiteral("./tool"), notes + QStringLiteral(" parameters"),
          QLatin1Char('"') + bin + QStringLiteral("/tool -x"),
          QStringLiteral("\"tool\" -x"),
          // A program whose path holds a blank is cut nowhere but at the
          // first blank (or after ".exe"): it needs its double quotes.
          dir.filePath(QStringLiteral("My Programs/viewer")) + QStringLiteral(" ") + notes})
        EXPECT_FALSE(Shell::Open(entry)) << entry.toStdString();
    EXPECT_FALSE(Shell::StartProgram(notes, {}));
    EXPECT_FALSE(Shell::StartProgram(QString(), {}));
    QTest::qWait(200);
    EXPECT_FALSE(QFile::exists(record));
    EXPECT_FALSE(QFile::exists(ran));
}

// Paths are absolute or nothing: with the current folder holding the very
// files named, a relative path opens and starts nothing.
TEST_F(ShellTest, RelativePathsAreRefusedWhereTheyWouldNameFiles)
{
    TestSupport::ScopedEnv searchPath("PATH", QFile::encodeName(bin) + ":/usr/bin:/bin");
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    for (const QString &entry :
         {QStringLiteral("notes.txt"), QStringLiteral("./notes.txt"), QStringLiteral("\"notes.txt\""),
          QStringLiteral("bin"), QStringLiteral("bin/tool"), QStringLiteral("bin/tool -x"),
          QStringLiteral("./bin/tool -x"), QStringLiteral("\"bin/tool\" -x"),
          QStringLiteral("My Programs/edit.exe notes.txt"), QStringLiteral("My Programs/viewer")}) {
        QString refusal;
        EXPECT_FALSE(Shell::Open(entry, &refusal)) << entry.toStdString();
        EXPECT_EQ(Shell::PlanOpen(entry).Kind, Shell::TOpenPlan::Nothing) << entry.toStdString();
    }
    QDir::setCurrent(saved);
    QTest::qWait(200);
    EXPECT_FALSE(QFile::exists(record));
}

// A program is started only where no other user can have put it there or
// changed it: not from a folder the group "users" can write (the document
// of "Quarterly Report.pdf" deleted and a program "Quarterly" planted
// beside it), not when another user owns it or everyone may write it, not
// through a link into such a folder. A sticky shared folder, where only an
// entry's owner can replace it, is safe.
TEST_F(ShellTest, ProgramsThatAnotherUserCanChangeAreNeverStarted)
{
    const gid_t users = TestSupport::UsersGroupId();
    if (geteuid() != 0 || users == gid_t(-1))
        GTEST_SKIP() << "needs root and the group users";
    TestSupport::ScopedEnv searchPath("PATH", QFile::encodeName(bin) + ":/usr/bin:/bin");
    const auto folder = [&](const QString &name, mode_t mode) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(QDir().mkpath(path));
        EXPECT_EQ(chown(QFile::encodeName(path).constData(), 0, users), 0);
        EXPECT_EQ(chmod(QFile::encodeName(path).constData(), mode), 0);
        return path;
    };
    const QString team = folder(QStringLiteral("team"), 02775);
    const QString sticky = folder(QStringLiteral("sticky"), 03775);
    const QString mine = folder(QStringLiteral("mine"), 0755);
    for (const QString &place : {team, sticky, mine})
        Script(place + QStringLiteral("/Quarterly"), "quarterly");
    Script(mine + QStringLiteral("/theirs"), "theirs");
    ASSERT_EQ(chown(QFile::encodeName(mine + QStringLiteral("/theirs")).constData(), 4242, 4242), 0);
    Script(mine + QStringLiteral("/open"), "open");
    ASSERT_EQ(chmod(QFile::encodeName(mine + QStringLiteral("/open")).constData(), 0777), 0);
    ASSERT_TRUE(QFile::link(team + QStringLiteral("/Quarterly"), mine + QStringLiteral("/link")));

    const struct {
        QString entry;
        QString unsafe;      // what the refusal names; empty: the program starts
        QByteArray expected; // what it recorded
    } cases[] = {
        {team + QStringLiteral("/Quarterly Report.pdf"), team, ""},
        {QLatin1Char('"') + team + QStringLiteral("/Quarterly\" Report.pdf"), team, ""},
        {team + QStringLiteral("/Quarterly"), team, ""},
        {mine + QStringLiteral("/theirs x"), mine + QStringLiteral("/theirs"), ""},
        {mine + QStringLiteral("/open x"), mine + QStringLiteral("/open"), ""},
        {mine + QStringLiteral("/link x"), team, ""},
        {sticky + QStringLiteral("/Quarterly Report.pdf"), QString(), "quarterly\nReport.pdf\n--\n"},
        {mine + QStringLiteral("/Quarterly Report.pdf"), QString(), "quarterly\nReport.pdf\n--\n"},
    };
    for (const auto &c : cases) {
        QFile::remove(record);
        QString refusal;
        EXPECT_EQ(Shell::Open(c.entry, &refusal), c.unsafe.isEmpty()) << c.entry.toStdString();
        if (c.unsafe.isEmpty())
            EXPECT_EQ(refusal, QString()) << c.entry.toStdString();
        else
            EXPECT_TRUE(refusal.contains(QStringLiteral(": ") + c.unsafe + QLatin1Char(' ')))
                << c.entry.toStdString() << " " << refusal.toStdString();
        if (c.unsafe.isEmpty())
            Recorded(c.expected);
        QTest::qWait(c.unsafe.isEmpty() ? 0 : 100);
        EXPECT_EQ(TestSupport::ReadFile(record), c.expected) << c.entry.toStdString();
    }
}

TEST_F(ShellTest, StartProgramPassesArgumentsAsTheyAre)
{
    TestSupport::ScopedEnv searchPath("PATH", QFile::encodeName(bin));
    EXPECT_TRUE(Shell::StartProgram(QStringLiteral("tool"), {QStringLiteral("http://e.org/?a=\"b c\"&d"), QString()}));
    Recorded("tool\nhttp://e.org/?a=\"b c\"&d\n\n--\n");
}

} // namespace
