#include "Registry.h"

#include "SafeWrite.h"
#include "TextCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSet>
#include <QStandardPaths>
#include <QStringList>
#include <functional>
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

// A value as the writer above writes it (and QSettings reads it): blanks
// around it dropped, '"' quoting, the escapes \a \b \f \n \r \t \v \" \? \'
// \\, \x and octal codes, an unquoted ',' separating the parts of a list
// (read as one text joined by ','), an unquoted ';' starting a note, and the
// typed forms @@ (a text starting with '@'), @String() and @ByteArray().
// False for a value this reader does not understand: a quote left open (the
// writer never continues a value on the next line) or another typed form.
bool UnescapedValue(const QByteArray &raw, QString &text)
{
    QStringList parts;
    QString part;
    QByteArray bytes; // UTF-8 not yet added to part
    bool quoted = false;
    bool partQuoted = false;
    qsizetype chopLimit = 0; // blanks before this stay
    const auto flush = [&] {
        part += QString::fromUtf8(bytes);
        bytes.clear();
    };
    const auto chopBlanks = [&] {
        flush();
        while (part.size() > chopLimit && (part.endsWith(QLatin1Char(' ')) || part.endsWith(QLatin1Char('\t'))))
            part.chop(1);
    };
    qsizetype i = 0;
    const auto skipBlanks = [&] {
        while (i < raw.size() && (raw.at(i) == ' ' || raw.at(i) == '\t'))
            ++i;
    };
    skipBlanks();
    while (i < raw.size()) {
        const char c = raw.at(i);
        if (c == '\\') {
            ++i;
            if (i >= raw.size())
                break;
            const char e = raw.at(i++);
            static const char codes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'},  {'n', '\n'},
                                            {'r', '\r'}, {'t', '\t'}, {'v', '\v'},  {'"', '"'},
                                            {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
            flush();
            bool known = false;
            for (const auto &code : codes) {
                if (e == code[0]) {
                    part += QLatin1Char(code[1]);
                    known = true;
                    break;
                }
            }
            // "\x" without a hex digit is dropped, as QSettings does.
            if (!known && ((e == 'x' && i < raw.size() && IsHexDigit(uchar(raw.at(i)))) || (e >= '0' && e <= '7'))) {
                const bool hex = e == 'x';
                uint value = hex ? 0 : uint(e - '0');
                while (i < raw.size()) {
                    const char d = raw.at(i);
                    if (hex && IsHexDigit(uchar(d)))
                        value = value * 16 + uint(QByteArray(1, d).toUInt(nullptr, 16));
                    else if (!hex && d >= '0' && d <= '7')
                        value = value * 8 + uint(d - '0');
                    else
                        break;
                    ++i;
                }
                part += QChar(char16_t(value));
            }
            // Any other escaped character is dropped, as QSettings does.
            chopLimit = part.size();
            continue;
        }
        if (c == '"') {
            ++i;
            partQuoted = true;
            quoted = !quoted;
            if (!quoted)
                skipBlanks();
            continue;
        }
        if (!quoted && c == ';')
            break; // a note after the value
        if (!quoted && c == ',') {
            if (!partQuoted)
                chopBlanks();
            flush();
            parts << part;
            part.clear();
            chopLimit = 0;
            partQuoted = false;
            ++i;
            skipBlanks();
            continue;
        }
        bytes += c;
        ++i;
    }
    if (quoted)
        return false;
    if (!partQuoted)
        chopBlanks();
    flush();
    if (!parts.isEmpty()) {
        parts << part;
        part = parts.join(QLatin1Char(','));
    }
    // The typed forms.
    if (part.startsWith(QLatin1Char('@'))) {
        const auto inner = [&part](const char *prefix, QString &out) {
            const QLatin1String start(prefix);
            if (!part.startsWith(start) || !part.endsWith(QLatin1Char(')')))
                return false;
            out = part.mid(start.size(), part.size() - start.size() - 1);
            return true;
        };
        QString out;
        if (part.startsWith(QLatin1String("@@")))
            part.remove(0, 1);
        else if (inner("@String(", out) || inner("@ByteArray(", out))
            part = out;
        else if (part == QLatin1String("@Invalid()"))
            part.clear();
        else if (part.startsWith(QLatin1String("@Variant(")) || part.startsWith(QLatin1String("@DateTime(")) ||
                 part.startsWith(QLatin1String("@Rect(")) || part.startsWith(QLatin1String("@Size(")) ||
                 part.startsWith(QLatin1String("@Point(")))
            return false;
    }
    text = part;
    return true;
}

bool IsNote(const QByteArray &line)
{
    const QByteArray text = line.trimmed();
    return text.startsWith(';') || text.startsWith('#');
}

// Reads a settings file line by line, as EditedFile sees its lines: the
// values of one section (a value given twice: the last), and the numbers
// (from 1) of the lines that are neither blank, a note, a section header
// nor a value this reader understands. Such a line costs no other value.
void ReadSection(const QByteArray &file, const QString &section, std::map<QString, QString> &values,
                 QList<int> &badLines)
{
    const bool bom = file.startsWith(kUtf8Bom);
    bool inSection = false;
    int number = 0;
    for (const QByteArray &line : LinesOf(bom ? file.mid(3) : file)) {
        ++number;
        QByteArray name;
        switch (KindOf(line, name)) {
        case LineKind::Blank:
            break;
        case LineKind::Section:
            inSection = UnescapedKey(name) == section;
            break;
        case LineKind::Value: {
            QString text;
            if (!UnescapedValue(line.mid(line.indexOf('=') + 1), text))
                badLines << number;
            else if (inSection)
                values[UnescapedKey(name)] = text;
            break;
        }
        case LineKind::Other:
            if (!IsNote(line))
                badLines << number;
            break;
        }
    }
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

namespace {

std::function<void(const QString &)> &ProblemReporter()
{
    static std::function<void(const QString &)> reporter;
    return reporter;
}

// Tells once per file and lines (their numbers and texts) what could not be read.
void TellProblems(const QString &path, const QList<int> &lines, const QByteArray &file)
{
    static QSet<QByteArray> told;
    QStringList numbers;
    QByteArray seen = QFile::encodeName(path);
    const QList<QByteArray> all = LinesOf(file.startsWith(kUtf8Bom) ? file.mid(3) : file);
    for (const int line : lines) {
        numbers << QString::number(line);
        seen += '\n' + QByteArray::number(line) + ':' + all.value(line - 1);
    }
    if (lines.isEmpty() || told.contains(seen))
        return;
    told.insert(seen);
    const QString text =
        (lines.size() == 1 ? QStringLiteral("Line %2 of the settings file %1 cannot be read. It is kept in the file as "
                                            "it is; every other setting is read and saved as usual.")
                           : QStringLiteral("Lines %2 of the settings file %1 cannot be read. They are kept in the "
                                            "file as they are; every other setting is read and saved as usual."))
            .arg(QDir::toNativeSeparators(path), numbers.join(QStringLiteral(", ")));
    if (ProblemReporter())
        ProblemReporter()(text);
    else
        qWarning("%s", qPrintable(text));
}

} // namespace

void RegistryKey::SetProblemReporter(std::function<void(const QString &)> reporter)
{
    ProblemReporter() = std::move(reporter);
}

bool RegistryKey::Load(const QString &path)
{
    m_values.clear();
    m_badLines.clear();
    m_bytes.clear();
    QFile file(path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    ReadSection(bytes, m_keyName, m_values, m_badLines);
    m_sectionFound = SectionIn(bytes);
    m_bytes = bytes;
    return true;
}

bool RegistryKey::SectionIn(const QByteArray &bytes) const
{
    for (const QByteArray &line : LinesOf(bytes.startsWith(kUtf8Bom) ? bytes.mid(3) : bytes)) {
        QByteArray name;
        if (KindOf(line, name) == LineKind::Section && UnescapedKey(name) == m_keyName)
            return true;
    }
    return false;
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
    if (!Load(path)) {
        m_error = QStringLiteral("Cannot save %1: it cannot be read, so it is left as it is.").arg(path);
        return false;
    }
    if (!canCreate && !m_sectionFound)
        return false;
    // A rewrite keeps the lines that could not be read as they stand; the
    // user is told which they are before anything is written.
    TellProblems(path, m_badLines, m_bytes);
    Attach(path, false);
    return true;
}

bool RegistryKey::OpenKeyReadOnly()
{
    CloseKey();
    const QString path = FilePath(m_root);
    const QFileInfo file(path);
    if (file.exists() && !file.isReadable())
        return false;
    if (!Load(path))
        return false;
    Attach(path, true);
    return true;
}

void RegistryKey::Attach(const QString &path, bool readOnly)
{
    m_path = path;
    m_open = true;
    m_readOnly = readOnly;
    m_writeFailed = false;
    m_error.clear();
    m_pending.clear();
    m_written.clear();
}

bool RegistryKey::WriteChanges()
{
    const QString path = m_path;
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
    if (!m_open || m_readOnly)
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
    if (!m_open)
        return true;
    const bool ok = m_readOnly || Flush();
    m_open = false;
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
    if (!m_open)
        return false;
    if (const std::optional<QString> *change = ChangeOf(name))
        return change->has_value();
    return m_values.count(name) != 0;
}

QString RegistryKey::RawValue(const QString &name, bool &exists) const
{
    exists = ValueExists(name);
    if (!exists)
        return QString();
    if (const std::optional<QString> *change = ChangeOf(name))
        return **change;
    return m_values.at(name);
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
    if (!m_open || m_readOnly)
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
    if (!m_open || m_readOnly)
        return false;
    if (ValueExists(name))
        m_pending[name] = std::nullopt;
    return true;
}
