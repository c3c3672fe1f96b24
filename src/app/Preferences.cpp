#include "Preferences.h"

#include "Catalog.h"
#include "CatalogFolderSettings.h"
#include "CoderPref.h"
#include "DataFolders.h"
#include "KeychainSecretStore.h"
#include "WindowHelpers.h"
#include "platform/Autostart.h"
#include "platform/CatalogFolderCheck.h"
#include "platform/FilePrivacy.h"
#include "platform/Registry.h"
#include "platform/SafeWrite.h"
#include "platform/SecretStore.h"
#include "platform/TextCodec.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <cctype>
#include <cstring>
#include <limits>
#include <optional>

TPreferences Prefs;

const QString kMainPassphraseSecret = QStringLiteral("KeywordInit");
const QString kPassphrasesSecret = QStringLiteral("Catalogs");

namespace {

const char kDefaultRatings[] = "0 - Not Rated;1 - Investigate;2 - Interesting;3 - Excellent;";
// Ends every remembered passphrase in the joined list (never part of one).
const char kPassphraseEnd = char(0xF8);

// The secret store and what is known of it in this run.
struct SecretState
{
    SecretStore *Store = nullptr;
    bool StoreChosen = false;
    // Unread: not used yet in this run; Usable: what it holds has been read;
    // Unusable: absent, unavailable or unreadable, so passphrases are kept
    // for this run only and the store is left alone.
    enum { Unread, Usable, Unusable } Use = Unread;
    // What the store holds under each name as far as this run knows, so that
    // a save writes only changes; nullopt for nothing stored.
    std::optional<QByteArray> Main;
    std::optional<QByteArray> List;
    // PassThree was on at the last load or save: switching it off then
    // removes the stored passphrases.
    bool PassThreeWasOn = false;
    // The user has been told in this run that the passphrases are kept
    // only until the program ends.
    bool ToldUnkept = false;
};
SecretState Secrets;

void Wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        std::memset(bytes.data(), 0, size_t(bytes.size()));
    bytes.clear();
}

void Wipe(std::optional<QByteArray> &bytes)
{
    if (bytes)
        Wipe(*bytes);
    bytes.reset();
}

// What the numbers in the settings may be: window positions and sizes in
// pixels (the window fits them to the screens it finds), colours as
// 0x00BBGGRR, hot key modifier bits and virtual-key codes, font sizes in
// points.
constexpr int32_t kMinPosition = -32768;
constexpr int32_t kMaxPosition = 32767;
constexpr int32_t kMaxExtent = 16384;
constexpr int32_t kMaxColor = 0xFFFFFF;
constexpr int32_t kMaxModifiers = 15;
constexpr int32_t kMaxKeyCode = 255;
constexpr int32_t kMinFontSize = 1;
constexpr int32_t kMaxFontSize = 72;

// Reading rule: the default first, the stored value only when it exists.
// A null key (one that could not be opened) leaves the default.
void Read(const RegistryKey *key, const char *name, bool &value, bool defaultValue)
{
    value = defaultValue;
    if (key)
        key->ReadBool(QLatin1String(name), value);
}

void Read(const RegistryKey *key, const char *name, int32_t &value, int32_t defaultValue)
{
    value = defaultValue;
    if (key)
        key->ReadInteger(QLatin1String(name), value);
}

// A number outside what its use allows (a hand-edited or damaged file) reads
// as the default.
void Read(const RegistryKey *key, const char *name, int32_t &value, int32_t defaultValue, int32_t lowest,
          int32_t highest)
{
    Read(key, name, value, defaultValue);
    if (value < lowest || value > highest)
        value = defaultValue;
}

void Read(const RegistryKey *key, const char *name, QByteArray &value, const QByteArray &defaultValue)
{
    value = defaultValue;
    if (key)
        key->ReadString(QLatin1String(name), value);
}

// A stored folder gets a trailing '/' when it has none; an absent or empty
// one leaves the variable empty (an empty text is no folder, not the root).
void ReadFolder(const RegistryKey *key, const char *name, QString &folder)
{
    folder.clear();
    QByteArray stored;
    if (!key || !key->ReadString(QLatin1String(name), stored))
        return;
    folder = TextCodec::FromStored(stored);
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
}

// PassFour is kept as hexadecimal digits so that zero bytes survive; text
// that is not an even number of hex digits reads as empty.
QByteArray DigestFromText(const QByteArray &text)
{
    if (text.size() % 2 != 0)
        return QByteArray();
    for (const char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return QByteArray();
    }
    return QByteArray::fromHex(text);
}

int32_t ScreenWidth()
{
    const QScreen *screen = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
                                ? QGuiApplication::primaryScreen()
                                : nullptr;
    return screen ? screen->geometry().width() : 0;
}

// Appends every part of text that ends with the terminator; text after the
// last terminator is dropped.
void SplitTerminated(const QByteArray &text, char terminator, QList<QByteArray> &parts)
{
    qsizetype start = 0;
    qsizetype end;
    while ((end = text.indexOf(terminator, start)) >= 0) {
        parts.append(text.mid(start, end - start));
        start = end + 1;
    }
}

QByteArray JoinTerminated(const QList<QByteArray> &parts, char terminator)
{
    QByteArray joined;
    for (const QByteArray &part : parts) {
        joined += part;
        joined += terminator;
    }
    return joined;
}

// Reads one secret into the known state; false when the store failed.
bool ReadSecret(SecretStore &store, const QString &name, std::optional<QByteArray> &known)
{
    QByteArray value;
    switch (store.read(name, value)) {
    case SecretStore::ReadResult::Found: known = value; return true;
    case SecretStore::ReadResult::NotFound: known.reset(); return true;
    case SecretStore::ReadResult::Failed: break;
    }
    return false;
}

// The secret store, once what it holds has been read in this run; null when
// there is none, it is unavailable or it could not be read (what it holds is
// unknown then, so it is never overwritten in this run).
SecretStore *KnownStore()
{
    if (Secrets.Use == SecretState::Unread) {
        SecretStore *store = Secrets.Store;
        const bool known = store && store->available() && ReadSecret(*store, kMainPassphraseSecret, Secrets.Main)
                           && ReadSecret(*store, kPassphrasesSecret, Secrets.List);
        Secrets.Use = known ? SecretState::Usable : SecretState::Unusable;
        if (!known) {
            Wipe(Secrets.Main);
            Wipe(Secrets.List);
        }
    }
    return Secrets.Use == SecretState::Usable ? Secrets.Store : nullptr;
}

// Brings the store to value (empty: nothing stored); true when it holds it.
bool StoreSecret(SecretStore &store, const QString &name, const QByteArray &value, std::optional<QByteArray> &known)
{
    const bool inStep = known ? *known == value : value.isEmpty();
    if (inStep)
        return true;
    const bool ok = value.isEmpty() ? store.remove(name) : store.write(name, value);
    if (ok) {
        Wipe(known);
        if (!value.isEmpty())
            known = value;
    }
    return ok;
}

// Passphrases stored by older versions in the settings file, coded with the
// preference coder: moved into the secret store and deleted from the file
// once the store holds them. Without a usable store they are used for this
// run and left where they are.
void TakeLegacyPassphrase(RegistryKey *key, bool writable, SecretStore *store, const QString &name,
                          std::optional<QByteArray> &known, QByteArray &value)
{
    QByteArray coded;
    if (!key || !key->ReadString(name, coded))
        return;
    Wipe(value);
    value = DecodePrefString(coded);
    if (store && StoreSecret(*store, name, value, known) && writable)
        key->DeleteValue(name);
}

// Reading the remembered passphrases (PassThree on).
void LoadPassphrases(RegistryKey *key, bool writable)
{
    SecretStore *store = KnownStore();
    QByteArray main = Secrets.Main.value_or(QByteArray());
    QByteArray list = Secrets.List.value_or(QByteArray());
    TakeLegacyPassphrase(key, writable, store, kMainPassphraseSecret, Secrets.Main, main);
    TakeLegacyPassphrase(key, writable, store, kPassphrasesSecret, Secrets.List, list);
    Wipe(Prefs.MainPassphrase);
    Prefs.MainPassphrase = main;
    for (QByteArray &item : Prefs.RememberedPassphrases)
        Wipe(item);
    Prefs.RememberedPassphrases.clear();
    SplitTerminated(list, kPassphraseEnd, Prefs.RememberedPassphrases);
    Wipe(main);
    Wipe(list);
}

// Writing the remembered passphrases: into the store with PassThree on;
// switching PassThree off removes them from it. The settings file never
// holds them; old values left there by older versions go once the store
// has taken over (or PassThree is off).
void SavePassphrases(RegistryKey *key)
{
    bool legacyObsolete = !Prefs.PassThree;
    if (Prefs.PassThree) {
        if (SecretStore *store = KnownStore()) {
            QByteArray list = JoinTerminated(Prefs.RememberedPassphrases, kPassphraseEnd);
            const bool mainStored = StoreSecret(*store, kMainPassphraseSecret, Prefs.MainPassphrase, Secrets.Main);
            const bool listStored = StoreSecret(*store, kPassphrasesSecret, list, Secrets.List);
            legacyObsolete = mainStored && listStored;
            Wipe(list);
        }
        Secrets.PassThreeWasOn = true;
    } else if (Secrets.PassThreeWasOn) {
        SecretStore *store = KnownStore();
        if (store && StoreSecret(*store, kMainPassphraseSecret, QByteArray(), Secrets.Main)
            && StoreSecret(*store, kPassphrasesSecret, QByteArray(), Secrets.List))
            Secrets.PassThreeWasOn = false;
    }
    if (key && legacyObsolete) {
        key->DeleteValue(kMainPassphraseSecret);
        key->DeleteValue(kPassphrasesSecret);
    }
}

// One entry of what could not be saved: what it is, then why (the reason
// names the file; without one, the file is named here).
QString NotSaved(const QString &what, const QString &reason, const QString &file)
{
    return what + QStringLiteral(": ") +
           (reason.isEmpty() ? QStringLiteral("Cannot save %1.").arg(QDir::toNativeSeparators(file)) : reason);
}

} // namespace

QByteArray JoinRatings(const QList<QByteArray> &ratings)
{
    return JoinTerminated(ratings, ';');
}

void SplitRatings(const QByteArray &text, QList<QByteArray> &ratings)
{
    SplitTerminated(text, ';', ratings);
}

void SetSecretStore(SecretStore *store)
{
    Wipe(Secrets.Main);
    Wipe(Secrets.List);
    Secrets = SecretState();
    Secrets.Store = store;
    Secrets.StoreChosen = true;
}

void TellIfPassphrasesAreNotKept()
{
    if (!Prefs.PassThree || Secrets.ToldUnkept || KnownStore())
        return;
    Secrets.ToldUnkept = true;
    ShowMessageBox(QStringLiteral("No secret service is running, so Velmora cannot keep passphrases after it ends. "
                                  "They are remembered until then."),
                   mkInformation);
}

void LoadConfig()
{
    TPreferences &p = Prefs;
    RegistryKey key(RegistryRoot::LocalMachine, RegistryKey::ConfigKey);
    bool opened = false;
    if (key.OpenKey(true)) {
        if (!key.ValueExists(QStringLiteral("CheckAccess"))) {
            key.WriteBool(QStringLiteral("CheckAccess"), false);
            // The grant works on the file, so it must exist first.
            if (key.Flush())
                GrantConfigAccess();
        }
        p.ConfigReadOnly = false;
        opened = true;
    } else {
        // Read-only, or not readable at all: either way nothing can be saved.
        p.ConfigReadOnly = true;
        opened = key.OpenKeyReadOnly();
    }
    const RegistryKey *source = opened ? &key : nullptr;
    p.DefaultSharedFolder = GetSharedFolder();
    Read(source, "SharedCustom", p.SharedCustom, false);
    ReadFolder(source, "Shared", p.SharedPath);
    p.SharedFolder = FolderOfSetting({p.SharedCustom, p.SharedPath}, p.DefaultSharedFolder);
    key.CloseKey();
    LoadSettings();
}

void LoadSettings()
{
    TPreferences &p = Prefs;
    RegistryKey key(RegistryRoot::CurrentUser, RegistryKey::SettingsKey);
    const bool writable = key.OpenKey(true);
    RegistryKey *k = (writable || key.OpenKeyReadOnly()) ? &key : nullptr;

    // The coder key comes first: the passphrase values below may need it.
    Read(k, "CoderKey", p.CoderKey, QByteArray(kDefaultPrefCoderKey));
    SetPrefCoderKey(p.CoderKey);

    Read(k, "StayOnTop", p.StayOnTop, false);
    Read(k, "MultipleInstance", p.MultipleInstance, false);
    Read(k, "MinimizeOnClose", p.MinimizeOnClose, true);
    Read(k, "CloseOnSelect", p.CloseOnSelect, true);
    Read(k, "MinimizeOnBrowser", p.MinimizeOnBrowser, false);
    Read(k, "StartMinimized", p.StartMinimized, false);
    Read(k, "Top", p.WindowTop, 100, kMinPosition, kMaxPosition);
    Read(k, "Left", p.WindowLeft, ScreenWidth() - 300, kMinPosition, kMaxPosition);
    Read(k, "Width", p.WindowWidth, 274, 0, kMaxExtent);
    Read(k, "Height", p.WindowHeight, 540, 0, kMaxExtent);
    Read(k, "KWWidth", p.KWWidth, 160, 0, kMaxExtent);
    Read(k, "KWHeight", p.KWHeight, 320, 0, kMaxExtent);
    Read(k, "KWPOpen", p.KWPOpen, false);
    Read(k, "PropLeft", p.PropLeft, 0, kMinPosition, kMaxPosition);
    Read(k, "PropTop", p.PropTop, 0, kMinPosition, kMaxPosition);
    p.DefaultPrivateFolder = GetPrivateFolder();
    Read(k, "PrivCustom", p.PrivCustom, false);
    ReadFolder(k, "CustomPath", p.CustomPath);
    p.PrivateFolder = FolderOfSetting({p.PrivCustom, p.CustomPath}, p.DefaultPrivateFolder);
    Read(k, "DetailsOpen", p.DetailsOpen, true);
    Read(k, "StartCatalogId", p.StartCatalogId, 1, 0, 2);
    Read(k, "StartCatalog", p.StartCatalog, QByteArray("Velmora Favorites"));
    p.LastCatalog = p.StartCatalog;
    Read(k, "StartPublic", p.StartPublic, false);
    Read(k, "ExpandOnDrop", p.ExpandOnDrop, true);
    Read(k, "HideFileExt", p.HideFileExt, true);
    Read(k, "UseGradient", p.UseGradient, true);
    Read(k, "GradStart", p.GradStart, 16777198, 0, kMaxColor);
    Read(k, "GradStop", p.GradStop, 16506843, 0, kMaxColor);
    Read(k, "TreeBack", p.TreeBack, 16578029, 0, kMaxColor);
    Read(k, "KeywordsBack", p.KeywordsBack, 16578029, 0, kMaxColor);
    Read(k, "UrlMark", p.UrlMark, 255, 0, kMaxColor);
    Read(k, "FolderMark", p.FolderMark, 0, 0, kMaxColor);
    Read(k, "LookName", p.LookName, true);
    Read(k, "LookUrl", p.LookUrl, true);
    Read(k, "LookDescription", p.LookDescription, true);
    Read(k, "LookKeywords", p.LookKeywords, false);
    Read(k, "HotKeySame", p.HotKeySame, true);
    Read(k, "HotKeyActMod", p.HotKeyActMod, 3, 0, kMaxModifiers);
    Read(k, "HotKeyAct", p.HotKeyAct, 83, 0, kMaxKeyCode);
    Read(k, "HotKeyDctMod", p.HotKeyDctMod, 3, 0, kMaxModifiers);
    Read(k, "HotKeyDct", p.HotKeyDct, 83, 0, kMaxKeyCode);
    Read(k, "HotKeyBookMod", p.HotKeyBookMod, 3, 0, kMaxModifiers);
    Read(k, "HotKeyBook", p.HotKeyBook, 66, 0, kMaxKeyCode);
    QByteArray ratings;
    Read(k, "Ratings", ratings, QByteArray(kDefaultRatings));
    p.Ratings.clear();
    SplitRatings(ratings, p.Ratings);
    Read(k, "AllowGroupRating", p.AllowGroupRating, false);
    Read(k, "TreeFontSize", p.TreeFontSize, 9, kMinFontSize, kMaxFontSize);
    Read(k, "KeywordFontSize", p.KeywordFontSize, 9, kMinFontSize, kMaxFontSize);
    Wipe(p.MainPassphrase);
    Read(k, "PassOne", p.PassOne, true);
    Read(k, "PassTwo", p.PassTwo, false);
    Read(k, "PassThree", p.PassThree, false);
    if (p.PassThree) {
        LoadPassphrases(k, writable);
        Secrets.PassThreeWasOn = true;
    }
    Wipe(p.PassFour);
    QByteArray digest;
    if (k && k->ReadString(QStringLiteral("PassFour"), digest))
        p.PassFour = DigestFromText(digest);
    Read(k, "UseShared", p.UseShared, true);
    Read(k, "FetchDesc", p.FetchDesc, true);
    Read(k, "FetchKeyw", p.FetchKeyw, true);
    Read(k, "GenKey", p.GenKey, true);
    Read(k, "UseTitle", p.UseTitle, true);
    Read(k, "UseHttp", p.UseHttp, false);
    Read(k, "TipOfTheDay", p.TipOfTheDay, true);
    Read(k, "TipNr", p.TipNr, 0, 0, std::numeric_limits<int32_t>::max());
    Read(k, "AutoPurge", p.AutoPurge, true);
    key.CloseKey();

    p.RunAtStartup = Autostart::Exists();
}

QStringList SaveConfig()
{
    QStringList notSaved;
    RegistryKey key(RegistryRoot::LocalMachine, RegistryKey::ConfigKey);
    // A machine-wide key that could only be read from the start is no
    // failure: this user may not change it.
    const auto fail = [&key, &notSaved] {
        if (!Prefs.ConfigReadOnly)
            notSaved << NotSaved(QStringLiteral("The shared catalog folder setting"), key.LastError(),
                                 RegistryKey::FilePath(RegistryRoot::LocalMachine));
    };
    if (key.OpenKey(true)) {
        key.WriteBool(QStringLiteral("SharedCustom"), Prefs.SharedCustom);
        key.WriteString(QStringLiteral("Shared"), TextCodec::ToStored(Prefs.SharedPath));
        if (!key.CloseKey())
            fail();
    } else if (!key.LastError().isEmpty()) {
        fail();
    }
    return notSaved + SaveSettings();
}

bool SaveSettingsFile(QString *error)
{
    const TPreferences &p = Prefs;
    RegistryKey key(RegistryRoot::CurrentUser, RegistryKey::SettingsKey);
    const bool open = key.OpenKey(true);
    if (!open && error)
        *error = key.LastError();
    if (open) {
        const auto b = [&key](const char *name, bool value) { key.WriteBool(QLatin1String(name), value); };
        const auto i = [&key](const char *name, int32_t value) { key.WriteInteger(QLatin1String(name), value); };
        const auto t = [&key](const char *name, const QByteArray &value) {
            key.WriteString(QLatin1String(name), value);
        };
        t("CoderKey", p.CoderKey);
        b("StayOnTop", p.StayOnTop);
        b("MultipleInstance", p.MultipleInstance);
        b("MinimizeOnClose", p.MinimizeOnClose);
        b("CloseOnSelect", p.CloseOnSelect);
        b("MinimizeOnBrowser", p.MinimizeOnBrowser);
        b("StartMinimized", p.StartMinimized);
        i("Top", p.WindowTop);
        i("Left", p.WindowLeft);
        i("Width", p.WindowWidth);
        i("Height", p.WindowHeight);
        i("KWWidth", p.KWWidth);
        i("KWHeight", p.KWHeight);
        b("KWPOpen", p.KWPOpen);
        i("PropLeft", p.PropLeft);
        i("PropTop", p.PropTop);
        b("PrivCustom", p.PrivCustom);
        t("CustomPath", TextCodec::ToStored(p.CustomPath));
        b("DetailsOpen", p.DetailsOpen);
        i("StartCatalogId", p.StartCatalogId);
        switch (p.StartCatalogId) {
        case 0:
            t("StartCatalog", QByteArray());
            break;
        case 1:
            t("StartCatalog", p.LastCatalog);
            b("StartPublic", p.LastCatalogShared);
            break;
        case 2:
            t("StartCatalog", p.StartCatalog);
            b("StartPublic", p.LastCatalogShared);
            break;
        default:
            break;
        }
        b("ExpandOnDrop", p.ExpandOnDrop);
        b("HideFileExt", p.HideFileExt);
        b("UseGradient", p.UseGradient);
        i("GradStart", p.GradStart);
        i("GradStop", p.GradStop);
        i("TreeBack", p.TreeBack);
        i("KeywordsBack", p.KeywordsBack);
        i("UrlMark", p.UrlMark);
        i("FolderMark", p.FolderMark);
        b("LookName", p.LookName);
        b("LookUrl", p.LookUrl);
        b("LookDescription", p.LookDescription);
        b("LookKeywords", p.LookKeywords);
        b("HotKeySame", p.HotKeySame);
        i("HotKeyActMod", p.HotKeyActMod);
        i("HotKeyAct", p.HotKeyAct);
        i("HotKeyDctMod", p.HotKeyDctMod);
        i("HotKeyDct", p.HotKeyDct);
        i("HotKeyBookMod", p.HotKeyBookMod);
        i("HotKeyBook", p.HotKeyBook);
        t("Ratings", JoinRatings(p.Ratings));
        b("AllowGroupRating", p.AllowGroupRating);
        i("TreeFontSize", p.TreeFontSize);
        i("KeywordFontSize", p.KeywordFontSize);
        b("PassOne", p.PassOne);
        b("PassTwo", p.PassTwo);
        b("PassThree", p.PassThree);
        t("PassFour", p.PassFour.toHex().toUpper());
        b("UseShared", p.UseShared);
        b("FetchDesc", p.FetchDesc);
        b("FetchKeyw", p.FetchKeyw);
        b("GenKey", p.GenKey);
        b("UseTitle", p.UseTitle);
        b("UseHttp", p.UseHttp);
        b("TipOfTheDay", p.TipOfTheDay);
        i("TipNr", p.TipNr);
        b("AutoPurge", p.AutoPurge);
    }
    SavePassphrases(open ? &key : nullptr);
    if (open && !key.CloseKey()) {
        if (error)
            *error = key.LastError();
        return false;
    }
    return open;
}

QStringList SaveSettings()
{
    QStringList notSaved;
    const TPreferences &p = Prefs;
    QString error;
    if (!SaveSettingsFile(&error))
        notSaved << NotSaved(QStringLiteral("Your settings"), error, RegistryKey::FilePath(RegistryRoot::CurrentUser));

    error.clear();
    if (p.RunAtStartup ? !Autostart::Write(QCoreApplication::applicationFilePath(), p.StartMinimized, &error)
                       : !Autostart::Remove(&error))
        notSaved << NotSaved(QStringLiteral("The autostart entry"), error, Autostart::FilePath());
    return notSaved;
}

void WipePassphrases()
{
    Wipe(Prefs.MainPassphrase);
    Wipe(Prefs.PassFour);
    while (!Prefs.RememberedPassphrases.isEmpty()) {
        Wipe(Prefs.RememberedPassphrases.last());
        Prefs.RememberedPassphrases.removeLast();
    }
    Wipe(Secrets.Main);
    Wipe(Secrets.List);
}

void InitPreferences()
{
    if (!Secrets.StoreChosen) {
        static KeychainSecretStore keychain;
        SetSecretStore(&keychain);
    }
    // Lines of a settings file that cannot be read are named to the user
    // before the file is rewritten (they are kept as they stand).
    RegistryKey::SetProblemReporter([](const QString &text) { ShowMessageBox(text, mkWarning); });
    Prefs.AppDir = GetProgramDataFolder();
    Prefs.Ratings.clear();
    Prefs.RememberedPassphrases.clear();
    LoadConfig();
    // Before anything reads the catalog folders: a catalog-folder move that
    // did not end is finished or undone.
    RecoverCatalogFolderMove();
    // Then the catalog creates, renames, moves and deletes a kill cut short.
    RecoverCatalogFiles({Prefs.PrivateFolder, Prefs.SharedFolder});
    // Made durable: the first catalog goes into it at once.
    if (!Prefs.PrivateFolder.isEmpty() && !QFileInfo::exists(Prefs.PrivateFolder))
        MakeFolderDurably(Prefs.PrivateFolder);
    // The shared folder is neither made nor opened up here: the machine-wide
    // setting that names it can be written by every user, so only the user's
    // own choice in Preferences grants it to the group.
    // What belongs to this user alone is kept from other local users; the
    // shared folder keeps the group rights its access grant gives. A folder
    // that could never be chosen for catalogs (a stored "/" or the home
    // folder itself) is not changed.
    if (Prefs.PrivateFolder != Prefs.SharedFolder && CatalogFolderCheck::Refusal(Prefs.PrivateFolder).isEmpty())
        TightenPrivateFolder(Prefs.PrivateFolder);
    RestrictToOwner(RegistryKey::FilePath(RegistryRoot::CurrentUser));
}

void FinalizePreferences()
{
    // The windows are going: what was not saved can only be told here.
    for (const QString &problem : SaveConfig())
        qWarning("%s", qPrintable(problem));
    WipePassphrases();
    Prefs.Ratings.clear();
}
