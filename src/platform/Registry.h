// The settings registry: two roots of keyed, typed values kept in INI files.
//
//   CurrentUser   <XDG config>/Tarvik/Velmora.conf   (VELMORA_USER_CONFIG names another file)
//   LocalMachine  /etc/xdg/Tarvik/Velmora.conf       (VELMORA_MACHINE_CONFIG names another file)
//
// A key is a section of its root's file ("Settings" in the user file,
// "Config" in the machine file). Booleans are stored as the integers 0 and 1
// (any non-zero integer reads as true), integers as 32-bit decimal numbers,
// texts as UTF-8 strings. A value that does not parse as its type is refused:
// the read leaves the caller's variable alone, as for a missing value.
//
// The file is read line by line by the same rules it is written: a line is
// blank, a note (starting with ';' or '#'), a section header "[name]", or a
// value "name=text" in the form QSettings writes (and reads) texts. A line
// that is none of these, or a value this reader does not understand, costs
// no other value: it is kept as it stands when the file is rewritten, and
// before a key of that file opens for writing the user is told its file
// and line numbers (SetProblemReporter; standard error by default), once.
//
// A key opened for writing collects changes and writes the whole file when it
// is flushed or closed: the file as it is then, with the changed values of
// the key's section rewritten in the form QSettings reads, goes through a
// temporary file and a rename (SaveFileAtomically), so a failed write (a
// full disk) leaves the previous file exactly as it was and says why. Every
// other line (other sections, notes, lines that could not be read) stays
// as it stands; new values go after the section's last value. A write that
// changes no value leaves the file as it is. Writers of one file take turns
// through the lock file QSettings uses ("<file>.lock"). The per-user file is
// readable by its owner only. Opening for writing fails when the file or
// its folder cannot be written (or read); callers then open for reading only.
// VELMORA_MACHINE_CONFIG_READONLY=1 makes every write open of the machine
// root fail, for tests that run as root.
#pragma once

#include <QByteArray>
#include <QString>
#include <QList>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

enum class RegistryRoot { CurrentUser, LocalMachine };

class RegistryKey
{
public:
    // Names of the program's two keys.
    static const QString SettingsKey;  // under CurrentUser
    static const QString ConfigKey;    // under LocalMachine

    RegistryKey(RegistryRoot root, const QString &keyName);
    ~RegistryKey();  // closes the key, writing pending changes
    RegistryKey(const RegistryKey &) = delete;
    RegistryKey &operator=(const RegistryKey &) = delete;

    // The file that holds a root.
    static QString FilePath(RegistryRoot root);

    // Opens the key for reading and writing; with canCreate a missing file or
    // section is created on the first write. False when the key cannot be
    // written (or is missing and canCreate is false).
    bool OpenKey(bool canCreate);
    // Opens the key for reading. A missing file or section opens as an empty
    // key; false only when the file exists but cannot be read. Lines that
    // cannot be read are skipped (ReadProblemLines).
    bool OpenKeyReadOnly();
    // Writes pending changes and closes. False when the write failed.
    bool CloseKey();
    // Writes pending changes now, keeping the key open. False when the write
    // failed or the key is not open for writing; changes that could not be
    // written stay pending.
    bool Flush();
    // Why the last write failed (naming the file); empty after a good one.
    QString LastError() const { return m_error; }

    bool IsOpen() const { return m_open; }
    // The numbers (from 1) of the file's lines that could not be read when
    // the key was opened.
    QList<int> ReadProblemLines() const { return m_badLines; }

    // Where the message naming the lines that could not be read goes, for
    // every key (an empty function: standard error).
    static void SetProblemReporter(std::function<void(const QString &)> reporter);
    bool IsReadOnly() const { return m_readOnly; }

    bool ValueExists(const QString &name) const;

    // Reading rule: each sets value and returns true only when the value
    // exists and parses as its type; otherwise value is left unchanged.
    bool ReadBool(const QString &name, bool &value) const;
    bool ReadInteger(const QString &name, int32_t &value) const;
    bool ReadString(const QString &name, QByteArray &value) const;

    // False when the key is not open for writing.
    bool WriteBool(const QString &name, bool value);
    bool WriteInteger(const QString &name, int32_t value);
    bool WriteString(const QString &name, const QByteArray &value);
    bool DeleteValue(const QString &name);

private:
    // A changed value: its new text, or none for a deleted one.
    using Changes = std::map<QString, std::optional<QString>>;

    // Reads the file's values of this key; false when it exists but cannot be read.
    bool Load(const QString &path);
    bool SectionIn(const QByteArray &bytes) const;
    void Attach(const QString &path, bool readOnly);
    QString RawValue(const QString &name, bool &exists) const;
    // The change made through this key to the value, or null.
    const std::optional<QString> *ChangeOf(const QString &name) const;
    bool SetIfChanged(const QString &name, const QString &value);
    bool WriteChanges();

    RegistryRoot m_root;
    QString m_keyName;
    bool m_open = false;
    QString m_path;
    std::map<QString, QString> m_values; // as read when opened
    QList<int> m_badLines;
    QByteArray m_bytes; // the file as read when opened
    bool m_sectionFound = false;
    bool m_readOnly = true;
    bool m_writeFailed = false;
    QString m_error;
    Changes m_pending; // not written yet
    Changes m_written; // written by this key since it was opened
};
