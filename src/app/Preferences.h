// The program's preferences: every setting as a process-wide value.
//
// All values live in one global struct, `Prefs`, whose members carry the
// settings' variable names: Prefs.StayOnTop, Prefs.WindowLeft,
// Prefs.PrivateFolder, Prefs.MainPassphrase ... Other modules read and write
// them directly between InitPreferences() (start-up, before any window) and
// FinalizePreferences() (shutdown, before the windows are destroyed).
//
// Storage (see platform/Registry.h): the per-user "Settings" key holds the
// preferences, the machine-wide "Config" key the choice of the shared
// catalog folder; the autostart entry is platform/Autostart.h. Every value
// first takes its default and is replaced by the stored value only when one
// exists.
//
// Types: Booleans are bool, integers and colours (0x00BBGGRR) int32_t. Folder
// paths are QString and end with '/'. Other texts are stored 8-bit text
// (QByteArray, see platform/TextCodec.h).
//
// Secrets: the main passphrase and the remembered passphrases are kept, when
// PassThree is on, in the secret store (SetSecretStore) under the names
// "KeywordInit" and "Catalogs", never in the settings file. "PassFour", the
// 16 digest bytes of the main passphrase, is stored as 32 hexadecimal digits
// so that zero bytes survive.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

class SecretStore;

struct TPreferences
{
    // "Settings" key, in reading order.
    bool StayOnTop = false;
    bool MultipleInstance = false;
    bool MinimizeOnClose = false;
    bool CloseOnSelect = false;
    bool MinimizeOnBrowser = false;
    bool StartMinimized = false;
    int32_t WindowTop = 0;
    int32_t WindowLeft = 0;
    int32_t WindowWidth = 0;
    int32_t WindowHeight = 0;
    int32_t KWWidth = 0;
    int32_t KWHeight = 0;
    bool KWPOpen = false;
    int32_t PropLeft = 0;
    int32_t PropTop = 0;
    bool PrivCustom = false;
    QString CustomPath;
    bool DetailsOpen = false;
    int32_t StartCatalogId = 0;
    QByteArray StartCatalog;
    bool StartPublic = false;
    bool ExpandOnDrop = false;
    bool HideFileExt = false;
    bool UseGradient = false;
    int32_t GradStart = 0;
    int32_t GradStop = 0;
    int32_t TreeBack = 0;
    int32_t KeywordsBack = 0;
    int32_t UrlMark = 0;
    int32_t FolderMark = 0;
    bool LookName = false;
    bool LookUrl = false;
    bool LookDescription = false;
    bool LookKeywords = false;
    bool HotKeySame = false;
    int32_t HotKeyActMod = 0;
    int32_t HotKeyAct = 0;
    int32_t HotKeyDctMod = 0;
    int32_t HotKeyDct = 0;
    int32_t HotKeyBookMod = 0;
    int32_t HotKeyBook = 0;
    QList<QByteArray> Ratings;  // stored joined as "Ratings"
    bool AllowGroupRating = false;
    int32_t TreeFontSize = 0;
    int32_t KeywordFontSize = 0;
    bool PassOne = false;
    bool PassTwo = false;
    bool PassThree = false;
    QByteArray MainPassphrase;                // secret "KeywordInit"
    QList<QByteArray> RememberedPassphrases;  // secret "Catalogs"
    QByteArray PassFour;                      // 16 raw bytes, or empty
    bool UseShared = false;
    bool FetchDesc = false;
    bool FetchKeyw = false;
    bool GenKey = false;
    bool UseTitle = false;
    bool UseHttp = false;
    bool TipOfTheDay = false;
    int32_t TipNr = 0;
    bool AutoPurge = false;
    // "CoderKey": the key of the stored-preference coder (CoderPref.h).
    QByteArray CoderKey;

    // "Config" key.
    bool SharedCustom = false;
    QString SharedPath;  // "Shared"

    // Derived and run-time values.
    QString AppDir;  // folder of the program's data (GetProgramDataFolder), no trailing '/'
    QString DefaultPrivateFolder;
    QString PrivateFolder;
    QString DefaultSharedFolder;
    QString SharedFolder;
    bool ConfigReadOnly = false;
    bool RunAtStartup = false;
    QByteArray LastCatalog;
    bool LastCatalogShared = false;
};

extern TPreferences Prefs;

// Names of the secrets in the secret store.
extern const QString kMainPassphraseSecret;  // "KeywordInit"
extern const QString kPassphrasesSecret;     // "Catalogs"

// Start-up: AppDir, LoadConfig, the recovery of a catalog-folder move that
// did not end (CatalogFolderSettings.h), then the effective private and
// shared folders are created when missing (failures ignored).
void InitPreferences();
// Shutdown: SaveConfig (what it could not save goes to standard error),
// then WipePassphrases.
void FinalizePreferences();

// Reads the "Config" key, then LoadSettings. A machine-wide key that cannot
// be opened for writing is read only and sets ConfigReadOnly.
void LoadConfig();
// Reads the "Settings" key, the remembered passphrases and the autostart entry.
void LoadSettings();
// Writes the "Config" key (unless read-only), then SaveSettings. Returns
// what could not be saved, one text each ("Your settings: " and the reason,
// which names the file); every file not saved keeps what it held.
QStringList SaveConfig();
// Writes the "Settings" key, the remembered passphrases and the autostart
// entry; returns what could not be saved, as SaveConfig.
QStringList SaveSettings();
// Writes the per-user settings file alone, every value in one write. False
// with *error (when given) saying why when it could not.
bool SaveSettingsFile(QString *error = nullptr);
// Overwrites the passphrases in memory with zero bytes and empties them.
void WipePassphrases();

// The secret store for the remembered passphrases; not owned. InitPreferences
// installs the desktop's secret service when none was set. With no store, or
// one that is unavailable, passphrases are kept for this run only.
void SetSecretStore(SecretStore *store);
// With PassThree on but no usable store, tells the user once per run (and
// per SetSecretStore) that passphrases are remembered only until the
// program ends. Called where passphrases are to be remembered.
void TellIfPassphrasesAreNotKept();

// Ratings text: every item followed by ';'. Splitting appends the items
// before each ';' to the list; text after the last ';' is dropped.
QByteArray JoinRatings(const QList<QByteArray> &ratings);
void SplitRatings(const QByteArray &text, QList<QByteArray> &ratings);
