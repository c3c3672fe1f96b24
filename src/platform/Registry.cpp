#include "Registry.h"

#include "SafeWrite.h"
#include "TextCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>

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

enum class FormatCheck { Clean, Damaged, Unchecked };

// Clean when the file parses cleanly once the lines that are neither values
// nor section headers are left out (a clean file included); Unchecked when
// the copy that is parsed could not be written.
FormatCheck OnlyNotesSpoilTheFormat(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return FormatCheck::Damaged;
    QByteArray values;
    for (const QByteArray &line : LinesOf(file.readAll())) {
        QByteArray name;
        if (line.trimmed().startsWith('[') && KindOf(line, name) != LineKind::Section)
            return FormatCheck::Damaged; // a broken section header
        if (KindOf(line, name) != LineKind::Other)
            values += line + '\n';
    }
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("check.conf"));
    QFile out(copy);
    if (!dir.isValid() || !out.open(QIODevice::WriteOnly) || out.write(values) != values.size() || !out.flush())
        return FormatCheck::Unchecked;
    out.close();
    QSettings check(copy, QSettings::IniFormat);
    check.allKeys();
    return check.status() == QSettings::NoError ? FormatCheck::Clean : FormatCheck::Damaged;
}

// ---- the INI form QSettings reads (and writes) for texts

const char kHexDigits[] = "0123456789ABCDEF";
const char kUtf8Bom[] = "\xEF\xBB\xBF";

// A key name: letters, digits, '_', '-' and '.' stand for themselves, '/'
// becomes '\', anything else %XX or %UXXXX.
QByteArray EscapedKey(const QString &key)
{
    QByteArray result;
    for (const QChar qc : key) {
        const uint ch = qc.unicode();
        if (ch == '/') {
            result += '\\';
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' ||
                   ch == '-' || ch == '.') {
            result += char(ch);
        } else if (ch <= 0xFF) {
            result += '%';
            result += kHexDigits[ch / 16];
            result += kHexDigits[ch % 16];
        } else {
            result += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                result += kHexDigits[(ch >> shift) & 0xF];
        }
    }
    return result;
}

// The key a name of the file stands for (the reverse of EscapedKey).
QString UnescapedKey(const QByteArray &name)
{
    QString result;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char c = name.at(i);
        bool ok = false;
        if (c == '\\') {
            result += QLatin1Char('/');
            continue;
        }
        if (c == '%' && i + 5 < name.size() && name.at(i + 1) == 'U') {
            const uint code = name.mid(i + 2, 4).toUInt(&ok, 16);
            if (ok) {
                result += QChar(char16_t(code));
                i += 5;
                continue;
            }
        }
        if (c == '%' && i + 2 < name.size()) {
            const uint code = name.mid(i + 1, 2).toUInt(&ok, 16);
            if (ok) {
                result += QChar(char16_t(code));
                i += 2;
                continue;
            }
        }
        result += QLatin1Char(c);
    }
    return result;
}

bool IsHexDigit(uint ch)
{
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

// A text value as QSettings writes one: '@' at the start doubled (a NUL
// anywhere makes it "@String(...)"), control characters, '"' and '\'
// escaped, the rest UTF-8, and the whole in quotes when it holds ';', ','
// or '=' or starts or ends with a blank.
QByteArray EscapedValue(QString text)
{
    if (text.contains(QChar::Null))
        text = QStringLiteral("@String(") + text + QLatin1Char(')');
    else if (text.startsWith(QLatin1Char('@')))
        text.prepend(QLatin1Char('@'));
    // Texts that look like QSettings' own typed forms keep their characters
    // as \x escapes rather than UTF-8, as QSettings does.
    const bool utf8 = !(text.startsWith(QLatin1String("@ByteArray(")) || text.startsWith(QLatin1String("@Variant(")) ||
                        text.startsWith(QLatin1String("@DateTime(")));
    QByteArray result;
    bool needsQuotes = false;
    bool escapeNextIfDigit = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const uint ch = text.at(i).unicode();
        if (ch == ';' || ch == ',' || ch == '=')
            needsQuotes = true;
        if (escapeNextIfDigit && IsHexDigit(ch)) {
            result += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        escapeNextIfDigit = false;
        switch (ch) {
        case '\0': result += "\\0"; escapeNextIfDigit = true; break;
        case '\a': result += "\\a"; break;
        case '\b': result += "\\b"; break;
        case '\f': result += "\\f"; break;
        case '\n': result += "\\n"; break;
        case '\r': result += "\\r"; break;
        case '\t': result += "\\t"; break;
        case '\v': result += "\\v"; break;
        case '"':
        case '\\':
            result += '\\';
            result += char(ch);
            break;
        default:
            if (ch <= 0x1F || (ch >= 0x7F && !utf8)) {
                result += "\\x" + QByteArray::number(ch, 16);
                escapeNextIfDigit = true;
            } else if (ch < 0x80) {
                result += char(ch);
            } else if (QChar::isHighSurrogate(ch) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                result += text.mid(i, 2).toUtf8();
                ++i;
            } else {
                result += QString(QChar(char16_t(ch))).toUtf8();
            }
        }
    }
    if (needsQuotes || result.startsWith(' ') || result.endsWith(' '))
        result = '"' + result + '"';
    return result;
}

// The file with the changes made to the values of one section: a changed
// value's line is rewritten where it stands (a second line of the same key
// goes), a deleted value's line goes, new values follow the section's last
// value (the section is added at the end when the file has none). Every
// other line stays as it is.
QByteArray EditedFile(const QByteArray &file, const QString &section,
                      const std::map<QString, std::optional<QString>> &changes)
{
    const bool bom = file.startsWith(kUtf8Bom);
    QList<QByteArray> out;
    std::map<QString, bool> done;
    bool inSection = false;
    qsizetype insertAt = -1; // after the section's last value
    for (const QByteArray &line : LinesOf(bom ? file.mid(3) : file)) {
        QByteArray name;
        const LineKind kind = KindOf(line, name);
        if (kind == LineKind::Section) {
            inSection = UnescapedKey(name) == section;
            out.append(line);
            if (inSection)
                insertAt = out.size();
            continue;
        }
        if (inSection && kind == LineKind::Value) {
            const QString key = UnescapedKey(name);
            const auto change = changes.find(key);
            if (change != changes.end()) {
                if (!done[key] && change->second)
                    out.append(EscapedKey(key) + '=' + EscapedValue(*change->second));
                done[key] = true;
            } else {
                out.append(line);
            }
            insertAt = out.size();
            continue;
        }
        out.append(line);
    }
    QList<QByteArray> added;
    for (const auto &[key, value] : changes) {
        if (value && !done[key])
            added.append(EscapedKey(key) + '=' + EscapedValue(*value));
    }
    if (!added.isEmpty()) {
        if (insertAt < 0) {
            if (!out.isEmpty() && !out.last().trimmed().isEmpty())
                out.append(QByteArray());
            out.append('[' + EscapedKey(section) + ']');
            insertAt = out.size();
        }
        for (const QByteArray &line : added)
            out.insert(insertAt++, line);
    }
    QByteArray result = bom ? QByteArray(kUtf8Bom) : QByteArray();
    for (const QByteArray &line : out)
        result += line + '\n';
    return result;
}

// QSettings keeps the files it parsed and parses one again only when its
// size or its modification time (to the millisecond) changed. A rewrite
// within the same millisecond as the one before (or the same second, where
// the file system keeps no finer times) is dated a step later, so that no
// reader in this process takes the new file for the old one.
void KeepModifiedAfter(const QString &path, const timespec &before)
{
    const QByteArray name = QFile::encodeName(path);
    const auto ms = [](const timespec &t) { return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000; };
    for (const qint64 step : {qint64(1), qint64(1000)}) {
        struct stat now {};
        if (::stat(name.constData(), &now) != 0 || ms(now.st_mtim) > ms(before))
            return;
        const qint64 later = ms(before) + step;
        const timespec times[2] = {{0, UTIME_OMIT}, {time_t(later / 1000), long(later % 1000) * 1000000}};
        ::utimensat(AT_FDCWD, name.constData(), times, 0);
    }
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
    m_error.clear();
    if (m_root == RegistryRoot::LocalMachine && MachineRootForcedReadOnly())
        return false;
    const QString path = FilePath(m_root);
    const QFileInfo file(path);
    if (!canCreate && !file.exists())
        return false;
    // The file is replaced through a temporary file in its folder, so the
    // folder must be writable as well as the file.
    const QString folder = file.absolutePath();
    if (!MakeFolderDurably(folder, 0777, nullptr, nullptr, TFolderLink::Follow) || !QFileInfo(folder).isWritable() || (file.exists() && !file.isWritable())) {
        m_error = QStringLiteral("Cannot save %1: it or its folder cannot be written.").arg(path);
        return false;
    }
    auto settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    const QStringList groups = settings->childGroups(); // parses the file now
    // A file that did not parse cleanly is never rewritten: what could not
    // be read would be lost. Notes a user wrote between the values are no
    // such damage: a rewrite leaves them where they are.
    // (Parsed files are shared between settings objects, so the status
    // alone does not tell.)
    const FormatCheck check = file.exists() ? OnlyNotesSpoilTheFormat(path) : FormatCheck::Clean;
    if (check == FormatCheck::Unchecked) {
        m_error = QStringLiteral("Cannot save %1: there is no room for the copy that checks it.").arg(path);
        return false;
    }
    const QSettings::Status status = settings->status();
    if (check != FormatCheck::Clean || (status != QSettings::NoError && status != QSettings::FormatError)
        || !settings->isWritable()) {
        m_error = QStringLiteral("Cannot save %1: it could not be read whole, so it is left as it is.").arg(path);
        return false;
    }
    if (!canCreate && !groups.contains(m_keyName))
        return false;
    Attach(std::move(settings), false);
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
    m_settings->beginGroup(m_keyName);
    m_readOnly = readOnly;
    m_writeFailed = false;
    m_error.clear();
    m_pending.clear();
    m_written.clear();
}

bool RegistryKey::WriteChanges()
{
    const QString path = m_settings->fileName();
    // Writers of the file take turns, as QSettings' own do.
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(5000)) {
        m_error = lock.error() == QLockFile::LockFailedError
                      ? QStringLiteral("Cannot save %1: another program keeps writing it.").arg(path)
                      : QStringLiteral("Cannot save %1: its lock file %2 cannot be written.")
                            .arg(path, lock.fileName());
        return false;
    }
    // The file as it is now: what other programs wrote meanwhile stays.
    QByteArray current;
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            m_error = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
            return false;
        }
        current = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            m_error = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
            return false;
        }
        file.close();
    }
    const QByteArray edited = EditedFile(current, m_keyName, m_pending);
    if (edited == current && file.exists())
        return true;
    const TFileAccess access =
        m_root == RegistryRoot::CurrentUser ? TFileAccess::OwnerOnly : TFileAccess::AsBefore;
    struct stat before {};
    const bool existed = ::stat(QFile::encodeName(path).constData(), &before) == 0;
    QString why;
    if (!SaveFileAtomically(path, edited, &why, access)) {
        m_error = why.contains(path) ? why : QStringLiteral("Cannot save %1. %2").arg(path, why).trimmed();
        return false;
    }
    if (existed)
        KeepModifiedAfter(path, before.st_mtim);
    return true;
}

bool RegistryKey::Flush()
{
    if (!m_settings || m_readOnly)
        return false;
    if (m_pending.empty())
        return !m_writeFailed;
    if (!WriteChanges()) {
        m_writeFailed = true;
        return false;
    }
    m_writeFailed = false;
    m_error.clear();
    for (auto &[name, value] : m_pending)
        m_written[name] = std::move(value);
    m_pending.clear();
    return true;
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

const std::optional<QString> *RegistryKey::ChangeOf(const QString &name) const
{
    auto found = m_pending.find(name);
    if (found != m_pending.end())
        return &found->second;
    found = m_written.find(name);
    return found != m_written.end() ? &found->second : nullptr;
}

bool RegistryKey::ValueExists(const QString &name) const
{
    if (!m_settings)
        return false;
    if (const std::optional<QString> *change = ChangeOf(name))
        return change->has_value();
    return m_settings->contains(name);
}

QString RegistryKey::RawValue(const QString &name, bool &exists) const
{
    exists = ValueExists(name);
    if (!exists)
        return QString();
    if (const std::optional<QString> *change = ChangeOf(name))
        return **change;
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
        m_pending[name] = value;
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
    if (ValueExists(name))
        m_pending[name] = std::nullopt;
    return true;
}
