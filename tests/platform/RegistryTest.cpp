/*
 * Tests RegistryKey, the store of typed values in INI files under a per-user and a machine root.
 * The tests cover where each root's file lives according to environment variables, round trips of
 * booleans, int32 values and byte strings, the refusal of changes through read-only keys, and how
 * a save rewrites the file. The fixture points both roots at files inside a fresh temporary folder
 * and clears the machine root's read-only switch, so each test starts with no files. Several tests
 * compare the bytes written with what QSettings writes or reads. Others check that a rewrite keeps
 * hand-written and unreadable lines, replaces the file whole, leaves no side files, and reports
 * full disks and failed syncs with the path.
 */
#include "Registry.h"
#include "SafeWrite.h"
#include "TestSupport.h"
#include "TextCodec.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>
#include <vector>
#include <unistd.h>

namespace {

using namespace TestSupport;

// Both roots in a temporary folder of their own.
class RegistryTest : public ::testing::Test
{
protected:
    // The environment entries are set in the initializer list, so they are in place before any
    // test body builds a RegistryKey. m_dir is declared before the ScopedEnv members, so it is
    // constructed first and its path is ready when these initializers read it. The empty value for
    // the read-only switch keeps the machine root writable unless a test sets it.
    RegistryTest()
        : m_user("VELMORA_USER_CONFIG", QFile::encodeName(m_dir.path() + QStringLiteral("/user/Velmora.conf"))),
          m_machine("VELMORA_MACHINE_CONFIG", QFile::encodeName(m_dir.path() + QStringLiteral("/machine/Velmora.conf"))),
          m_readOnly("VELMORA_MACHINE_CONFIG_READONLY", QByteArray())
    {
    }

    // These paths match the ones the constructor puts in the environment, so tests can read or
    // plant the files that RegistryKey uses.
    QString UserFile() const { return m_dir.path() + QStringLiteral("/user/Velmora.conf"); }
    QString MachineFile() const { return m_dir.path() + QStringLiteral("/machine/Velmora.conf"); }

    QTemporaryDir m_dir;
    ScopedEnv m_user;
    ScopedEnv m_machine;
    ScopedEnv m_readOnly;
};

// Texts that test every rule of the written form.
std::vector<QString> OddTexts()
{
    // The texts cover empty text, leading and trailing spaces, INI separators, the '@' prefixes
    // that QSettings treats specially, quotes and backslashes, control characters, non-ASCII text,
    // a character outside the BMP, and texts shaped like sections, notes or assignments. The
    // literal is split after \x01 and \x1f because a hex escape takes every hex digit that follows
    // it: written as one literal, "\x011f" would be a single escape.
    return {
        QString(), QStringLiteral("plain"), QStringLiteral(" lead"), QStringLiteral("trail "),
        QStringLiteral("a;b,c=d"), QStringLiteral("@at"), QStringLiteral("@@twice"),
        QStringLiteral("@ByteArray(\u00e9)"), QStringLiteral("@Variant(x)"), QStringLiteral("quote\"back\\slash"),
        QStringLiteral("tab\tnew\nline\rcr\a\b\f\v"), QStringLiteral("ctl\x01" "1f\x1f" "e"),
        QString::fromUtf16(u"nul\u0000" "9after"), QStringLiteral("del\x7f"), QStringLiteral("Caf\u00e9 \u20ac"),
        QString::fromUtf16(u"emoji \U0001F600"), QStringLiteral("[section]"), QStringLiteral("; comment"),
        QStringLiteral("# hash"), QStringLiteral("key=value"), QStringLiteral("x\\"), QStringLiteral("%41"),
    };
}

} // namespace

// With the fixture's overrides set, each root resolves to the fixture's file. Once the overrides
// are cleared, the user root falls under XDG_CONFIG_HOME and the machine root under the fixed
// system folder, both in the same subfolder.
TEST_F(RegistryTest, RootsFollowTheEnvironment)
{
    EXPECT_EQ(RegistryKey::FilePath(RegistryRoot::CurrentUser), UserFile());
    EXPECT_EQ(RegistryKey::FilePath(RegistryRoot::LocalMachine), MachineFile());
    // These three entries leave no override for either root and set XDG_CONFIG_HOME, so the next
    // two paths come from the XDG rules.
    ScopedEnv noUser("VELMORA_USER_CONFIG", QByteArray());
    ScopedEnv noMachine("VELMORA_MACHINE_CONFIG", QByteArray());
    ScopedEnv configHome("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path() + QStringLiteral("/xdg")));
    EXPECT_EQ(RegistryKey::FilePath(RegistryRoot::CurrentUser), m_dir.path() + QStringLiteral("/xdg/Tarvik/Velmora.conf"));
    EXPECT_EQ(RegistryKey::FilePath(RegistryRoot::LocalMachine), QStringLiteral("/etc/xdg/Tarvik/Velmora.conf"));
}

// Each text must come back byte for byte. They include empty text, ';' and ',' separators, padding
// spaces, a leading '@', a quote and a backslash, a newline, and UTF-8 bytes.
TEST_F(RegistryTest, TypedValuesRoundTrip)
{
    const QByteArray texts[] = {
        "", "plain", "0 - Not Rated;1 - a, b;", " padded ", "@at", "quote\"back\\slash", "line\nbreak",
        "key=value [x]", "Caf\xC3\xA9 \xE2\x82\xAC",
    };
    {
        // The key lives in an inner scope, so it is gone before the raw QSettings and the
        // read-only key look at the file. CloseKey is also called explicitly and must report
        // success.
        RegistryKey key(RegistryRoot::CurrentUser, RegistryKey::SettingsKey);
        ASSERT_TRUE(key.OpenKey(true));
        EXPECT_FALSE(key.IsReadOnly());
        EXPECT_TRUE(key.WriteBool(QStringLiteral("On"), true));
        EXPECT_TRUE(key.WriteBool(QStringLiteral("Off"), false));
        // The two int32 extremes show that neither end is clipped or changes sign on the way
        // through the text form.
        EXPECT_TRUE(key.WriteInteger(QStringLiteral("Min"), std::numeric_limits<int32_t>::min()));
        EXPECT_TRUE(key.WriteInteger(QStringLiteral("Max"), std::numeric_limits<int32_t>::max()));
        for (size_t i = 0; i < std::size(texts); ++i)
            EXPECT_TRUE(key.WriteString(QStringLiteral("Text%1").arg(i), texts[i]));
        // Writing and then deleting in one open session leaves no trace, which ValueExists("Gone")
        // confirms below.
        EXPECT_TRUE(key.WriteString(QStringLiteral("Gone"), "x"));
        EXPECT_TRUE(key.DeleteValue(QStringLiteral("Gone")));
        EXPECT_TRUE(key.CloseKey());
    }
    // Booleans are stored as the integers 0 and 1, in the key's own section.
    QSettings raw(UserFile(), QSettings::IniFormat);
    // The "Settings/" prefix shows that the key's name becomes an INI section, as the existing
    // comment says.
    EXPECT_EQ(raw.value(QStringLiteral("Settings/On")).toString(), QStringLiteral("1"));
    EXPECT_EQ(raw.value(QStringLiteral("Settings/Off")).toString(), QStringLiteral("0"));

    RegistryKey key(RegistryRoot::CurrentUser, RegistryKey::SettingsKey);
    ASSERT_TRUE(key.OpenKeyReadOnly());
    EXPECT_TRUE(key.IsReadOnly());
    // The outputs start at the opposite of the expected values, so a read that claimed success
    // without assigning would fail the checks.
    bool on = false, off = true;
    int32_t min = 0, max = 0;
    EXPECT_TRUE(key.ReadBool(QStringLiteral("On"), on));
    EXPECT_TRUE(key.ReadBool(QStringLiteral("Off"), off));
    EXPECT_TRUE(on);
    EXPECT_FALSE(off);
    EXPECT_TRUE(key.ReadInteger(QStringLiteral("Min"), min));
    EXPECT_TRUE(key.ReadInteger(QStringLiteral("Max"), max));
    EXPECT_EQ(min, std::numeric_limits<int32_t>::min());
    EXPECT_EQ(max, std::numeric_limits<int32_t>::max());
    for (size_t i = 0; i < std::size(texts); ++i) {
        // The text starts non-empty, so the empty text read for Text0 shows that the read really
        // assigned.
        QByteArray text = "unchanged";
        EXPECT_TRUE(key.ReadString(QStringLiteral("Text%1").arg(i), text)) << i;
        EXPECT_EQ(text, texts[i]) << i;
    }
    EXPECT_FALSE(key.ValueExists(QStringLiteral("Gone")));
    EXPECT_TRUE(key.ValueExists(QStringLiteral("Text0")));
    // A read-only key refuses every change.
    EXPECT_FALSE(key.WriteBool(QStringLiteral("On"), false));
    // Flush fails on a read-only key even with nothing pending.
    EXPECT_FALSE(key.DeleteValue(QStringLiteral("On")));
    EXPECT_FALSE(key.Flush());
}

// Only decimal text within int32 range reads as an integer; spaces around the digits (Padded) are
// accepted. "yes", "12abc", 99999999999 (above 2147483647), non-numeric text, an empty value and a
// missing name all return false and leave the variable alone.
TEST_F(RegistryTest, ReadsLeaveTheVariableAloneForMissingOrMistypedValues)
{
    WriteFile(UserFile(), "[Settings]\nYes=yes\nSeven=7\nNegative=-5\nPadded= 42 \nMixed=12abc\n"
                          "Huge=99999999999\nText=abc\nEmpty=\n");
    RegistryKey key(RegistryRoot::CurrentUser, RegistryKey::SettingsKey);
    ASSERT_TRUE(key.OpenKeyReadOnly());

    // Each case gives the name, whether ReadInteger should succeed, and the value afterwards. 1234
    // is the start value, kept whenever the read fails.
    struct Case { const char *name; bool read; int32_t value; } cases[] = {
        {"Seven", true, 7}, {"Negative", true, -5}, {"Padded", true, 42}, {"Yes", false, 1234},
        {"Mixed", false, 1234}, {"Huge", false, 1234}, {"Text", false, 1234}, {"Empty", false, 1234},
        {"Missing", false, 1234},
    };
    for (const Case &c : cases) {
        int32_t value = 1234;
        EXPECT_EQ(key.ReadInteger(QLatin1String(c.name), value), c.read) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
    }
    // Any non-zero integer reads as true; a non-integer is refused.
    bool flag = false;
    // "Seven" holds 7, a non-zero integer, so it reads as true.
    EXPECT_TRUE(key.ReadBool(QStringLiteral("Seven"), flag));
    EXPECT_TRUE(flag);
    flag = false;
    // "yes" is not an integer, so ReadBool fails and flag keeps its false.
    EXPECT_FALSE(key.ReadBool(QStringLiteral("Yes"), flag));
    EXPECT_FALSE(flag);
    QByteArray text = "default";
    // A missing name leaves "default" in place. An empty value, by contrast, exists and reads as
    // an empty array.
    EXPECT_FALSE(key.ReadString(QStringLiteral("Missing"), text));
    EXPECT_EQ(text, QByteArray("default"));
    EXPECT_TRUE(key.ReadString(QStringLiteral("Empty"), text));
    EXPECT_EQ(text, QByteArray());
}

// A value written under one key does not show under another key of the same root, and the two
// roots keep separate files.
TEST_F(RegistryTest, KeysAndRootsAreSeparate)
{
    {
        RegistryKey settings(RegistryRoot::CurrentUser, RegistryKey::SettingsKey);
        ASSERT_TRUE(settings.OpenKey(true));
        settings.WriteInteger(QStringLiteral("Value"), 1);
        // The LocalMachine root with ConfigKey writes the machine file, not the user file.
        RegistryKey config(RegistryRoot::LocalMachine, RegistryKey::ConfigKey);
        ASSERT_TRUE(config.OpenKey(true));
        config.WriteInteger(QStringLiteral("Value"), 2);
    }
    // OpenKeyReadOnly succeeds for a key that has no section in the file and gives no values,
    // while OpenKey(false) refuses the same key.
    RegistryKey other(RegistryRoot::CurrentUser, QStringLiteral("Other"));
    ASSERT_TRUE(other.OpenKeyReadOnly());
    EXPECT_FALSE(other.ValueExists(QStringLiteral("Value")));
    // Opening without create needs the key to exist.
    EXPECT_FALSE(other.OpenKey(false));
    RegistryKey config(RegistryRoot::LocalMachine, RegistryKey::ConfigKey);
    ASSERT_TRUE(config.OpenKey(false));
    int32_t value = 0;
    EXPECT_TRUE(config.ReadInteger(QStringLiteral("Value"), value));
    EXPECT_EQ(value, 2);
    // The user file holds the Settings section and no trace of the machine root's Config key.
    EXPECT_TRUE(ReadFile(UserFile()).contains("[Settings]"));
    EXPECT_FALSE(ReadFile(UserFile()).contains("Config"));
}

// With the switch at "1", the write open fails and leaves the key closed, and a write on the
// closed key is refused. The read-only open still works, and the file's bytes are unchanged after
// CloseKey.
TEST_F(RegistryTest, ForcedReadOnlyMachineRootCanOnlyBeRead)
{
    WriteFile(MachineFile(), "[Config]\nSharedCustom=1\n");
    const QByteArray before = ReadFile(MachineFile());
    ScopedEnv readOnly("VELMORA_MACHINE_CONFIG_READONLY", "1");

    RegistryKey config(RegistryRoot::LocalMachine, RegistryKey::ConfigKey);
    EXPECT_FALSE(config.OpenKey(true));
    EXPECT_FALSE(config.IsOpen());
    EXPECT_FALSE(config.WriteBool(QStringLiteral("SharedCustom"), false));
    ASSERT_TRUE(config.OpenKeyReadOnly());
    bool shared = false;
    EXPECT_TRUE(config.ReadBool(QStringLiteral("SharedCustom"), shared));
    EXPECT_TRUE(shared);
    EXPECT_TRUE(config.CloseKey());
    EXPECT_EQ(ReadFile(MachineFile()), before);

    // The per-user root is not affected.
    RegistryKey settings(RegistryRoot::CurrentUser, RegistryKey::SettingsKey);
    EXPECT_TRUE(settings.OpenKey(true));
}

TEST_F(RegistryTest, UnwritableLocationFailsTheWriteOpenOnly)
{
    // A folder that cannot be created, even by root: its parent is a file.
    WriteFile(m_dir.path() + QStringLiteral("/blocker"), "file");
    ScopedEnv blocked("VELMORA_USER_CONFIG", QFile::encodeName(m_dir.path() + QStringLiteral("/blocker/sub/Velmora.conf")));
    RegistryKey key(RegistryRoot::CurrentUser, RegistryKey::SettingsKey);
    // The write open fails because the folder cannot be made, yet the read-only open below still
    // succeeds and sees no values.
    EXPECT_FALSE(key.OpenKey(true));
    // Reading an absent file gives an empty key.
    ASSERT_TRUE(key.OpenKeyReadOnly());
    EXPECT_FALSE(key.ValueExists(QStringLiteral("StayOnTop")));
}

TEST_F(RegistryTest, WritesReplaceTheFileWhole)
{
    {
        RegistryKey key(RegistryRoot::CurrentUser, RegistryKey::SettingsKey);
        ASSERT_TRUE(key.OpenKey(true));
        key.WriteString(QStringLiteral("Text"), "first");
    }
    const QByteArray first = ReadFile(UserFile());
    // A second name for the old file: a rewrite in place would change it too.
    const QString oldLink = m_dir.path() + QStringLiteral("/old.conf");
    ASSERT_EQ(::link(QFile::encodeName(UserFile()).constData(), QFile::encodeName(oldLink).constData()), 0);
    {
        RegistryKey key(RegistryRoot::CurrentUser, RegistryKey::SettingsKey);
        ASSERT_TRUE(key.OpenKey(true));
        key.WriteString(QStringLiteral("Text"), "second, and longer than the first");
        // A Flush in mid-session followed by more writes: CloseKey must save the later write too,
        // and both changes must appear in the file.
        EXPECT_TRUE(key.Flush());
        key.WriteInteger(QStringLiteral("More"), 5);
        EXPECT_TRUE(key.CloseKey());
    }
    // The hard link still holds the first content. So the save put a new file under the name
    // instead of rewriting the old file's bytes.
    EXPECT_EQ(ReadFile(oldLink), first);
    EXPECT_TRUE(ReadFile(UserFile()).contains("second, and longer"));
    EXPECT_TRUE(ReadFile(UserFile()).contains("More=5"));
    // Nothing but the file itself is left in its folder.
    EXPECT_EQ(QDir(m_dir.path() + QStringLiteral("/user")).entryList(QDir::Files | QDir::Hidden),
              QStringList {QStringLiteral("Velmora.conf")});
}

// What a killed save of the settings left beside them goes at the next
// save, so that such files never pile up.
TEST_F(RegistryTest, ASaveRemovesWhatCutShortSavesLeft)
{
    {
        RegistryKey key(RegistryRoot::CurrentUser, RegistryKey::SettingsKey);
        ASSERT_TRUE(key.OpenKey(true));
        key.WriteString(QStringLiteral("Text"), "first");
    }
    // Two stray files whose names start with the settings file's name and a dot. Each QFile closes
    // when its iteration ends, and after the next save only the settings file may be left.
    for (const char *left : {"/user/Velmora.conf.Qx81Lm", "/user/Velmora.conf.a0B9zz"}) {
        QFile file(m_dir.path() + QLatin1String(left));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Text=half");
    }
    {
        RegistryKey key(RegistryRoot::CurrentUser, RegistryKey::SettingsKey);
        ASSERT_TRUE(key.OpenKey(true));
        key.WriteString(QStringLiteral("Text"), "second");
        EXPECT_TRUE(key.CloseKey());
    }
    EXPECT_TRUE(ReadFile(UserFile()).contains("Text=second"));
    EXPECT_EQ(QDir(m_dir.path() + QStringLiteral("/user")).entryList(QDir::Files | QDir::Hidden),
              QStringList {QStringLiteral("Velmora.conf")});
}

TEST_F(RegistryTest, FailedWriteIsReported)
{
    RegistryKey key(RegistryRoot::CurrentUser, RegistryKey::SettingsKey);
    ASSERT_TRUE(key.OpenKey(true));
    key.WriteInteger(QStringLiteral("Value"), 1);
    // The folder disappears (and a file takes its place) before the write.
    ASSERT_TRUE(QDir(m_dir.path() + QStringLiteral("/user")).removeRecursively());
    WriteFile(m_dir.path() + QStringLiteral("/user"), "not a folder");
    EXPECT_FALSE(key.Flush());
    EXPECT_FALSE(key.CloseKey());
}

// A line the reader cannot understand costs no other value, before it or
// after it; a rewrite keeps it byte for byte, and the user is told the file
// and the line before the file is written.
TEST_F(RegistryTest, ALineThatCannotBeReadCostsNoOtherValueAndIsNamedBeforeARewrite)
{
    // told says whether the line counts as a problem. A note that holds one quote is still a note,
    // so it counts as none.
    const struct {
        const char *what;
        QByteArray line;
        bool told; // a note is read as a note
    } cases[] = {
        {"a note with one quote", "# settings for the 24\" screen", false},
        {"a note with one quote after ';'", "; the 24\" screen", false},
        {"a stray byte sequence", "\xff\r[", true},
        {"a broken section header", "[broken", true},
        {"a value with an open quote", "Mark=\"half", true},
        {"a value of a typed form", "Blob=@Variant(\\0\\0\\0\\x7f)", true},
    };
    QStringList toldTexts;
    // The lambda keeps a reference to the local toldTexts, so the reporter is reset to nullptr
    // after the loop. Otherwise it would outlive the list it appends to.
    RegistryKey::SetProblemReporter([&toldTexts](const QString &text) { toldTexts << text; });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        toldTexts.clear();
        const QByteArray file = "[Settings]\nTop=7\n" + c.line + "\nLeft=3\nName=\"a;b\"\n[Other]\nKeep=1\n";
        WriteFile(UserFile(), file);
        {
            RegistryKey key(RegistryRoot::CurrentUser, RegistryKey::SettingsKey);
            ASSERT_TRUE(key.OpenKeyReadOnly());
            int32_t top = 0;
            int32_t left = 0;
            QByteArray name;
            EXPECT_TRUE(key.ReadInteger(QStringLiteral("Top"), top));
            EXPECT_TRUE(key.ReadInteger(QStringLiteral("Left"), left));
            EXPECT_TRUE(key.ReadString(QStringLiteral("Name"), name));
            EXPECT_EQ(top, 7);
            EXPECT_EQ(left, 3);
            EXPECT_EQ(name, QByteArray("a;b"));
            EXPECT_EQ(key.ReadProblemLines(), c.told ? QList<int>{3} : QList<int>{});
        }
        {
            RegistryKey key(RegistryRoot::CurrentUser, RegistryKey::SettingsKey);
            // toldTexts is checked only here, after both opens, and must hold at most one text. So
            // the read-only open above told nothing, and the write open tells before any value is
            // written.
            ASSERT_TRUE(key.OpenKey(true)) << qPrintable(key.LastError());
            ASSERT_EQ(toldTexts.size(), c.told ? 1 : 0);
            if (c.told) {
                EXPECT_TRUE(toldTexts.front().contains(UserFile())) << qPrintable(toldTexts.front());
                EXPECT_TRUE(toldTexts.front().contains(QLatin1String("Line 3 "))) << qPrintable(toldTexts.front());
            }
            EXPECT_TRUE(key.WriteInteger(QStringLiteral("Left"), 4));
            EXPECT_TRUE(key.WriteInteger(QStringLiteral("Width"), 500));
            ASSERT_TRUE(key.CloseKey()) << qPrintable(key.LastError());
        }
        // Written after the line: read back all the same.
        const QByteArray written = ReadFile(UserFile());
        EXPECT_TRUE(written.contains("\n" + c.line + "\n"));
        // Left is changed where it stood, Width is added at the end of Settings before [Other],
        // and the odd line stays between Top and Left unchanged.
        EXPECT_EQ(written, "[Settings]\nTop=7\n" + c.line + "\nLeft=4\nName=\"a;b\"\nWidth=500\n[Other]\nKeep=1\n");
        RegistryKey key(RegistryRoot::CurrentUser, RegistryKey::SettingsKey);
        ASSERT_TRUE(key.OpenKeyReadOnly());
        int32_t left = 0;
        int32_t width = 0;
        EXPECT_TRUE(key.ReadInteger(QStringLiteral("Left"), left));
        EXPECT_TRUE(key.ReadInteger(QStringLiteral("Width"), width));
        EXPECT_EQ(left, 4);
        EXPECT_EQ(width, 500);
    }
    RegistryKey::SetProblemReporter(nullptr);
}

TEST_F(RegistryTest, HandWrittenLinesSurviveRewritesAndUnchangedValuesLeaveTheFile)
{
    // The file has a note before any section, a note inside Settings, a line without '=' after
    // Top, and another at the end of Other.
    const QByteArray byHand = "; my settings, edited by hand\n"
                              "[Settings]\n"
                              "# window\n"
                              "Top=10\n"
                              "remember: Left was 300 before\n"
                              "Left=20\n"
                              "[Other]\n"
                              "Keep=1\n"
                              "note without equals\n";
    WriteFile(UserFile(), byHand);
    {
        // Writing the values the file already holds changes nothing.
        RegistryKey key(RegistryRoot::CurrentUser, RegistryKey::SettingsKey);
        ASSERT_TRUE(key.OpenKey(true));
        // Writing the value already stored, even through WriteString as "20" for a stored 20, and
        // deleting an absent name all report success and leave the file byte-identical.
        EXPECT_TRUE(key.WriteInteger(QStringLiteral("Top"), 10));
        EXPECT_TRUE(key.WriteString(QStringLiteral("Left"), "20"));
        EXPECT_TRUE(key.DeleteValue(QStringLiteral("Absent")));
        EXPECT_TRUE(key.CloseKey());
    }
    EXPECT_EQ(ReadFile(UserFile()), byHand);
    {
        RegistryKey key(RegistryRoot::CurrentUser, RegistryKey::SettingsKey);
        ASSERT_TRUE(key.OpenKey(true));
        EXPECT_TRUE(key.WriteInteger(QStringLiteral("Top"), 11));
        EXPECT_TRUE(key.WriteInteger(QStringLiteral("Width"), 400));
        // The Flush between Top=11 and Top=12 means CloseKey rewrites a file the session already
        // saved. Only Top=12 must remain, with no line copied twice.
        EXPECT_TRUE(key.Flush());
        EXPECT_TRUE(key.WriteInteger(QStringLiteral("Top"), 12));
        EXPECT_TRUE(key.CloseKey());
    }
    const QList<QByteArray> lines = ReadFile(UserFile()).split('\n');
    auto at = [&lines](const char *text) { return lines.indexOf(QByteArray(text)); };
    EXPECT_EQ(at("; my settings, edited by hand"), 0);
    EXPECT_EQ(at("# window"), at("[Settings]") + 1);
    // Each hand-written line must keep the neighbour it had: the note stays right after the
    // section header, and the line without '=' stays after Top.
    EXPECT_EQ(at("remember: Left was 300 before"), at("Top=12") + 1); // it followed Top
    EXPECT_EQ(at("note without equals"), at("Keep=1") + 1);
    EXPECT_GE(at("Top=12"), 0);
    EXPECT_GE(at("Width=400"), 0);
    EXPECT_EQ(lines.count(QByteArray("# window")), 1);

    RegistryKey key(RegistryRoot::CurrentUser, RegistryKey::SettingsKey);
    ASSERT_TRUE(key.OpenKeyReadOnly());
    int32_t top = 0;
    EXPECT_TRUE(key.ReadInteger(QStringLiteral("Top"), top));
    EXPECT_EQ(top, 12);
}

// The file starts readable by group and others. After a save it must be owner read and write only,
// both when an existing file is replaced and when the file is made anew after removal.
TEST_F(RegistryTest, PerUserFileIsReadableByItsOwnerOnly)
{
    WriteFile(UserFile(), "[Settings]\nTop=1\n");
    ASSERT_TRUE(QFile::setPermissions(UserFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                      | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    {
        RegistryKey key(RegistryRoot::CurrentUser, RegistryKey::SettingsKey);
        ASSERT_TRUE(key.OpenKey(true));
        key.WriteInteger(QStringLiteral("Top"), 2);
    }
    // QFile::permissions also reports the current user's own bits (ReadUser, WriteUser), so they
    // are masked out before the comparison with the owner bits.
    EXPECT_EQ(QFile::permissions(UserFile()) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ASSERT_TRUE(QFile::remove(UserFile()));
    {
        RegistryKey key(RegistryRoot::CurrentUser, RegistryKey::SettingsKey);
        ASSERT_TRUE(key.OpenKey(true));
        key.WriteInteger(QStringLiteral("Top"), 3);
    }
    EXPECT_EQ(QFile::permissions(UserFile()) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// The file is written in the form QSettings writes: a new file holds the
// same bytes QSettings would have written for the same texts, and every text
// reads back whole. A rewrite changes only the lines of changed values.
TEST_F(RegistryTest, WrittenFormIsQSettingsOwn)
{
    // Each text goes both to a plain QSettings file and through TextCodec::ToStored into the key,
    // under the same name.
    const std::vector<QString> texts = OddTexts();
    const QString byQt = m_dir.filePath(QStringLiteral("qt.conf"));
    {
        QSettings qt(byQt, QSettings::IniFormat);
        RegistryKey key(RegistryRoot::CurrentUser, RegistryKey::SettingsKey);
        ASSERT_TRUE(key.OpenKey(true));
        for (size_t i = 0; i < texts.size(); ++i) {
            // Two-digit names keep name order and index order the same: T02 sorts before T10,
            // while unpadded T10 would sort before T2.
            const QString name = QStringLiteral("T%1").arg(i, 2, 10, QLatin1Char('0'));
            qt.setValue(QStringLiteral("Settings/") + name, texts[i]);
            ASSERT_TRUE(key.WriteString(name, TextCodec::ToStored(texts[i]))) << i;
        }
        ASSERT_TRUE(key.CloseKey()) << qPrintable(key.LastError());
    }
    // The whole file must equal what QSettings wrote, byte for byte.
    EXPECT_EQ(ReadFile(UserFile()), ReadFile(byQt));
    QSettings back(UserFile(), QSettings::IniFormat);
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(back.value(QStringLiteral("Settings/T%1").arg(i, 2, 10, QLatin1Char('0'))).toString(), texts[i]) << i;

    // A rewrite: other sections, notes and unchanged lines stay byte for
    // byte (a BOM, CR LF line ends read as lines, odd spacing included).
    WriteFile(UserFile(), "\xEF\xBB\xBF[Other]\nTop=1\n\n[Settings]\n; note\nTop = 5\nLeft=\"a,b\"\nTop=6\n"
                          "Gone=1\n\n[Last]\nk=v\n");
    {
        RegistryKey key(RegistryRoot::CurrentUser, RegistryKey::SettingsKey);
        ASSERT_TRUE(key.OpenKey(true));
        // Settings holds Top twice ("Top = 5", then "Top=6"). The expected file has Top=7 in place
        // of the first and no second line. Left keeps its quoted form because its value is
        // unchanged, and the Gone line is removed.
        EXPECT_TRUE(key.WriteInteger(QStringLiteral("Top"), 7));
        EXPECT_TRUE(key.WriteString(QStringLiteral("Left"), "a,b"));
        EXPECT_TRUE(key.DeleteValue(QStringLiteral("Gone")));
        // Zed is written before Added, yet the expected file lists Added before Zed after the last
        // existing value. So new names appear in name order, and the blank line before [Last] is
        // kept.
        EXPECT_TRUE(key.WriteString(QStringLiteral("Zed"), "z"));
        EXPECT_TRUE(key.WriteString(QStringLiteral("Added"), "a"));
        ASSERT_TRUE(key.CloseKey()) << qPrintable(key.LastError());
    }
    EXPECT_EQ(ReadFile(UserFile()), QByteArray("\xEF\xBB\xBF[Other]\nTop=1\n\n[Settings]\n; note\nTop=7\n"
                                               "Left=\"a,b\"\nAdded=a\nZed=z\n\n[Last]\nk=v\n"));
}

// Files written before (by QSettings, or by hand in its form) read the
// same through the line reader as through QSettings.
TEST_F(RegistryTest, ValuesInQSettingsFormReadTheSame)
{
    const std::vector<QString> texts = OddTexts();
    {
        QSettings qt(UserFile(), QSettings::IniFormat);
        for (size_t i = 0; i < texts.size(); ++i)
            qt.setValue(QStringLiteral("Settings/T%1").arg(i), texts[i]);
    }
    // Forms a user may have typed, read as QSettings reads them.
    QByteArray file = ReadFile(UserFile());
    // Hand-typed forms: spaces around the value, an unquoted list, padding inside quotes, a
    // trailing note, octal and hex escapes, unknown escapes, and text after a closing quote.
    // QSettings' own reading of each is the expected result.
    file += "Spaced =  5  \nList=a , b,c\nQuoted=\" x \"\nNoted=v ; a note\nOctal=\\101\\x42\n"
            "Unknown=a\\qb\\xZ\\x\nTail=\"a\" b \n";
    WriteFile(UserFile(), file);
    QSettings qt(UserFile(), QSettings::IniFormat);
    RegistryKey key(RegistryRoot::CurrentUser, RegistryKey::SettingsKey);
    ASSERT_TRUE(key.OpenKeyReadOnly());
    // None of these lines, hand-typed ones included, may count as a problem line.
    EXPECT_TRUE(key.ReadProblemLines().isEmpty());
    QStringList names;
    for (size_t i = 0; i < texts.size(); ++i)
        names << QStringLiteral("T%1").arg(i);
    names << QStringLiteral("Spaced") << QStringLiteral("List") << QStringLiteral("Quoted") << QStringLiteral("Noted")
          << QStringLiteral("Octal") << QStringLiteral("Unknown") << QStringLiteral("Tail");
    for (const QString &name : names) {
        const QVariant expected = qt.value(QStringLiteral("Settings/") + name);
        // QSettings reads "a , b,c" as a string list, so it is joined with commas to compare as
        // one text.
        const QString text = expected.typeId() == QMetaType::QStringList
                                 ? expected.toStringList().join(QLatin1Char(','))
                                 : expected.toString();
        QByteArray read;
        EXPECT_TRUE(key.ReadString(name, read)) << qPrintable(name);
        EXPECT_EQ(TextCodec::FromStored(read), text) << qPrintable(name);
    }
}

// A full disk at any point of a rewrite: the file is the old one or the new
// one, never cut, and the failure says why, naming the file. The limit
// stands for the room left, from none to more than the new file needs.
TEST_F(RegistryTest, FullDiskLeavesTheOldFileOrTheNewOne)
{
    // The old file holds 40 values of 30 bytes, and the change gives each 45 bytes plus Extra, so
    // the new file is larger than the old one, as the assertion checks.
    QByteArray old = "; kept by hand\n[Settings]\n";
    for (int i = 0; i < 40; ++i)
        old += "Value" + QByteArray::number(i) + "=" + QByteArray(30, char('a' + i % 26)) + "\n";
    WriteFile(UserFile(), old);
    QByteArray written;
    const auto change = [](RegistryKey &key) {
        for (int i = 0; i < 40; ++i)
            key.WriteString(QStringLiteral("Value%1").arg(i), QByteArray(45, char('A' + i % 26)));
        key.WriteInteger(QStringLiteral("Extra"), 12345);
    };
    {
        // Where it goes with room enough: the new file.
        RegistryKey key(RegistryRoot::CurrentUser, RegistryKey::SettingsKey);
        ASSERT_TRUE(key.OpenKey(true));
        change(key);
        ASSERT_TRUE(key.CloseKey());
        written = ReadFile(UserFile());
        ASSERT_GT(written.size(), old.size());
    }
    // The room levels run from none, through just under, at and over the old size, to one byte
    // under and exactly the new size, and on to 1 MiB.
    const qsizetype levels[] = {0, 1, 64, old.size() / 2, old.size() - 1, old.size(), old.size() + 1,
                                written.size() - 1, written.size(), 1 << 20};
    for (const qsizetype room : levels) {
        SCOPED_TRACE(room);
        WriteFile(UserFile(), old);
        RegistryKey key(RegistryRoot::CurrentUser, RegistryKey::SettingsKey);
        ASSERT_TRUE(key.OpenKey(true));
        change(key);
        bool flushed = false;
        {
            // Only Flush runs while the limit object is alive; the reads and the retry below run
            // after it is gone.
            TFileSizeLimit full(static_cast<rlim_t>(room));
            flushed = key.Flush();
        }
        const QByteArray now = ReadFile(UserFile());
        // The test expects a save to succeed exactly when room >= written.size(). For example,
        // written.size() - 1 fails and leaves the old file, while written.size() succeeds.
        EXPECT_TRUE(now == old || now == written) << now.size();
        EXPECT_EQ(flushed, now == written);
        EXPECT_EQ(flushed, room >= written.size());
        if (!flushed) {
            EXPECT_TRUE(key.LastError().contains(UserFile())) << qPrintable(key.LastError());
            // Still pending: with room again the next write goes through.
            EXPECT_TRUE(key.CloseKey()) << qPrintable(key.LastError());
            EXPECT_EQ(ReadFile(UserFile()), written);
        }
        // Whatever the outcome, no partly written file may be left beside the settings file.
        EXPECT_EQ(QDir(m_dir.path() + QStringLiteral("/user")).entryList(QDir::Files | QDir::Hidden),
                  QStringList {QStringLiteral("Velmora.conf")});
    }
}

// A settings save is done only when it lasts: the new settings folder is
// synced into its parent, and a sync that fails at any step (the folder's
// parent, the file's data, its folder) fails the save with the file named.
TEST_F(RegistryTest, SaveIsDurableAndAFailedSyncIsReported)
{
    // save returns an empty string on success, or else the error text. A failed open with no text
    // gives "not opened" so that it still counts as an error.
    const auto save = [](int value) {
        RegistryKey key(RegistryRoot::CurrentUser, RegistryKey::SettingsKey);
        if (!key.OpenKey(true))
            return key.LastError().isEmpty() ? QStringLiteral("not opened") : key.LastError();
        key.WriteInteger(QStringLiteral("Value"), value);
        return key.CloseKey() ? QString() : key.LastError();
    };
    std::vector<TSyncRecord> log;
    SetSyncLog(&log);
    const QString first = save(1);
    SetSyncLog(nullptr);
    ASSERT_TRUE(first.isEmpty()) << qPrintable(first);
    int syncs = 0;
    bool parentSynced = false;
    // Every logged step except a rename counts as a sync. The user folder is new on the first
    // save, so its parent, the temporary folder, must be synced as a folder.
    for (const TSyncRecord &record : log) {
        syncs += record.Step != TSyncStep::Rename;
        parentSynced = parentSynced ||
                       (record.Step == TSyncStep::FolderSync && QDir::cleanPath(record.Path) == m_dir.path());
    }
    EXPECT_TRUE(parentSynced);
    ASSERT_GE(syncs, 3);

    // Each run removes the user folder so the save must create it again. SetSyncFailure(n) fails
    // the n-th sync and is reset to 0 after the run, and the error must name the file or its
    // folder.
    for (int n = 1; n <= syncs; ++n) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(QDir(m_dir.path() + QStringLiteral("/user")).removeRecursively());
        SetSyncFailure(n);
        const QString error = save(2);
        SetSyncFailure(0);
        EXPECT_TRUE(error.contains(UserFile()) || error.contains(m_dir.path() + QStringLiteral("/user")))
            << qPrintable(error);
    }
}
