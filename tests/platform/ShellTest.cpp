#include "Shell.h"

#include "TestSupport.h"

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
    const QString edit = dir.filePath(QStringLiteral("My Programs/edit.exe"));
    const struct {
        QString program, parameters;
        QByteArray expected;
    } cases[] = {
        // Web addresses go to the desktop whole, parameters unused.
        {QStringLiteral("http://example.org/a?b=1&c=$(id)"), QStringLiteral("ignored"),
         "xdg-open\nhttp://example.org/a?b=1&c=$(id)\n--\n"},
        {QStringLiteral("www.example.org"), QString(), "xdg-open\nhttp://www.example.org\n--\n"},
        // A document and a folder: the desktop opens them.
        {notes, QString(), "xdg-open\n" + notes.toUtf8() + "\n--\n"},
        {dir.path(), QString(), "xdg-open\n" + dir.path().toUtf8() + "\n--\n"},
        // Programs get their parameters as arguments, quotes grouping.
        {edit, notes + QStringLiteral(" \"two words\" ;rm"), "edit\n" + notes.toUtf8() + "\ntwo words\n;rm\n--\n"},
        {QStringLiteral("tool"), QStringLiteral("-x \"a b\""), "tool\n-x\na b\n--\n"},
        // A command line without ".exe": its first word names the program.
        {bin + QStringLiteral("/tool --flag \"x y\""), QString(), "tool\n--flag\nx y\n--\n"},
    };
    for (const auto &c : cases) {
        QFile::remove(record);
        EXPECT_TRUE(Shell::Open(c.program, c.parameters)) << c.program.toStdString();
        Recorded(c.expected);
    }
}

TEST_F(ShellTest, RefusesWhatCannotBeOpened)
{
    TestSupport::ScopedEnv searchPath("PATH", QFile::encodeName(bin));
    for (const QString &program :
         {QString(), QStringLiteral("   "), QStringLiteral("-dangerous"), QStringLiteral("--help http://x"),
          dir.filePath(QStringLiteral("missing.txt")), QStringLiteral("C:\\Tools\\edit.exe"),
          QStringLiteral("no-such-program"), QStringLiteral("no-such-program with parameters")})
        EXPECT_FALSE(Shell::Open(program)) << program.toStdString();
    EXPECT_FALSE(Shell::StartProgram(dir.filePath(QStringLiteral("notes.txt")), {}));
    EXPECT_FALSE(Shell::StartProgram(QString(), {}));
    QTest::qWait(200);
    EXPECT_FALSE(QFile::exists(record));
}

TEST_F(ShellTest, StartProgramPassesArgumentsAsTheyAre)
{
    TestSupport::ScopedEnv searchPath("PATH", QFile::encodeName(bin));
    EXPECT_TRUE(Shell::StartProgram(QStringLiteral("tool"), {QStringLiteral("http://e.org/?a=\"b c\"&d"), QString()}));
    Recorded("tool\nhttp://e.org/?a=\"b c\"&d\n\n--\n");
}

} // namespace
