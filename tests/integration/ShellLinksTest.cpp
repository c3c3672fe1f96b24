/*
 * Tests TShellLink against sample shortcut files in a folder supplied by the build. It checks
 * reading a target and arguments, EShellLinkError messages on failed loads and saves while the
 * object stays usable, saving and reloading, and expanding folder macros at the start of a name
 * into QStandardPaths folders. It also covers the minimal IUnknown-style interface and reference
 * count, and RoundMasked's conversion of long doubles to int32. Folder builds the expected folder
 * paths, and RaisedMessage turns a thrown error into its text.
 */
#include "ShellLinks.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>

namespace {

const QString kSamples = QStringLiteral(VELMORA_SAMPLES_DIR "/lnk/");

QString Folder(QStandardPaths::StandardLocation location, const QString &tail = QString())
{
    // For example, a Desktop location "/home/u/Desktop" gives "/home/u/Desktop/"; a tail such as
    // "/autostart" is appended before the slash check.
    QString path = QStandardPaths::writableLocation(location) + tail;
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

// Runs the call and returns the message it raised ('' when none).
template <typename Call>
QString RaisedMessage(Call call)
{
    // Only EShellLinkError is caught; any other exception propagates and fails the test.
    try {
        call();
    } catch (const EShellLinkError &e) {
        return e.Message();
    }
    return QString();
}

} // namespace

TEST(ShellLinks, ReadsTargetAndArgumentsOfADroppedShortcut)
{
    const struct {
        const char *file;
        QString path, arguments;
    } cases[] = {
        {"sample14.lnk", QStringLiteral("C:\\AnonymusBrowser-v2.0\\AnonymusBrowser.exe"),
         QStringLiteral("no_ipcheck no_resize username=05551112233 password=123456")},
        {"decoding_error2.lnk", QStringLiteral("C:\\Windows\\System32\\cmd.exe"),
         QStringLiteral("/C .\\WindowsServices\\movemenoreg.vbs")},
        {"sample17.lnk", QStringLiteral("C:\\Users\\Asus-PC\\Downloads"), QString()},
        {"unknown_target.lnk", QString(), QString()},
    };
    // A single object is reused across the cases, so the empty path of the last sample shows that
    // each load replaces the earlier values.
    TShellLink link;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_TRUE(link.LoadFromFile(kSamples + QLatin1String(c.file)));
        EXPECT_EQ(link.GetPath(), c.path);
        EXPECT_EQ(link.GetArguments(), c.arguments);
        EXPECT_EQ(link.LastResult, 0);
    }
}

TEST(ShellLinks, FailuresRaiseTheirMessageAndLeaveTheObjectUsable)
{
    QTemporaryDir dir;
    const QString notALink = dir.filePath(QStringLiteral("note.lnk"));
    QFile file(notALink);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("just some text, not a shortcut");
    file.close();

    TShellLink link;
    ASSERT_TRUE(link.LoadFromFile(kSamples + QStringLiteral("sample9.lnk")));
    // A file that is not a shortcut raises the message, and LastResult stays 0 afterwards.
    EXPECT_EQ(RaisedMessage([&] { link.LoadFromFile(notALink); }),
              QStringLiteral("Cannot load shortcut ") + notALink);
    EXPECT_EQ(link.LastResult, 0);
    // The shortcut loaded before is still there.
    EXPECT_EQ(link.GetArguments(), QStringLiteral("no_ipcheck no_resize"));

    const QString missing = dir.filePath(QStringLiteral("missing.lnk"));
    EXPECT_EQ(RaisedMessage([&] { link.LoadFromFile(missing); }), QStringLiteral("Cannot load shortcut ") + missing);

    // The message names the file as passed, not as expanded.
    const QString macroName = QStringLiteral("{$MyDocs}/no such shortcut 5d1e.lnk");
    // The message keeps the macro form as passed, while WideFileName below holds the expanded
    // path.
    EXPECT_EQ(RaisedMessage([&] { link.LoadFromFile(macroName); }),
              QStringLiteral("Cannot load shortcut ") + macroName);
    EXPECT_EQ(link.WideFileName, Folder(QStandardPaths::DocumentsLocation) + QStringLiteral("no such shortcut 5d1e.lnk"));

    const QString unwritable = dir.filePath(QStringLiteral("no/such/folder/x.lnk"));
    // Saving into a folder that does not exist raises the matching save message.
    EXPECT_EQ(RaisedMessage([&] { link.SaveToFile(unwritable); }), QStringLiteral("Cannot save shortcut ") + unwritable);
    EXPECT_EQ(link.LastResult, 0);
}

TEST(ShellLinks, SaveThenLoad)
{
    QTemporaryDir dir;
    TShellLink link;
    ASSERT_TRUE(link.LoadFromFile(kSamples + QStringLiteral("sample6.lnk")));
    const QString path = link.GetPath();
    const QString arguments = link.GetArguments();
    const QString copy = dir.filePath(QStringLiteral("copy.lnk"));
    EXPECT_TRUE(link.SaveToFile(copy));
    // A successful save makes the saved path the object's file name.
    EXPECT_EQ(link.WideFileName, copy);

    TShellLink other;
    ASSERT_TRUE(other.LoadFromFile(copy));
    EXPECT_EQ(other.GetPath(), path);
    EXPECT_EQ(other.GetArguments(), arguments);
    EXPECT_EQ(other.ShellLink.IconLocation, QStringLiteral("C:\\b5tcj\\e25d12f380_96.ico"));

    // A shortcut made here to a local program.
    TShellLink made;
    // A shortcut built from scratch: the leading space in Arguments makes path plus arguments read
    // as a single command line.
    made.ShellLink.HasLocalPath = true;
    made.ShellLink.LocalBasePath = QStringLiteral("/usr/bin/xdg-open");
    made.ShellLink.Arguments = QStringLiteral(" https://example.org/");
    ASSERT_TRUE(made.SaveToFile(dir.filePath(QStringLiteral("made.lnk"))));
    ASSERT_TRUE(other.LoadFromFile(dir.filePath(QStringLiteral("made.lnk"))));
    EXPECT_EQ(other.GetPath() + other.GetArguments(), QStringLiteral("/usr/bin/xdg-open https://example.org/"));
}

// Macros match without regard to case. Programs and startmenu both map to the applications folder,
// and startup maps to autostart under the generic config folder.
TEST(ShellLinks, FolderMacrosAtTheStartOfTheName)
{
    const QString desktop = Folder(QStandardPaths::DesktopLocation);
    const QString docs = Folder(QStandardPaths::DocumentsLocation);
    const QString apps = Folder(QStandardPaths::ApplicationsLocation);
    const QString autostart = Folder(QStandardPaths::GenericConfigLocation, QStringLiteral("/autostart"));
    const struct {
        QString name, expanded;
    } cases[] = {
        {QStringLiteral("{$Desktop}\\a.lnk"), desktop + QStringLiteral("a.lnk")},
        {QStringLiteral("{$desktop}/a.lnk"), desktop + QStringLiteral("a.lnk")},
        {QStringLiteral("{$mydocs}x.lnk"), docs + QStringLiteral("x.lnk")},
        {QStringLiteral("{$PROGRAMS}/Tools/t.lnk"), apps + QStringLiteral("Tools/t.lnk")},
        {QStringLiteral("{$startmenu}\\s.lnk"), apps + QStringLiteral("s.lnk")},
        {QStringLiteral("{$startup}/u.lnk"), autostart + QStringLiteral("u.lnk")},
        // Only one separator goes; a macro is replaced once.
        {QStringLiteral("{$desktop}//b.lnk"), desktop + QStringLiteral("/b.lnk")},
        {QStringLiteral("{$desktop}{$mydocs}c.lnk"), desktop + QStringLiteral("{$mydocs}c.lnk")},
        // Not at the start: left alone.
        {QStringLiteral("C:\\{$desktop}\\a.lnk"), QStringLiteral("C:\\{$desktop}\\a.lnk")},
        {QStringLiteral("/tmp/{$desktop}/a.lnk"), QStringLiteral("/tmp/{$desktop}/a.lnk")},
        {QStringLiteral(" {$desktop}a.lnk"), QStringLiteral(" {$desktop}a.lnk")},
        {QStringLiteral("{$desk}a.lnk"), QStringLiteral("{$desk}a.lnk")},
    };
    TShellLink link;
    for (const auto &c : cases)
        EXPECT_EQ(link.ExpandFileName(c.name), c.expanded) << c.name.toStdString();
    // After the calls, DesktopPath and StartupPath hold the same slash-ended folders that the test
    // built.
    EXPECT_EQ(link.DesktopPath, desktop);
    EXPECT_EQ(link.StartupPath, autostart);
}

TEST(ShellLinks, BaseInterfaceOnly)
{
    TShellLink link;
    void *obj = nullptr;
    // The IUnknown id succeeds and hands back the object's TUnknown base pointer.
    EXPECT_EQ(link.QueryInterface(TUnknown::IID_IUnknown, &obj), TUnknown::S_OK);
    EXPECT_EQ(obj, static_cast<TUnknown *>(&link));
    EXPECT_EQ(link.RefCount, 1);
    obj = &link;
    // Any other id fails and clears obj, even though obj held a pointer before the call.
    EXPECT_EQ(link.QueryInterface(QUuid(QStringLiteral("{000214EE-0000-0000-C000-000000000046}")), &obj),
              TUnknown::E_NOINTERFACE);
    EXPECT_EQ(obj, nullptr);
    // The count goes up and down with each call; the object lives on the stack and stays valid at
    // zero.
    EXPECT_EQ(link._AddRef(), 2);
    EXPECT_EQ(link._Release(), 1);
    EXPECT_EQ(link._Release(), 0); // nothing is freed
}

TEST(ShellLinks, RoundMaskedNeverRaisesAndKeepsTheCallersMode)
{
    // The value reported for anything that does not fit in int32, including infinity and NaN.
    constexpr int32_t kIndefinite = std::numeric_limits<int32_t>::min();
    const struct {
        long double value;
        int32_t expected;
    } cases[] = {
        {2.5L, 2},
        {3.5L, 4},
        {-2.5L, -2},
        {-0.5L, 0},
        {0.49999L, 0},
        {1e10L, kIndefinite},
        {-1e10L, kIndefinite},
        {2147483647.4L, 2147483647},
        {2147483647.5L, kIndefinite}, // rounds to 2^31
        {-2147483648.0L, -2147483648},
        {-2147483648.5L, -2147483648}, // ties to even
        {std::numeric_limits<long double>::infinity(), kIndefinite},
        {std::numeric_limits<long double>::quiet_NaN(), kIndefinite},
    };
    const int savedMode = std::fegetround();
    // The caller's rounding mode is neither used nor changed.
    ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
    for (const auto &c : cases)
        EXPECT_EQ(RoundMasked(c.value), c.expected) << double(c.value);
    // The mode set by the test is still in place afterwards, and the saved mode is then restored
    // for later tests.
    EXPECT_EQ(std::fegetround(), FE_UPWARD);
    std::fesetround(savedMode);
}
