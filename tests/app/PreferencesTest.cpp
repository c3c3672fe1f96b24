/*
 * Tests the preferences module against real files under a temporary folder. The fixture points the
 * user and machine-wide settings files, the autostart folder, the data root and the shared root
 * there through environment variables, and swaps in an in-memory secret store. Each test resets
 * the global Prefs and drives the load and save calls, or the full start and exit through
 * InitPreferences and FinalizePreferences, then checks Prefs, the raw ini text and the store.
 * SettingsValues lists every stored value for the round-trip tests. TMoveTestScope fails a
 * catalog-folder move at a chosen write so the tests can check what the next start recovers.
 */
#include "app/Preferences.h"
#include "FileAccessSupport.h"
#include "TestSupport.h"

#include "Catalog.h"
#include "CatalogEnvironment.h"
#include "app/CatalogFolderSettings.h"
#include "app/WindowHelpers.h"

#include "CoderPref.h"
#include "platform/Registry.h"
#include "platform/SafeWrite.h"
#include "platform/SecretStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QLockFile>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace {

using namespace TestSupport;

// Every stored file of the settings lives in a temporary folder; the secret
// store is an in-memory one.
class PreferencesTest : public ::testing::Test
{
protected:
    // Members are initialized in declaration order, and m_dir comes before the ScopedEnv members,
    // so Path() can already use m_dir.path() here. Each variable therefore names a location inside
    // this test's own temporary folder. The read-only variable gets an empty QByteArray, and only
    // MachineWideKeyFallsBackToReadOnly sets it to "1" in its own scope.
    PreferencesTest()
        : m_user("VELMORA_USER_CONFIG", QFile::encodeName(Path("user/Velmora.conf"))),
          m_machine("VELMORA_MACHINE_CONFIG", QFile::encodeName(Path("machine/Velmora.conf"))),
          m_readOnly("VELMORA_MACHINE_CONFIG_READONLY", QByteArray()),
          m_autostart("VELMORA_AUTOSTART_DIR", QFile::encodeName(Path("autostart"))),
          m_data("XDG_DATA_HOME", QFile::encodeName(Path("data"))),
          m_shared("VELMORA_SHARED_ROOT", QFile::encodeName(Path("common")))
    {
    }

    // An ASSERT in SetUp ends the test before its body runs, so no test ever writes outside the
    // temporary folder. Prefs is reset here because it is a global that outlives each test. The
    // store is registered before any load reads passphrases.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        Prefs = TPreferences();
        SetSecretStore(&m_store);
    }

    // The store is unregistered before m_store is destroyed with the fixture. The coder key is
    // restored because OldFileValuesAreMovedIntoTheSecretStore changes it and the next test would
    // otherwise code with the wrong key.
    void TearDown() override
    {
        SetSecretStore(nullptr);
        Prefs = TPreferences();
        SetPrefCoderKey(kDefaultPrefCoderKey);
    }

    // Joins with one '/'. A relative part with a trailing slash keeps it, so Path("mine/") ends in
    // '/', the same way the folder values in Prefs do.
    QString Path(const char *relative) const { return m_dir.path() + QLatin1Char('/') + QLatin1String(relative); }
    QString UserFile() const { return Path("user/Velmora.conf"); }
    QString MachineFile() const { return Path("machine/Velmora.conf"); }

    // A value of the user's settings as stored, read past the registry layer.
    QVariant Stored(const QString &name) const
    {
        // Keys live in the "Settings" group of the ini file. A missing key gives an invalid
        // QVariant, and several tests check for that with isValid().
        QSettings raw(UserFile(), QSettings::IniFormat);
        return raw.value(QStringLiteral("Settings/") + name);
    }

    // Stores values in the user's settings file, past the registry layer.
    void Store(const QList<QPair<QString, QString>> &values) const
    {
        // Every value is written as a string, the same way a hand-edited file would hold it.
        // sync() puts the file on disk before the next load opens it through the registry layer.
        QSettings raw(UserFile(), QSettings::IniFormat);
        for (const auto &value : values)
            raw.setValue(QStringLiteral("Settings/") + value.first, value.second);
        raw.sync();
    }

    // A fresh start: every variable at its initial value, then loaded.
    static void Reload()
    {
        // Without the reset, a variable whose key is absent from the file would keep the value an
        // earlier step left in Prefs instead of its default.
        Prefs = TPreferences();
        LoadConfig();
    }

    // Must stay the first member: the ScopedEnv initializers call Path(). Being destroyed last, it
    // removes the folder only after every variable has been restored.
    QTemporaryDir m_dir;
    ScopedEnv m_user;
    ScopedEnv m_machine;
    ScopedEnv m_readOnly;
    ScopedEnv m_autostart;
    ScopedEnv m_data;
    ScopedEnv m_shared;
    MemorySecretStore m_store;
};

// One value of the "Settings" key: its stored default, another valid stored
// text, and the variable in stored form.
struct ValueCase
{
    // The exact key under "Settings/", compared both with what is stored and with the child keys
    // of the saved file.
    const char *name;
    // What a load with no file gives and what a save then writes, as text.
    QByteArray defaultText;
    // A valid value that differs from the default, so a round trip shows the stored text was
    // really read.
    QByteArray otherText;
    // Reads Prefs at call time, so one table serves before and after each load.
    std::function<QByteArray()> current;
};

// The same "1"/"0" form the settings file stores for flags.
QByteArray BoolText(bool value)
{
    return value ? "1" : "0";
}

// The other text is the negated default, so every flag is checked in both states.
#define BOOL_VALUE(name, var, def) \
    ValueCase { name, BoolText(def), BoolText(!(def)), [] { return BoolText(Prefs.var); } }
// Integers are compared through QByteArray::number, the decimal text QSettings stores.
#define INT_VALUE(name, var, def, other) \
    ValueCase { name, QByteArray::number(def), QByteArray::number(other), [] { return QByteArray::number(Prefs.var); } }
// expr sits inside the lambda, so it reads Prefs each time current() is called and not once when
// the table is built.
#define TEXT_VALUE(name, def, other, expr) \
    ValueCase { name, def, other, [] { return QByteArray(expr); } }

// Built on every call, because the "Left" default depends on the screen at that moment.
std::vector<ValueCase> SettingsValues()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // The default left edge is the primary screen width minus 300. For example, a 1920-wide screen
    // gives 1620, and with no screen the value is -300.
    const int left = (screen ? screen->geometry().width() : 0) - 300;
    // The names must match the stored keys exactly. EveryValueHasItsDefaultAndSurvivesSaveAndLoad
    // compares this list with the keys a save writes, so a newly stored value needs an entry here.
    // The "CustomPath" other text already ends in '/', since a load adds one, and "PassFour" is
    // compared as upper-case hex of its bytes.
    return {
        TEXT_VALUE("CoderKey", "qorvandelthimus", "abcdefghijklmno", Prefs.CoderKey),
        BOOL_VALUE("StayOnTop", StayOnTop, false),
        BOOL_VALUE("MultipleInstance", MultipleInstance, false),
        BOOL_VALUE("MinimizeOnClose", MinimizeOnClose, true),
        BOOL_VALUE("CloseOnSelect", CloseOnSelect, true),
        BOOL_VALUE("MinimizeOnBrowser", MinimizeOnBrowser, false),
        BOOL_VALUE("StartMinimized", StartMinimized, false),
        INT_VALUE("Top", WindowTop, 100, -20),
        INT_VALUE("Left", WindowLeft, left, 17),
        INT_VALUE("Width", WindowWidth, 274, 300),
        INT_VALUE("Height", WindowHeight, 540, 600),
        INT_VALUE("KWWidth", KWWidth, 160, 170),
        INT_VALUE("KWHeight", KWHeight, 320, 330),
        BOOL_VALUE("KWPOpen", KWPOpen, false),
        INT_VALUE("PropLeft", PropLeft, 0, 40),
        INT_VALUE("PropTop", PropTop, 0, 50),
        BOOL_VALUE("PrivCustom", PrivCustom, false),
        TEXT_VALUE("CustomPath", "", "/srv/my catalogs/", Prefs.CustomPath.toUtf8()),
        BOOL_VALUE("DetailsOpen", DetailsOpen, true),
        INT_VALUE("StartCatalogId", StartCatalogId, 1, 2),
        TEXT_VALUE("StartCatalog", "Velmora Favorites", "Caf\xC3\xA9 links", Prefs.StartCatalog),
        BOOL_VALUE("StartPublic", StartPublic, false),
        BOOL_VALUE("ExpandOnDrop", ExpandOnDrop, true),
        BOOL_VALUE("HideFileExt", HideFileExt, true),
        BOOL_VALUE("UseGradient", UseGradient, true),
        INT_VALUE("GradStart", GradStart, 16777198, 1),
        INT_VALUE("GradStop", GradStop, 16506843, 2),
        INT_VALUE("TreeBack", TreeBack, 16578029, 3),
        INT_VALUE("KeywordsBack", KeywordsBack, 16578029, 4),
        INT_VALUE("UrlMark", UrlMark, 255, 5),
        INT_VALUE("FolderMark", FolderMark, 0, 6),
        BOOL_VALUE("LookName", LookName, true),
        BOOL_VALUE("LookUrl", LookUrl, true),
        BOOL_VALUE("LookDescription", LookDescription, true),
        BOOL_VALUE("LookKeywords", LookKeywords, false),
        BOOL_VALUE("HotKeySame", HotKeySame, true),
        INT_VALUE("HotKeyActMod", HotKeyActMod, 3, 6),
        INT_VALUE("HotKeyAct", HotKeyAct, 83, 65),
        INT_VALUE("HotKeyDctMod", HotKeyDctMod, 3, 5),
        INT_VALUE("HotKeyDct", HotKeyDct, 83, 68),
        INT_VALUE("HotKeyBookMod", HotKeyBookMod, 3, 9),
        INT_VALUE("HotKeyBook", HotKeyBook, 66, 67),
        TEXT_VALUE("Ratings", "0 - Not Rated;1 - Investigate;2 - Interesting;3 - Excellent;", "0 - None;5 - Top, really;",
                   JoinRatings(Prefs.Ratings)),
        BOOL_VALUE("AllowGroupRating", AllowGroupRating, false),
        INT_VALUE("TreeFontSize", TreeFontSize, 9, 11),
        INT_VALUE("KeywordFontSize", KeywordFontSize, 9, 12),
        BOOL_VALUE("PassOne", PassOne, true),
        BOOL_VALUE("PassTwo", PassTwo, false),
        BOOL_VALUE("PassThree", PassThree, false),
        TEXT_VALUE("PassFour", "", "00A1B2C3D4E5F60718293A4B5C6D7E00", Prefs.PassFour.toHex().toUpper()),
        BOOL_VALUE("UseShared", UseShared, true),
        BOOL_VALUE("FetchDesc", FetchDesc, true),
        BOOL_VALUE("FetchKeyw", FetchKeyw, true),
        BOOL_VALUE("GenKey", GenKey, true),
        BOOL_VALUE("UseTitle", UseTitle, true),
        BOOL_VALUE("UseHttp", UseHttp, false),
        BOOL_VALUE("TipOfTheDay", TipOfTheDay, true),
        INT_VALUE("TipNr", TipNr, 0, 8),
        BOOL_VALUE("AutoPurge", AutoPurge, true),
    };
}

// A start-up that recovers a catalog-folder move cut short: the catalogs
// made through the catalog store, message boxes answered by the test hook,
// the fault plan off again afterwards.
class TMoveTestScope
{
public:
    // Catalogs made in this scope go through m_environment. Message boxes are recorded by the test
    // hook instead of being shown, so their texts can be checked.
    TMoveTestScope()
    {
        SetCatalogEnvironment(&m_environment);
        MessageBoxTestHook::Reset();
        MessageBoxTestHook::SetEnabled(true);
    }
    ~TMoveTestScope()
    {
        // The fault plan is cleared even when a test stopped mid-move, so later file writes behave
        // normally. The environment is unregistered before m_environment is destroyed.
        SetWriteFaultPlan(0);
        SetCatalogEnvironment(nullptr);
        MessageBoxTestHook::Reset();
    }
    // Private is pointed at the folder before the catalog is constructed, so "Work" is made there.
    // The tests expect Work.vmc, Work.vmk and Work.vmx as a result. An ASSERT here only returns
    // from this helper, not from the calling test.
    void MakeCatalog(const QString &folder)
    {
        m_environment.Private = folder;
        TCatalog catalog(QStringLiteral("Work"), false);
        ASSERT_TRUE(catalog.Open());
        ASSERT_GT(catalog.AddUrl("Page", "http://page.example/", "", "news", 0), 0);
    }
    // Files only, sorted by name, so the result can be compared with a literal list.
    static QStringList Files(const QString &folder) { return QDir(folder).entryList(QDir::Files, QDir::Name); }
    // Moves the catalogs as Preferences does, the process dying before
    // write `crashAt` of the move.
    static void MoveAndCrash(bool shared, const QString &from, const QString &to, int crashAt)
    {
        // Built as Preferences builds it for a private or shared move from `from` to `to`. The
        // journal file is the one the next start looks for, and Store is the callback that saves
        // the folder setting.
        TFolderMoveRequest request;
        request.From = from;
        request.To = to;
        request.Shared = shared;
        request.Before = {false, QString()};
        request.After = {true, to};
        request.JournalFile = FolderMoveJournalFile();
        request.Store = StoreCatalogFolderSetting;
        // The fault plan makes write number crashAt fail as if the process had died.
        // MoveCatalogFolder then returns with the move left half done.
        SetWriteFaultPlan(crashAt, true);
        MoveCatalogFolder(request);
        // Checks that the fault really fired. Otherwise a completed move would pass for a
        // recovered one.
        EXPECT_TRUE(WriteCrashHappened());
        SetWriteFaultPlan(0);
    }

private:
    TDefaultCatalogEnvironment m_environment;
};

// A fresh program start: Prefs back to its initial values, then the full start-up, which includes
// recovering any journaled move. Reload, by contrast, only loads the configuration.
void Start()
{
    Prefs = TPreferences();
    InitPreferences();
}

// A start, a catalog in the private folder, then a move of it to newFolder
// that dies when the keyword file has moved and the index not yet. The old
// private folder.
QString StartAndCrashMidMove(TMoveTestScope &scope, const QString &newFolder)
{
    // Fault point 3 falls among the file moves (2 to 4), after the keyword file and before the
    // index, so the catalog is split between the two folders.
    Start();
    const QString oldFolder = Prefs.PrivateFolder;
    scope.MakeCatalog(oldFolder);
    TMoveTestScope::MoveAndCrash(false, oldFolder, newFolder, 3);
    return oldFolder;
}

} // namespace

// The temporary folder starts empty, so the first load reads no settings file at all.
TEST_F(PreferencesTest, EveryValueHasItsDefaultAndSurvivesSaveAndLoad)
{
    const std::vector<ValueCase> values = SettingsValues();

    // From nothing: every variable takes its default, and a save writes
    // every value, each with its default, and nothing else.
    LoadConfig();
    for (const ValueCase &v : values)
        EXPECT_EQ(v.current(), v.defaultText) << v.name;
    SaveConfig();
    // Collects every table name so it can be compared with the stored keys below.
    QStringList names;
    for (const ValueCase &v : values) {
        names << QLatin1String(v.name);
        EXPECT_EQ(Stored(QLatin1String(v.name)).toString().toUtf8(), v.defaultText) << v.name;
    }
    // Both lists are sorted because childKeys and the table use different orders. The equality
    // shows the save writes no key beyond the table.
    QSettings raw(UserFile(), QSettings::IniFormat);
    raw.beginGroup(QStringLiteral("Settings"));
    QStringList stored = raw.childKeys();
    stored.sort();
    names.sort();
    EXPECT_EQ(stored, names);

    // Every stored value replaces its default ...
    QList<QPair<QString, QString>> others;
    // Every value is replaced with its other text in a single file before one reload.
    for (const ValueCase &v : values)
        others.append({QLatin1String(v.name), QString::fromUtf8(v.otherText)});
    Store(others);
    // Reload resets Prefs first, so a value the load did not read would show up as its default and
    // fail.
    Reload();
    for (const ValueCase &v : values)
        EXPECT_EQ(v.current(), v.otherText) << v.name;

    // ... and is written back as it was read ("StartPublic" is written from
    // the shared flag of the last catalog).
    Prefs.LastCatalogShared = Prefs.StartPublic;
    // Saves the values just loaded, without any change, to show that reading and writing are
    // symmetric.
    SaveConfig();
    for (const ValueCase &v : values)
        EXPECT_EQ(Stored(QLatin1String(v.name)).toString().toUtf8(), v.otherText) << v.name;
}

// The machine-wide file uses the "Config" group, separate from the user's "Settings".
TEST_F(PreferencesTest, DerivedValuesAndReadingRule)
{
    Store({{QStringLiteral("CustomPath"), QStringLiteral("/d/Cat")},
           {QStringLiteral("Ratings"), QStringLiteral("a;b")},
           {QStringLiteral("Top"), QStringLiteral("abc")},
           {QStringLiteral("StartCatalog"), QStringLiteral("Work")}});
    WriteFile(MachineFile(), "[Config]\nShared=/srv/shared\n");
    LoadConfig();
    // The load adds the trailing '/' that "/d/Cat" lacks.
    EXPECT_EQ(Prefs.CustomPath, QStringLiteral("/d/Cat/"));
    EXPECT_EQ(Prefs.SharedPath, QStringLiteral("/srv/shared/"));
    // The custom folders are used only when chosen.
    EXPECT_EQ(Prefs.DefaultPrivateFolder, Path("data/Velmora Private/"));
    EXPECT_EQ(Prefs.PrivateFolder, Prefs.DefaultPrivateFolder);
    EXPECT_EQ(Prefs.DefaultSharedFolder, Path("common/Velmora Shared/"));
    EXPECT_EQ(Prefs.SharedFolder, Prefs.DefaultSharedFolder);
    // Only an entry ended by ';' is taken as a rating: "a;b" gives {"a"} and the unterminated "b"
    // is dropped.
    EXPECT_EQ(Prefs.Ratings, QList<QByteArray> {"a"});
    EXPECT_EQ(Prefs.WindowTop, 100);  // a value that is not an integer is not taken
    // The stored "StartCatalog" is read into LastCatalog.
    EXPECT_EQ(Prefs.LastCatalog, QByteArray("Work"));
    EXPECT_FALSE(Prefs.ConfigReadOnly);

    // PrivCustom in the user file and SharedCustom in the machine file each switch their folder
    // from the default to the stored path.
    Store({{QStringLiteral("PrivCustom"), QStringLiteral("1")}});
    WriteFile(MachineFile(), "[Config]\nSharedCustom=1\nShared=/srv/shared/\n");
    Reload();
    EXPECT_EQ(Prefs.PrivateFolder, QStringLiteral("/d/Cat/"));
    EXPECT_EQ(Prefs.SharedFolder, QStringLiteral("/srv/shared/"));
    // Loading twice does not repeat the ratings.
    LoadSettings();
    EXPECT_EQ(Prefs.Ratings, QList<QByteArray> {"a"});
}

TEST_F(PreferencesTest, StartCatalogIsSavedByTheStartChoice)
{
    // Each case sets StartCatalogId and compares the two stored keys it leads to.
    struct Case
    {
        int32_t id;
        QString startCatalog;
        QString startPublic;
    } cases[] = {
        {0, QString(), QStringLiteral("1")},           // "StartPublic" left as it was
        {1, QStringLiteral("Last"), QStringLiteral("0")},
        {2, QStringLiteral("Chosen"), QStringLiteral("0")},
    };
    // For id 0 an empty "StartCatalog" is written and "StartPublic" keeps the stored "1". For ids
    // 1 and 2 "StartPublic" is written from LastCatalogShared, false here, even though the loaded
    // StartPublic was true. Id 1 stores LastCatalog and id 2 stores the chosen name.
    for (const Case &c : cases) {
        // Stores "1" first in each round, so case 0 can show it is left alone.
        Store({{QStringLiteral("StartPublic"), QStringLiteral("1")}});
        Reload();
        Prefs.StartCatalogId = c.id;
        Prefs.StartCatalog = "Chosen";
        Prefs.LastCatalog = "Last";
        Prefs.LastCatalogShared = false;
        SaveSettings();
        EXPECT_EQ(Stored(QStringLiteral("StartCatalog")).toString(), c.startCatalog) << c.id;
        EXPECT_EQ(Stored(QStringLiteral("StartPublic")).toString(), c.startPublic) << c.id;
    }
}

TEST_F(PreferencesTest, MachineWideKeyFallsBackToReadOnly)
{
    // CheckAccess=1 in the machine file together with the read-only variable makes the load mark
    // the configuration read-only. The values are still read from the file.
    const QByteArray machine = "[Config]\nCheckAccess=1\nSharedCustom=1\nShared=/srv/shared/\n";
    WriteFile(MachineFile(), machine);
    ScopedEnv readOnly("VELMORA_MACHINE_CONFIG_READONLY", "1");
    LoadConfig();
    EXPECT_TRUE(Prefs.ConfigReadOnly);
    EXPECT_TRUE(Prefs.SharedCustom);
    EXPECT_EQ(Prefs.SharedFolder, QStringLiteral("/srv/shared/"));

    // The per-user values are still saved; the machine-wide file is not touched.
    Prefs.SharedCustom = false;
    Prefs.StayOnTop = true;
    SaveConfig();
    EXPECT_EQ(ReadFile(MachineFile()), machine);
    EXPECT_EQ(Stored(QStringLiteral("StayOnTop")).toString(), QStringLiteral("1"));
}

TEST_F(PreferencesTest, WritableMachineWideKeyIsMarkedOnce)
{
    // With no machine file present, the load writes CheckAccess=0 into it and treats it as
    // writable.
    LoadConfig();
    EXPECT_FALSE(Prefs.ConfigReadOnly);
    QSettings raw(MachineFile(), QSettings::IniFormat);
    EXPECT_EQ(raw.value(QStringLiteral("Config/CheckAccess")).toString(), QStringLiteral("0"));

    // Saved into the writable machine file and read back by the reload below.
    Prefs.SharedCustom = true;
    Prefs.SharedPath = QStringLiteral("/srv/x/");
    SaveConfig();
    Reload();
    EXPECT_EQ(Prefs.SharedFolder, QStringLiteral("/srv/x/"));
}

TEST_F(PreferencesTest, UnreachableSettingsFileLeavesTheDefaults)
{
    // A regular file named "blocker" is used as a parent folder, so the settings file can be
    // neither read nor made.
    WriteFile(Path("blocker"), "file");
    ScopedEnv blocked("VELMORA_USER_CONFIG", QFile::encodeName(Path("blocker/user/Velmora.conf")));
    LoadConfig();
    // Both values are their defaults from the table.
    EXPECT_EQ(Prefs.WindowWidth, 274);
    EXPECT_EQ(Prefs.StartCatalog, QByteArray("Velmora Favorites"));
    SaveConfig();  // writes nothing, fails quietly
    EXPECT_FALSE(QFile::exists(Path("blocker/user/Velmora.conf")));
}

TEST_F(PreferencesTest, PassFourKeepsAllSixteenBytes)
{
    // Sixteen bytes each, including zero bytes inside and at the end and bytes above 0x7F. A
    // text-based conversion would cut or change such bytes.
    const QByteArray digests[] = {
        QByteArray("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F", 16),
        QByteArray("\xFF\xFE\x00\x00\x80\x7F\x00\x41\x42\x00\x00\x00\xC3\xA9\x0D\x00", 16),
        QByteArray(16, '\0'),
    };
    for (const QByteArray &digest : digests) {
        LoadConfig();
        Prefs.PassFour = digest;
        SaveConfig();
        // Sixteen bytes are written as 32 hex digits.
        EXPECT_EQ(Stored(QStringLiteral("PassFour")).toString().size(), 32);
        Reload();
        EXPECT_EQ(Prefs.PassFour, digest);
    }
    // A stored text that is not hexadecimal reads as no digest.
    Store({{QStringLiteral("PassFour"), QStringLiteral("not a digest")}});
    Reload();
    EXPECT_TRUE(Prefs.PassFour.isEmpty());
}

TEST_F(PreferencesTest, PassphrasesGoToTheSecretStoreNeverToTheFile)
{
    // The passphrases are kept across runs only while PassThree is on.
    LoadConfig();
    Prefs.PassThree = true;
    Prefs.MainPassphrase = "Main-Secret-1";
    Prefs.RememberedPassphrases = {"alpha-pass", "beta-pass"};
    SaveConfig();

    const QByteArray file = ReadFile(UserFile());
    // Neither the plain nor the coded form may appear anywhere in the file.
    for (const QByteArray &secret : {QByteArray("Main-Secret-1"), QByteArray("alpha-pass"), QByteArray("beta-pass")}) {
        EXPECT_FALSE(file.contains(secret));
        EXPECT_FALSE(file.contains(EncodePrefString(secret)));
    }
    EXPECT_FALSE(file.contains("KeywordInit"));
    EXPECT_FALSE(file.contains("Catalogs"));
    EXPECT_EQ(m_store.value(QStringLiteral("KeywordInit")), QByteArray("Main-Secret-1"));
    // The remembered list is stored as one value, each passphrase followed by the byte 0xF8. The
    // same form is used when the tests fill the store directly.
    EXPECT_EQ(m_store.value(QStringLiteral("Catalogs")), QByteArray("alpha-pass\xF8" "beta-pass\xF8"));

    // Unchanged passphrases are not written again.
    const int writes = m_store.writeCount();
    SaveSettings();
    EXPECT_EQ(m_store.writeCount(), writes);

    // Registering the store again is how these tests begin a new run. The reload must then fill
    // both passphrases from the store alone.
    SetSecretStore(&m_store);  // a new run
    Reload();
    EXPECT_EQ(Prefs.MainPassphrase, QByteArray("Main-Secret-1"));
    EXPECT_EQ(Prefs.RememberedPassphrases, (QList<QByteArray> {"alpha-pass", "beta-pass"}));
}

TEST_F(PreferencesTest, RememberingWithoutAUsableStoreIsToldOnce)
{
    MessageBoxTestHook::Reset();
    MessageBoxTestHook::SetEnabled(true);
    // The exact text of the information box, compared in full below.
    const QString told = QStringLiteral("No secret service is running, so Velmora cannot keep passphrases after it "
                                        "ends. They are remembered until then.");
    MemorySecretStore unreadable;
    unreadable.setFailReads(true);
    MemorySecretStore unavailable;
    unavailable.setAvailable(false);
    // A box is expected only when PassThree is on and the store is missing, unavailable or
    // unreadable. With PassThree off there is nothing to keep, so nothing is told.
    const struct {
        const char *what;
        SecretStore *store;
        bool passThree;
        int boxes;
    } cases[] = {
        {"a usable store keeps them", &m_store, true, 0},
        {"an unavailable store", &unavailable, true, 1},
        {"a store that cannot be read", &unreadable, true, 1},
        {"no store at all", nullptr, true, 1},
        {"nothing to keep across runs", &unavailable, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Reset for each case so that only this case's boxes are counted.
        MessageBoxTestHook::Reset();
        MessageBoxTestHook::SetEnabled(true);
        SetSecretStore(c.store); // a new run
        Prefs.PassThree = c.passThree;
        TellIfPassphrasesAreNotKept();
        // The second call within the same run must not add a box, so at most one is shown.
        TellIfPassphrasesAreNotKept(); // once per run
        const QList<MessageBoxTestHook::Shown> shown = MessageBoxTestHook::ShownBoxes();
        ASSERT_EQ(shown.size(), c.boxes);
        if (c.boxes) {
            EXPECT_EQ(shown.front().Text, told);
            EXPECT_EQ(shown.front().Kind, int(mkInformation));
        }
    }
    MessageBoxTestHook::Reset();
}

TEST_F(PreferencesTest, PassThreeOffLeavesPassphrasesUnreadAndSwitchingOffRemovesThem)
{
    // Values already in the store before the load, with PassThree off in the settings.
    m_store.write(QStringLiteral("KeywordInit"), "stored-main");
    m_store.write(QStringLiteral("Catalogs"), "one\xF8");
    LoadConfig();
    EXPECT_TRUE(Prefs.MainPassphrase.isEmpty());
    EXPECT_TRUE(Prefs.RememberedPassphrases.isEmpty());
    // While PassThree stays off the store is left alone.
    SaveConfig();
    EXPECT_TRUE(m_store.contains(QStringLiteral("KeywordInit")));

    // Turning PassThree on in the file and starting a new run makes the load read both values from
    // the store.
    Store({{QStringLiteral("PassThree"), QStringLiteral("1")}});
    SetSecretStore(&m_store);
    Reload();
    EXPECT_EQ(Prefs.MainPassphrase, QByteArray("stored-main"));
    EXPECT_EQ(Prefs.RememberedPassphrases, QList<QByteArray> {"one"});
    // Saving with PassThree now off removes both keys from the store.
    Prefs.PassThree = false;
    SaveConfig();
    EXPECT_FALSE(m_store.contains(QStringLiteral("KeywordInit")));
    EXPECT_FALSE(m_store.contains(QStringLiteral("Catalogs")));
    // Loading again with PassThree off starts without a main passphrase.
    LoadSettings();
    EXPECT_TRUE(Prefs.MainPassphrase.isEmpty());
}

TEST_F(PreferencesTest, SwitchingPassThreeOnReplacesWhatTheStoreHeld)
{
    // Stale values held by the store from an earlier run.
    m_store.write(QStringLiteral("KeywordInit"), "stale-main");
    m_store.write(QStringLiteral("Catalogs"), "stale\xF8");
    LoadConfig();
    // The passphrases were never read, so MainPassphrase is empty. The save then removes
    // "KeywordInit" rather than keeping the stale value, and it writes the new list.
    Prefs.PassThree = true;
    Prefs.RememberedPassphrases = {"fresh"};
    SaveConfig();
    EXPECT_FALSE(m_store.contains(QStringLiteral("KeywordInit")));
    EXPECT_EQ(m_store.value(QStringLiteral("Catalogs")), QByteArray("fresh\xF8"));
}

TEST_F(PreferencesTest, OldFileValuesAreMovedIntoTheSecretStore)
{
    // Older versions kept the coded passphrases in the settings file, coded
    // with the coder key in force.
    SetPrefCoderKey("abcdefghijklmno");
    const QString main = QString::fromLatin1(EncodePrefString("old-main"));
    const QString list = QString::fromLatin1(EncodePrefString("p1\xF8p2\xF8"));
    SetPrefCoderKey(kDefaultPrefCoderKey);
    Store({{QStringLiteral("CoderKey"), QStringLiteral("abcdefghijklmno")},
           {QStringLiteral("PassThree"), QStringLiteral("1")},
           {QStringLiteral("KeywordInit"), main},
           {QStringLiteral("Catalogs"), list}});
    // One load decodes the old values, puts them in the store and drops them from the file.
    LoadConfig();
    EXPECT_EQ(Prefs.MainPassphrase, QByteArray("old-main"));
    EXPECT_EQ(Prefs.RememberedPassphrases, (QList<QByteArray> {"p1", "p2"}));
    EXPECT_EQ(m_store.value(QStringLiteral("KeywordInit")), QByteArray("old-main"));
    EXPECT_EQ(m_store.value(QStringLiteral("Catalogs")), QByteArray("p1\xF8p2\xF8"));
    // An invalid QVariant means the key is gone from the settings file.
    EXPECT_FALSE(Stored(QStringLiteral("KeywordInit")).isValid());
    EXPECT_FALSE(Stored(QStringLiteral("Catalogs")).isValid());
}

// A store that takes one value and refuses the other: the refused one stays
// in the settings file, through a load and a save, until the store takes it.
TEST_F(PreferencesTest, OldFileValueTheStoreRefusesStaysInTheFile)
{
    // Coded with the default key, which TearDown left in force.
    const QString main = QString::fromLatin1(EncodePrefString("old-main"));
    const QString list = QString::fromLatin1(EncodePrefString("p1\xF8"));
    // Each round refuses one key and lets the other through, so both directions are covered.
    for (const QString &refused : {QStringLiteral("KeywordInit"), QStringLiteral("Catalogs")}) {
        SCOPED_TRACE(refused.toStdString());
        const QString taken = refused == QLatin1String("Catalogs") ? QStringLiteral("KeywordInit")
                                                                   : QStringLiteral("Catalogs");
        // A fresh store for each round, so the previous round's values and refusals are gone. It
        // is registered again because a new store object replaces the old one.
        m_store = MemorySecretStore();
        m_store.setFailWritesFor(refused);
        SetSecretStore(&m_store);
        Store({{QStringLiteral("PassThree"), QStringLiteral("1")},
               {QStringLiteral("KeywordInit"), main},
               {QStringLiteral("Catalogs"), list}});
        LoadConfig();
        SaveConfig();
        // The refused value stays in the file as the same coded text that was stored.
        EXPECT_EQ(Stored(refused).toString(), refused == QLatin1String("Catalogs") ? list : main);
        EXPECT_TRUE(m_store.contains(taken));
        EXPECT_FALSE(m_store.contains(refused));

        SetSecretStore(&m_store); // a new run
        // The reload gets each value from wherever it stayed: the taken one from the store, the
        // refused one from the file.
        Reload();
        EXPECT_EQ(Prefs.MainPassphrase, QByteArray("old-main"));
        EXPECT_EQ(Prefs.RememberedPassphrases, QList<QByteArray> {"p1"});
    }
}

TEST_F(PreferencesTest, WithoutAUsableStorePassphrasesLastThisRunOnly)
{
    const QString main = QString::fromLatin1(EncodePrefString("old-main"));
    Store({{QStringLiteral("PassThree"), QStringLiteral("1")}, {QStringLiteral("KeywordInit"), main}});
    // Loads the old value from the file, changes both passphrases and saves. The new values must
    // reach the file in neither form, and the old coded value must stay.
    const auto check = [&](const char *what) {
        LoadConfig();
        EXPECT_EQ(Prefs.MainPassphrase, QByteArray("old-main")) << what;
        Prefs.MainPassphrase = "new-main";
        Prefs.RememberedPassphrases = {"remembered"};
        SaveConfig();
        const QByteArray file = ReadFile(UserFile());
        EXPECT_FALSE(file.contains(EncodePrefString("new-main"))) << what;
        EXPECT_FALSE(file.contains(EncodePrefString("remembered\xF8"))) << what;
        // The old value is neither lost nor replaced.
        EXPECT_EQ(Stored(QStringLiteral("KeywordInit")).toString(), main) << what;
        // The store must not hold the new value either; with writes failing or the store
        // unavailable, nothing reaches it.
        EXPECT_FALSE(m_store.value(QStringLiteral("KeywordInit")).contains("new-main")) << what;
    };
    // First pass: the store reports itself unavailable.
    m_store.setAvailable(false);
    check("unavailable");
    m_store.setAvailable(true);
    // Second pass: the store is available but refuses every write. Registering it again starts a
    // new run.
    m_store.setFailWrites(true);
    SetSecretStore(&m_store);
    check("failing writes");
}

TEST_F(PreferencesTest, UnreadableStoreIsNeverOverwritten)
{
    // A value the store holds but cannot hand out while reads fail.
    m_store.write(QStringLiteral("KeywordInit"), "keep-me");
    m_store.setFailReads(true);
    Store({{QStringLiteral("PassThree"), QStringLiteral("1")}});
    LoadConfig();
    // The load could not read the store, so there is no main passphrase.
    EXPECT_TRUE(Prefs.MainPassphrase.isEmpty());
    Prefs.MainPassphrase = "typed-this-run";
    // The passphrase typed this run must not replace the value the store could not read.
    SaveConfig();
    EXPECT_EQ(m_store.value(QStringLiteral("KeywordInit")), QByteArray("keep-me"));
}

TEST_F(PreferencesTest, AutostartEntryFollowsRunAtStartup)
{
    // There is no entry in the autostart folder yet, so RunAtStartup loads as false.
    LoadConfig();
    EXPECT_FALSE(Prefs.RunAtStartup);
    Prefs.RunAtStartup = true;
    Prefs.StartMinimized = true;
    SaveConfig();
    const QByteArray entry = ReadFile(Path("autostart/Velmora.desktop"));
    // The entry runs the test binary's own path in quotes, with "-m" because StartMinimized is
    // set.
    EXPECT_TRUE(entry.contains("Exec=\"" + QCoreApplication::applicationFilePath().toUtf8() + "\" -m\n"));
    Reload();
    // RunAtStartup is read back as true once the entry exists.
    EXPECT_TRUE(Prefs.RunAtStartup);

    Prefs.RunAtStartup = false;
    SaveConfig();
    // Switching it off removes the entry file, and the reload then reads false.
    EXPECT_FALSE(QFile::exists(Path("autostart/Velmora.desktop")));
    Reload();
    EXPECT_FALSE(Prefs.RunAtStartup);
}

TEST_F(PreferencesTest, StartUpCreatesFoldersAndShutdownSavesAndWipes)
{
    Store({{QStringLiteral("PrivCustom"), QStringLiteral("1")},
           {QStringLiteral("CustomPath"), Path("mine/private")},
           {QStringLiteral("PassThree"), QStringLiteral("1")}});
    m_store.write(QStringLiteral("KeywordInit"), "secret");
    m_store.write(QStringLiteral("Catalogs"), "a\xF8" "b\xF8");
    // The full start: load, folder creation and reading the passphrases from the store.
    InitPreferences();
    EXPECT_EQ(Prefs.AppDir, QCoreApplication::applicationDirPath());
    // AppDir has no trailing '/', unlike the folder values.
    EXPECT_FALSE(Prefs.AppDir.endsWith(QLatin1Char('/')));
    // PrivCustom makes CustomPath the private folder, and the start creates it.
    EXPECT_TRUE(QFileInfo(Path("mine/private")).isDir());
    // The shared folder is the installation's (or the user's choice in
    // Preferences): a start does not make it.
    EXPECT_FALSE(QFileInfo::exists(Path("common/Velmora Shared")));
    EXPECT_EQ(Prefs.MainPassphrase, QByteArray("secret"));

    Prefs.PassFour = QByteArray(16, 'x');
    Prefs.TipNr = 4;
    // The stored values show the exit saved PassFour and TipNr before it cleared the passphrases
    // and PassFour from memory.
    FinalizePreferences();
    EXPECT_TRUE(Prefs.MainPassphrase.isEmpty());
    EXPECT_TRUE(Prefs.PassFour.isEmpty());
    EXPECT_TRUE(Prefs.RememberedPassphrases.isEmpty());
    EXPECT_EQ(Stored(QStringLiteral("TipNr")).toString(), QStringLiteral("4"));
    EXPECT_EQ(Stored(QStringLiteral("PassFour")).toString(), QString(QByteArray(16, 'x').toHex().toUpper()));
}

TEST_F(PreferencesTest, StartUpKeepsPrivateFilesFromOtherUsers)
{
    const QString privateFolder = Path("mine/private");
    Store({{QStringLiteral("PrivCustom"), QStringLiteral("1")}, {QStringLiteral("CustomPath"), privateFolder}});
    ASSERT_TRUE(QDir().mkpath(privateFolder));
    // Group and others may list and enter the folder. The files below are readable by all and the
    // settings file by others.
    const auto loose = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                     | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(privateFolder, loose));
    for (const char *name : {"a.vmc", "a.vmx", "a.vmk"}) {
        QFile file(privateFolder + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    }
    QFile::setPermissions(RegistryKey::FilePath(RegistryRoot::CurrentUser),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    InitPreferences();

    // Gives -1 when stat fails, so a missing file fails the comparison instead of reading an unset
    // mode.
    auto mode = [](const QString &path) {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
    };
    // After the start, the folder and the three catalog files are owner-only, and so is the user's
    // settings file.
    EXPECT_EQ(mode(privateFolder), 0700);
    for (const char *name : {"a.vmc", "a.vmx", "a.vmk"})
        EXPECT_EQ(mode(privateFolder + QLatin1Char('/') + QLatin1String(name)), 0600) << name;
    EXPECT_EQ(mode(RegistryKey::FilePath(RegistryRoot::CurrentUser)), 0600);

    // A file written later into the private folder is private from the start.
    const QString later = privateFolder + QStringLiteral("/b.vmx");
    // Written after the start, it must not need another start to become 0600.
    ASSERT_TRUE(SaveFileAtomically(later, "x"));
    EXPECT_EQ(mode(later), 0600);
    // Ends the run, as the start-up tests do.
    FinalizePreferences();
}

TEST_F(PreferencesTest, NumbersOutsideWhatTheirUseAllowsReadAsDefaults)
{
    const struct {
        const char *name;
        const char *stored;
        // A pointer to member, so one loop checks a different field for each case.
        int32_t TPreferences::*field;
        int32_t expected;
    } cases[] = {
        {"Width", "2147483647", &TPreferences::WindowWidth, 274},
        {"Height", "-5", &TPreferences::WindowHeight, 540},
        {"Top", "-2147483648", &TPreferences::WindowTop, 100},
        {"KWWidth", "99999999", &TPreferences::KWWidth, 160},
        {"PropLeft", "40000", &TPreferences::PropLeft, 0},
        {"StartCatalogId", "7", &TPreferences::StartCatalogId, 1},
        {"GradStart", "16777216", &TPreferences::GradStart, 16777198},
        {"UrlMark", "-1", &TPreferences::UrlMark, 255},
        {"HotKeyActMod", "16", &TPreferences::HotKeyActMod, 3},
        {"HotKeyBook", "256", &TPreferences::HotKeyBook, 66},
        {"TreeFontSize", "0", &TPreferences::TreeFontSize, 9},
        {"KeywordFontSize", "1000", &TPreferences::KeywordFontSize, 9},
        {"TipNr", "-3", &TPreferences::TipNr, 0},
        // Values inside the range stay as stored.
        {"Width", "800", &TPreferences::WindowWidth, 800},
        {"Left", "-200", &TPreferences::WindowLeft, -200},
        {"HotKeyDctMod", "15", &TPreferences::HotKeyDctMod, 15},
    };
    // Stored keys pile up across cases because the file is never removed. Each case checks only
    // its own field, and the repeated "Width" key is overwritten. A value outside its range gives
    // the field's default, not the value a previous load left.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Store({{QLatin1String(c.name), QLatin1String(c.stored)}});
        LoadConfig();
        EXPECT_EQ(Prefs.*(c.field), c.expected);
    }
}

TEST_F(PreferencesTest, StartUpFinishesOrUndoesAMoveCutShort)
{
    struct TCase
    {
        bool Shared;
        // The existing comment numbers the writes of one move.
        int CrashAt;       // write point of the move (1: the plan, 2-4: the files, 5: "moved", 6: settings)
        bool EndsInNewFolder;
    };
    // Fault point 3 lands among the file moves and is undone back to the old folder. Fault point 6
    // lands after "moved" is written and is finished in the new folder. Each happens once for a
    // private move and once for a shared one.
    const TCase cases[] = {{false, 3, false}, {false, 6, true}, {true, 3, false}, {true, 6, true}};
    TMoveTestScope scope;
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.CrashAt) + (c.Shared ? " shared" : " private"));
        // Removes the settings and the default folders of the previous case, so each case starts
        // like a first run.
        for (const char *folder : {"data", "common", "user", "machine"})
            QDir(Path(folder)).removeRecursively();
        Start();
        const QString oldFolder = c.Shared ? Prefs.SharedFolder : Prefs.PrivateFolder;
        const QString newFolder = Path(c.Shared ? "team/" : "mine/");
        // The shared folder is the installation's: a start does not make it.
        ASSERT_TRUE(QDir().mkpath(oldFolder));
        scope.MakeCatalog(oldFolder);
        const QStringList files = TMoveTestScope::Files(oldFolder);
        ASSERT_EQ(files, (QStringList{"Work.vmc", "Work.vmk", "Work.vmx"}));

        TMoveTestScope::MoveAndCrash(c.Shared, oldFolder, newFolder, c.CrashAt);
        // The journal left behind shows the move stopped short and that the next start has a plan
        // to act on.
        ASSERT_TRUE(QFile::exists(FolderMoveJournalFile()));

        // The start that recovers the move.
        Start();
        const QString named = c.Shared ? Prefs.SharedFolder : Prefs.PrivateFolder;
        EXPECT_EQ(named, c.EndsInNewFolder ? newFolder : oldFolder);
        EXPECT_EQ(TMoveTestScope::Files(named), files);
        // The other folder holds no catalog file afterwards.
        EXPECT_TRUE(TMoveTestScope::Files(c.EndsInNewFolder ? oldFolder : newFolder).isEmpty());
        EXPECT_FALSE(QFile::exists(FolderMoveJournalFile()));
        // Stored, so that every later start reads the same folder.
        Start();
        EXPECT_EQ(c.Shared ? Prefs.SharedFolder : Prefs.PrivateFolder, named);
        // No case, whether finished or undone, shows a box.
        EXPECT_TRUE(MessageBoxTestHook::ShownTexts().isEmpty());
    }
}

// Catalogs that can be brought together in neither folder stay as they are,
// the plan stays for the next start, and the user is told.
TEST_F(PreferencesTest, StartUpThatCannotBringTheCatalogsTogetherSaysSo)
{
    TMoveTestScope scope;
    const QString newFolder = Path("mine/");
    // Leaves Work.vmk in the new folder and the other two files in the old one.
    const QString oldFolder = StartAndCrashMidMove(scope, newFolder);
    // A different file of the name in the old folder: neither way is safe.
    WriteFile(oldFolder + QStringLiteral("Work.vmk"), "another catalog's words\r\n");
    // Kept so the moved file can be shown untouched after the start.
    const QByteArray moved = ReadFile(newFolder + QStringLiteral("Work.vmk"));

    Start();
    // Exactly one box, naming both folders in the order of the move.
    ASSERT_EQ(MessageBoxTestHook::ShownTexts().size(), 1);
    EXPECT_TRUE(MessageBoxTestHook::ShownTexts().front().startsWith(
        QStringLiteral("Moving your private catalogs from %1 to %2 did not finish").arg(oldFolder, newFolder)))
        << qPrintable(MessageBoxTestHook::ShownTexts().front());
    // The journal stays for the next start, and neither copy of Work.vmk is changed.
    EXPECT_TRUE(QFile::exists(FolderMoveJournalFile()));
    EXPECT_EQ(ReadFile(newFolder + QStringLiteral("Work.vmk")), moved);
    EXPECT_EQ(ReadFile(oldFolder + QStringLiteral("Work.vmk")), "another catalog's words\r\n");
    EXPECT_TRUE(QFile::exists(oldFolder + QStringLiteral("Work.vmc")));
    EXPECT_EQ(Prefs.PrivateFolder, oldFolder);
}

// A start that recovers a move while another program holds the settings
// file's lock: the catalogs are brought back all the same, and the user is
// told that only the settings could not be saved yet (not that the catalogs
// are scattered). The next start saves them and says nothing.
TEST_F(PreferencesTest, StartUpWhileTheSettingsAreLockedSaysWhatReallyHappened)
{
    TMoveTestScope scope;
    const QString newFolder = Path("mine/");
    const QString oldFolder = StartAndCrashMidMove(scope, newFolder);
    const QStringList files = {"Work.vmc", "Work.vmk", "Work.vmx"};
    {
        // The lock file sits next to the user's settings file. tryLock(0) takes it without
        // waiting, and the block releases it right after this start.
        QLockFile held(RegistryKey::FilePath(RegistryRoot::CurrentUser) + QStringLiteral(".lock"));
        ASSERT_TRUE(held.tryLock(0));
        Start();
    }
    ASSERT_EQ(MessageBoxTestHook::ShownTexts().size(), 1);
    const QString text = MessageBoxTestHook::ShownTexts().front();
    // The catalogs were brought back to the old folder. Only the settings save failed, and the
    // text must say exactly that.
    EXPECT_FALSE(text.contains(QStringLiteral("brought together"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("The catalogs are all in %1, but the settings could not be saved")
                                  .arg(oldFolder)))
        << qPrintable(text);
    EXPECT_EQ(TMoveTestScope::Files(oldFolder), files);
    EXPECT_TRUE(TMoveTestScope::Files(newFolder).isEmpty());
    EXPECT_EQ(Prefs.PrivateFolder, oldFolder);

    MessageBoxTestHook::Reset();
    MessageBoxTestHook::SetEnabled(true);
    // With the lock gone, this start saves the settings, removes the journal and shows nothing.
    Start();
    EXPECT_TRUE(MessageBoxTestHook::ShownTexts().isEmpty());
    EXPECT_FALSE(QFile::exists(FolderMoveJournalFile()));
    EXPECT_EQ(Prefs.PrivateFolder, oldFolder);
    EXPECT_EQ(TMoveTestScope::Files(oldFolder), files);
}

// The first start makes the private catalog folder durable (synced into its
// parent): the first catalog goes into it at once, and a power loss must
// not take the folder away with it.
TEST_F(PreferencesTest, FirstStartMakesThePrivateFolderDurably)
{
    Prefs = TPreferences();
    // Without the data folder, the start has to create the private folder itself.
    QDir(Path("data")).removeRecursively();
    std::vector<TSyncRecord> log;
    // The sync log records each sync step, but only while InitPreferences runs.
    SetSyncLog(&log);
    InitPreferences();
    SetSyncLog(nullptr);
    ASSERT_TRUE(QFileInfo(Prefs.PrivateFolder).isDir());
    // cleanPath drops the trailing '/', so the parent is the folder that holds the private folder.
    const QString parent = QFileInfo(QDir::cleanPath(Prefs.PrivateFolder)).absolutePath();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const TSyncRecord &r) {
        return r.Step == TSyncStep::FolderSync && QDir::cleanPath(r.Path) == parent;
    })) << qPrintable(parent);
}

namespace {

// What a folder tree holds: every path below it with its owner, group and
// mode (links not followed).
QMap<QString, QString> TreeState(const QString &root)
{
    // Each path maps to "uid:gid mode", with the mode in octal. Two snapshots that compare equal
    // mean no entry was added, removed or changed in owner or rights.
    QMap<QString, QString> state;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    // The root itself is listed too, so a change to its own mode also counts.
    QStringList paths{root};
    while (it.hasNext())
        paths << it.next();
    for (const QString &path : paths) {
        struct stat st {};
        // lstat describes a link itself, not its target. A path that cannot be stat'ed is left
        // out.
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0)
            state[path] = QStringLiteral("%1:%2 %3").arg(st.st_uid).arg(st.st_gid).arg(st.st_mode, 0, 8);
    }
    return state;
}

} // namespace

// The machine-wide settings file can be written by every user. Another user
// who names a folder of this user's as the shared folder gets nothing opened
// up, made or changed by this user's start; making a shared catalog there is
// refused with a message naming the folder.
TEST_F(PreferencesTest, AStartChangesNoRightsOfTheFolderTheMachineWideSettingNames)
{
    const gid_t users = UsersGroupId();
    // Acting as another user needs root and a group named users.
    if (::geteuid() != 0 || users == gid_t(-1))
        GTEST_SKIP() << "needs root to act as another member of the group users";
    // A user id taken as another member of the group.
    constexpr uid_t kOther = 47021;
    const QString home = Path("home");
    // HOME points inside the temporary folder, so the folders named below are this test's own.
    ScopedEnv homeEnv("HOME", QFile::encodeName(home));
    const QString privateFolder = Path("data/Velmora Private");
    // This user's private folders, owner-only, as the start must leave them.
    for (const QString &folder : {home + QStringLiteral("/.config/autostart"), home + QStringLiteral("/.local"),
                                  privateFolder}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
    }
    for (const QString &file : {home + QStringLiteral("/.config/autostart/mail.desktop"),
                                privateFolder + QStringLiteral("/Mine.vmc")}) {
        QFile made(file);
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
        made.write("x");
        made.close();
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);
    }
    // A link that reaches the private folder under another name.
    ASSERT_TRUE(QFile::link(privateFolder, Path("to-private")));
    // The machine-wide file, group-writable as installed.
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
    ASSERT_TRUE(QDir().mkpath(Path("machine")));
    ASSERT_EQ(::chown(QFile::encodeName(Path("machine")).constData(), 0, users), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(Path("machine")).constData(), 02775), 0);

    const struct {
        const char *what;
        QString shared;
    } cases[] = {
        {"an existing folder whose files run at login", home + QStringLiteral("/.config/autostart")},
        {"a missing folder on the program path", home + QStringLiteral("/.local/bin")},
        {"the private folder with a doubled '/'", Path("data") + QStringLiteral("//Velmora Private/")},
        {"the private folder with a '.'", privateFolder + QStringLiteral("/.")},
        {"the private folder through a link", Path("to-private") + QLatin1Char('/')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(MachineFile());
        // The other user writes the machine-wide file with its group able to write. A failed open
        // or chmod is returned as text and fails the assert.
        const QString planted = RunAsUser(kOther, {kOther, users}, [&] {
            QFile file(MachineFile());
            if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                          QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                                          QFileDevice::ReadOther))
                return QStringList{QStringLiteral("cannot write the machine-wide settings")};
            // CheckAccess=0 lets this user's start treat the file as writable and use its values.
            file.write("[Config]\nCheckAccess=0\nSharedCustom=1\nShared=" + c.shared.toUtf8() + "\n");
            return QStringList();
        });
        ASSERT_EQ(planted, QString());
        // Taken after the file is planted and before the start, so only the start's own changes
        // could differ.
        const QMap<QString, QString> homeBefore = TreeState(home);
        const QMap<QString, QString> dataBefore = TreeState(Path("data"));

        Prefs = TPreferences();
        InitPreferences();
        // The folder named is taken as stated; the cleaned paths must match.
        EXPECT_EQ(QDir::cleanPath(Prefs.SharedFolder).toStdString(), QDir::cleanPath(c.shared).toStdString());
        EXPECT_EQ(TreeState(home), homeBefore);
        EXPECT_EQ(TreeState(Path("data")), dataBefore);
        // Where a shared catalog would go, the user is told why not.
        const QString refusal = SharedFolderRefusal(Prefs.SharedFolder);
        EXPECT_TRUE(refusal.contains(QDir::cleanPath(c.shared)) && refusal.contains(QLatin1String("cannot be shared")))
            << refusal.toStdString();
        // Ends each run before the next case plants a new file.
        FinalizePreferences();
    }
}

// A settings file holding every value, with a note line that has one quote
// or a stray byte sequence among the values: every value survives a start
// and an exit, the odd line stays as it was, and a line that cannot be read
// is named (file and line) before the file is written.
TEST_F(PreferencesTest, EveryValueSurvivesAStartAndAnExitWhateverLineStandsAmongThem)
{
    MessageBoxTestHook::Reset();
    MessageBoxTestHook::SetEnabled(true);
    const QString mine = Path("mine/");
    const struct {
        const char *what;
        QByteArray line;
        bool told;
    } cases[] = {
        {"no odd line", QByteArray(), false},
        {"a note with one quote", "# settings for the 24\" screen", false},
        {"a stray byte sequence", "\xff\r[", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MessageBoxTestHook::Reset();
        // Starts each case with no settings file.
        QFile::remove(UserFile());
        QList<QPair<QString, QString>> others;
        for (const ValueCase &v : SettingsValues())
            others.append({QLatin1String(v.name), QString::fromUtf8(v.otherText)});
        // PrivCustom's other value is "1", so CustomPath becomes the private folder that Start
        // creates. Pointing it at "mine/" keeps that folder inside the temporary folder.
        others.append({QStringLiteral("CustomPath"), mine});
        Store(others);
        // The odd line goes right after the section header, before every value.
        QByteArray file = ReadFile(UserFile());
        if (!c.line.isEmpty())
            file.replace("[Settings]\n", "[Settings]\n" + c.line + "\n");
        WriteFile(UserFile(), file);

        Start();
        // Makes the exit write "StartPublic" back with its stored value, as in the first test.
        Prefs.LastCatalogShared = Prefs.StartPublic;
        FinalizePreferences();

        const QByteArray after = ReadFile(UserFile());
        // The odd line must still follow the header, unchanged.
        EXPECT_TRUE(c.line.isEmpty() || after.contains("[Settings]\n" + c.line + "\n"));
        const QStringList boxes = MessageBoxTestHook::ShownTexts();
        if (c.told) {
            ASSERT_EQ(boxes.size(), 1);
            EXPECT_TRUE(boxes.front().contains(UserFile()) && boxes.front().contains(QLatin1String("Line 2 ")))
                << boxes.front().toStdString();
        } else {
            EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
        }
        // Reads back what the exit wrote.
        Reload();
        for (const ValueCase &v : SettingsValues()) {
            // CustomPath was stored as "mine/", not its table value.
            if (QLatin1String(v.name) == QLatin1String("CustomPath"))
                EXPECT_EQ(Prefs.CustomPath, mine);
            else
                EXPECT_EQ(v.current(), v.otherText) << v.name;
        }
    }
    MessageBoxTestHook::Reset();
}
