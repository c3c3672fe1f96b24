#include "Registry.h"

#include "FilePrivacy.h"
#include "SafeWrite.h"
#include "TextCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <limits>

const QString RegistryKey::SettingsKey = QStringLiteral("Settings");
const QString RegistryKey::ConfigKey = QStringLiteral("Config");

namespace {

const char kRootFolder[] = "/Tarvik/Velmora.conf";

// The kinds of line in an INI file as far as keeping hand-written lines
// goes: a section header, a value, or anything else (kept as it stands).
enum class LineKind { Blank, Section, Value, Other };

LineKind KindOf(const QByteArray &line, QByteArray &name)
{
    const QByteArray text = line.trimmed();
    if (text.isEmpty())
        return LineKind::Blank;
    if (text.startsWith('[') && text.endsWith(']')) {
        name = text.mid(1, text.size() - 2);
        return LineKind::Section;
    }
    const int equals = text.indexOf('=');
    if (equals > 0 && !text.startsWith(';') && !text.startsWith('#')) {
        name = text.left(equals).trimmed();
        return LineKind::Value;
    }
    return LineKind::Other;
}

QList<QByteArray> LinesOf(const QByteArray &bytes)
{
    QList<QByteArray> lines = bytes.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    return lines;
}

// True when the file parses cleanly once the lines that are neither
// values nor section headers are left out (a clean file included).
bool OnlyNotesSpoilTheFormat(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray values;
    for (const QByteArray &line : LinesOf(file.readAll())) {
        QByteArray name;
        if (line.trimmed().startsWith('[') && KindOf(line, name) != LineKind::Section)
            return false; // a broken section header
        if (KindOf(line, name) != LineKind::Other)
            values += line + '\n';
    }
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("check.conf"));
    QFile out(copy);
    if (!dir.isValid() || !out.open(QIODevice::WriteOnly) || out.write(values) != values.size())
        return false;
    out.close();
    QSettings check(copy, QSettings::IniFormat);
    check.allKeys();
    return check.status() == QSettings::NoError;
}

bool MachineRootForcedReadOnly()
{
    const QByteArray flag = qgetenv("VELMORA_MACHINE_CONFIG_READONLY");
    return !flag.isEmpty() && flag != "0";
}

} // namespace

RegistryKey::RegistryKey(RegistryRoot root, const QString &keyName)
    : m_root(root), m_keyName(keyName)
{
}

RegistryKey::~RegistryKey()
{
    CloseKey();
}

QString RegistryKey::FilePath(RegistryRoot root)
{
    if (root == RegistryRoot::CurrentUser) {
        const QString path = qEnvironmentVariable("VELMORA_USER_CONFIG");
        if (!path.isEmpty())
            return path;
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1String(kRootFolder);
    }
    const QString path = qEnvironmentVariable("VELMORA_MACHINE_CONFIG");
    if (!path.isEmpty())
        return path;
    return QStringLiteral("/etc/xdg") + QLatin1String(kRootFolder);
}

bool RegistryKey::OpenKey(bool canCreate)
{
    CloseKey();
    if (m_root == RegistryRoot::LocalMachine && MachineRootForcedReadOnly())
        return false;
    const QString path = FilePath(m_root);
    const QFileInfo file(path);
    if (!canCreate && !file.exists())
        return false;
    // The file is replaced through a temporary file in its folder, so the
    // folder must be writable as well as the file.
    const QString folder = file.absolutePath();
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isWritable())
        return false;
    if (file.exists() && !file.isWritable())
        return false;
    auto settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    const QStringList groups = settings->childGroups(); // parses the file now
    // A file that did not parse cleanly is never rewritten: what could not
    // be read would be lost. Notes a user wrote between the values are no
    // such damage: they are put back after every rewrite.
    // (Parsed files are shared between settings objects, so the status
    // alone does not tell.)
    const bool notesOnly = !file.exists() || OnlyNotesSpoilTheFormat(path);
    const QSettings::Status status = settings->status();
    if (!notesOnly || (status != QSettings::NoError && status != QSettings::FormatError) || !settings->isWritable()
        || (!canCreate && !groups.contains(m_keyName)))
        return false;
    Attach(std::move(settings), false);
    m_notesTolerated = notesOnly;
    return true;
}

bool RegistryKey::OpenKeyReadOnly()
{
    CloseKey();
    const QFileInfo file(FilePath(m_root));
    if (file.exists() && !file.isReadable())
        return false;
    auto settings = std::make_unique<QSettings>(file.filePath(), QSettings::IniFormat);
    if (settings->status() == QSettings::AccessError)
        return false;
    Attach(std::move(settings), true);
    return true;
}

void RegistryKey::Attach(std::unique_ptr<QSettings> settings, bool readOnly)
{
    m_settings = std::move(settings);
    m_settings->setAtomicSyncRequired(true);
    m_settings->beginGroup(m_keyName);
    m_readOnly = readOnly;
    m_writeFailed = false;
    m_notesTolerated = false;
    m_keptLines.clear();
    if (!readOnly)
        ReadKeptLines();
}

void RegistryKey::ReadKeptLines()
{
    QFile file(m_settings->fileName());
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray section;
    QByteArray lastKey;
    for (const QByteArray &line : LinesOf(file.readAll())) {
        QByteArray name;
        switch (KindOf(line, name)) {
        case LineKind::Blank:
            break;
        case LineKind::Section:
            section = name;
            lastKey.clear();
            break;
        case LineKind::Value:
            lastKey = name;
            break;
        case LineKind::Other:
            m_keptLines.push_back({section, lastKey, line});
            break;
        }
    }
}

bool RegistryKey::RestoreKeptLines()
{
    if (m_keptLines.empty())
        return true;
    const QString path = m_settings->fileName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray written = file.readAll();
    file.close();
    std::vector<bool> placed(m_keptLines.size(), false);
    QByteArray out;
    auto placeAfter = [&](const QByteArray &section, const QByteArray &key) {
        for (size_t i = 0; i < m_keptLines.size(); ++i) {
            if (!placed[i] && m_keptLines[i].Section == section && m_keptLines[i].AfterKey == key) {
                out += m_keptLines[i].Text + '\n';
                placed[i] = true;
            }
        }
    };
    placeAfter(QByteArray(), QByteArray());
    QByteArray section;
    for (const QByteArray &line : LinesOf(written)) {
        QByteArray name;
        const LineKind kind = KindOf(line, name);
        // Kept lines already in the file are placed again from the list.
        if (kind == LineKind::Other)
            continue;
        out += line + '\n';
        if (kind == LineKind::Section) {
            section = name;
            placeAfter(section, QByteArray());
        } else if (kind == LineKind::Value) {
            placeAfter(section, name);
        }
    }
    // Lines whose value or section has gone stay, at the end.
    for (size_t i = 0; i < m_keptLines.size(); ++i) {
        if (!placed[i])
            out += m_keptLines[i].Text + '\n';
    }
    if (out == written)
        return true;
    return SaveFileAtomically(path, out);
}

bool RegistryKey::Flush()
{
    if (!m_settings || m_readOnly)
        return false;
    m_settings->sync();
    const QSettings::Status status = m_settings->status();
    if ((status != QSettings::NoError && !(status == QSettings::FormatError && m_notesTolerated))
        || !RestoreKeptLines())
        m_writeFailed = true;
    if (m_root == RegistryRoot::CurrentUser && QFileInfo::exists(m_settings->fileName()))
        RestrictToOwner(m_settings->fileName());
    return !m_writeFailed;
}

bool RegistryKey::CloseKey()
{
    if (!m_settings)
        return true;
    const bool ok = m_readOnly || Flush();
    m_settings.reset();
    m_readOnly = true;
    return ok;
}

bool RegistryKey::ValueExists(const QString &name) const
{
    return m_settings && m_settings->contains(name);
}

QString RegistryKey::RawValue(const QString &name, bool &exists) const
{
    exists = ValueExists(name);
    if (!exists)
        return QString();
    const QVariant value = m_settings->value(name);
    // An unquoted comma in a hand-edited file splits the text into a list.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

bool RegistryKey::ReadInteger(const QString &name, int32_t &value) const
{
    bool exists = false;
    const QString text = RawValue(name, exists).trimmed();
    if (!exists)
        return false;
    bool ok = false;
    const qlonglong number = text.toLongLong(&ok, 10);
    if (!ok || number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<int32_t>::max())
        return false;
    value = int32_t(number);
    return true;
}

bool RegistryKey::ReadBool(const QString &name, bool &value) const
{
    int32_t number = 0;
    if (!ReadInteger(name, number))
        return false;
    value = number != 0;
    return true;
}

bool RegistryKey::ReadString(const QString &name, QByteArray &value) const
{
    bool exists = false;
    const QString text = RawValue(name, exists);
    if (!exists)
        return false;
    value = TextCodec::ToStored(text);
    return true;
}

bool RegistryKey::WriteInteger(const QString &name, int32_t value)
{
    return SetIfChanged(name, QString::number(value));
}

bool RegistryKey::SetIfChanged(const QString &name, const QString &value)
{
    if (!m_settings || m_readOnly)
        return false;
    bool exists = false;
    if (RawValue(name, exists) != value || !exists)
        m_settings->setValue(name, value);
    return true;
}

bool RegistryKey::WriteBool(const QString &name, bool value)
{
    return WriteInteger(name, value ? 1 : 0);
}

bool RegistryKey::WriteString(const QString &name, const QByteArray &value)
{
    return SetIfChanged(name, TextCodec::FromStored(value));
}

bool RegistryKey::DeleteValue(const QString &name)
{
    if (!m_settings || m_readOnly)
        return false;
    if (m_settings->contains(name))
        m_settings->remove(name);
    return true;
}
