#include "Browsers.h"

#include "TextCodec.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QHash>
#include <QStandardPaths>
#include "Registry.h"
#include "SafeWrite.h"

#include <initializer_list>
#include <limits>

namespace {

const char kIniName[] = "Velmora.ini";
const char kSection[] = "Browsers";
const char kUtf8Bom[] = "\xEF\xBB\xBF";

// The ini file is read and written the way the classic private-profile
// functions do: sections and keys match without regard to case, the first
// section and the first key of a name win, values are trimmed and lose one
// pair of enclosing quotes, and a rewrite keeps every other line as it was.

// The file's lines without their line ends.
QList<QByteArray> SplitLines(const QByteArray &data)
{
    QList<QByteArray> lines = data.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray &line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    return lines;
}

// True for a section header line "[name]", with the name.
bool SectionHeader(const QByteArray &line, QByteArray &name)
{
    const QByteArray text = line.trimmed();
    if (!text.startsWith('['))
        return false;
    const qsizetype close = text.indexOf(']');
    name = (close < 0 ? text.mid(1) : text.mid(1, close - 1)).trimmed();
    return true;
}

bool IsOurSection(const QByteArray &name)
{
    return name.compare(QByteArray(kSection), Qt::CaseInsensitive) == 0;
}

QByteArray WithoutBom(const QByteArray &data)
{
    return data.startsWith(kUtf8Bom) ? data.mid(3) : data;
}

// Keys (lower case) and values of the section.
using Section = QHash<QByteArray, QString>;

Section ReadSection(const QByteArray &data)
{
    Section values;
    bool inSection = false;
    for (const QByteArray &line : SplitLines(WithoutBom(data))) {
        QByteArray name;
        if (SectionHeader(line, name)) {
            if (inSection)
                break; // only the first section of that name counts
            inSection = IsOurSection(name);
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (!inSection || eq < 0)
            continue;
        const QByteArray key = line.left(eq).trimmed().toLower();
        if (key.isEmpty() || values.contains(key))
            continue;
        QByteArray value = line.mid(eq + 1).trimmed();
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        values.insert(key, TextCodec::FromStored(value));
    }
    return values;
}

// An integer value in decimal, or in hex after "$" or "0x"; the default when
// the key is missing or its value is not a 32-bit integer.
int32_t ReadInteger(const Section &values, const QByteArray &key, int32_t fallback)
{
    const auto it = values.constFind(key);
    if (it == values.constEnd())
        return fallback;
    const QString text = it.value();
    bool ok = false;
    if (text.startsWith(QLatin1Char('$')) || text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        const uint32_t value = text.mid(text.startsWith(QLatin1Char('$')) ? 1 : 2).toUInt(&ok, 16);
        return ok ? int32_t(value) : fallback;
    }
    const qlonglong value = text.toLongLong(&ok, 10);
    if (!ok || value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        return fallback;
    return int32_t(value);
}

bool ReadBool(const Section &values, const QByteArray &key, bool fallback)
{
    return ReadInteger(values, key, fallback ? 1 : 0) != 0;
}

// A value as written: line breaks and NULs would end the value and start
// new keys, so they become blanks.
QByteArray ValueBytes(QString text)
{
    for (QChar &c : text)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0))
            c = QLatin1Char(' ');
    return TextCodec::ToStored(text);
}

bool Fail(QString *error, const QString &fileName, const QString &reason)
{
    if (error)
        *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(fileName), reason);
    return false;
}

QString WithSlash(QString folder)
{
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

// The folder of the user's settings file.
QString UserFolder()
{
    return WithSlash(QFileInfo(RegistryKey::FilePath(RegistryRoot::CurrentUser)).absolutePath());
}

QByteArray ReadFile(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TBrowsers::TBrowsers(const QString &Folder, const QString &DefaultFolder)
{
    SetFolder(Folder);
    FDefaultFolder = WithSlash(DefaultFolder.isEmpty() ? QCoreApplication::applicationDirPath() : DefaultFolder);
}

void TBrowsers::SetFolder(const QString &Folder)
{
    FFolder = WithSlash(Folder);
}

QString TBrowsers::IniFileName() const
{
    return (FFolder.isEmpty() ? UserFolder() : FFolder) + QLatin1String(kIniName);
}

QString TBrowsers::DefaultIniFileName() const
{
    return FDefaultFolder + QLatin1String(kIniName);
}

void TBrowsers::AddDefaults()
{
    List.push_back(TBrowser{0, QStringLiteral("<Default>"), QStringLiteral("<Default>"), QStringLiteral("<Default>"), true});
    // Up to four installed browsers take ids 1..4, in this order of
    // preference; a browser is taken under the first of its program names
    // found on the search path. No browser here answers over DDE.
    static const struct {
        const char *name;
        std::initializer_list<const char *> programs;
    } known[] = {
        {"Firefox", {"firefox", "firefox-esr"}},
        {"Chromium", {"chromium", "chromium-browser"}},
        {"Google Chrome", {"google-chrome", "google-chrome-stable"}},
        {"Opera", {"opera"}},
        {"GNOME Web", {"epiphany", "epiphany-browser"}},
        {"Falkon", {"falkon"}},
        {"Konqueror", {"konqueror"}},
        {"Vivaldi", {"vivaldi", "vivaldi-stable"}},
        {"Brave", {"brave-browser", "brave"}},
        {"NetSurf", {"netsurf-gtk", "netsurf-gtk3", "netsurf"}},
        {"Dillo", {"dillo"}},
    };
    int32_t id = 0;
    for (const auto &browser : known) {
        if (id == kBuiltInBrowsers)
            break;
        for (const char *program : browser.programs) {
            const QString name = QString::fromLatin1(program);
            if (QStandardPaths::findExecutable(name).isEmpty())
                continue;
            List.push_back(TBrowser{++id, QString::fromLatin1(browser.name), name, name, false});
            break;
        }
    }
    // The ids of the built-in entries stay reserved whether or not each was
    // found, so definitions added later never take one.
    LastID = kBuiltInBrowsers;
}

bool TBrowsers::IsBuiltIn(int32_t Index) const
{
    if (Index < 0 || Index >= Count())
        return false;
    const int32_t id = List[size_t(Index)].ID;
    return id >= 0 && id <= kBuiltInBrowsers;
}

void TBrowsers::LoadFromIni()
{
    List.clear();
    LastID = 0;
    // The user's file, once there, is the user's whole list, even one
    // whose section is gone.
    const QString own = IniFileName();
    const Section values = ReadSection(ReadFile(QFileInfo::exists(own) ? own : DefaultIniFileName()));

    for (int32_t i = 0; i < std::numeric_limits<int32_t>::max(); ++i) {
        const QByteArray n = QByteArray::number(i);
        const int32_t id = ReadInteger(values, "id" + n, -1);
        const QString name = values.value("name" + n);
        if (id != -1 && !name.isEmpty())
            List.push_back(TBrowser{id, name, values.value("path" + n), values.value("dde" + n),
                                    ReadBool(values, "usedde" + n, true)});
        // A definition skipped for its empty name still reserves its id.
        if (id > LastID)
            LastID = id;
        if (id == -1)
            break;
    }
    // The ids of the built-in entries stay reserved whatever the file holds
    // (a saved list of fewer installed browsers ends below them), so a
    // definition the user adds never takes one and can be removed again.
    if (LastID < kBuiltInBrowsers)
        LastID = kBuiltInBrowsers;
    if (List.empty())
        AddDefaults();
}

bool TBrowsers::SaveToIni(QString *Error) const
{
    const QString fileName = IniFileName();
    QByteArray old;
    QFile file(fileName);
    if (file.exists()) {
        // The rest of the file is kept, so a file that cannot be read is not
        // replaced.
        if (!file.open(QIODevice::ReadOnly))
            return Fail(Error, fileName, file.errorString());
        old = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return Fail(Error, fileName, file.errorString());
        file.close();
    }

    QByteArray out;
    if (old.startsWith(kUtf8Bom))
        out += kUtf8Bom;
    bool skipping = false;
    for (const QByteArray &line : SplitLines(WithoutBom(old))) {
        QByteArray name;
        if (SectionHeader(line, name))
            skipping = IsOurSection(name);
        if (!skipping)
            out += line + "\r\n";
    }
    if (!List.empty()) {
        out += QByteArray("[") + kSection + "]\r\n";
        for (size_t i = 0; i < List.size(); ++i) {
            const TBrowser &b = List[i];
            const QByteArray n = QByteArray::number(qulonglong(i));
            out += "ID" + n + "=" + QByteArray::number(b.ID) + "\r\n";
            out += "Name" + n + "=" + ValueBytes(b.Name) + "\r\n";
            out += "Path" + n + "=" + ValueBytes(b.Path) + "\r\n";
            out += "DDE" + n + "=" + ValueBytes(b.DDE) + "\r\n";
            out += "UseDDE" + n + "=" + (b.UseDDE ? "1" : "0") + "\r\n";
        }
    }

    QString why;
    if (!MakeFolderDurably(QFileInfo(fileName).absolutePath(), 0777, nullptr, nullptr, TFolderLink::Follow))
        return Fail(Error, fileName, QStringLiteral("its folder could not be created"));
    if (!SaveFileAtomically(fileName, out, &why)) {
        // The writer's reason usually names the file already.
        if (Error)
            *Error = why.contains(fileName) ? why : QStringLiteral("Cannot save %1. %2").arg(fileName, why).trimmed();
        return false;
    }
    return true;
}

void TBrowsers::Add(const QString &Name, const QString &Path, const QString &DDE)
{
    // Wraps around like the 32-bit counter it stands for instead of
    // overflowing.
    LastID = int32_t(uint32_t(LastID) + 1u);
    List.push_back(TBrowser{LastID, Name, Path, DDE, false});
}

void TBrowsers::RemoveByName(const QString &Name)
{
    for (auto it = List.begin(); it != List.end(); ++it) {
        if (it->Name == Name) {
            List.erase(it);
            return;
        }
    }
}

void TBrowsers::RemoveAt(int32_t Index)
{
    if (Index >= 0 && Index < Count())
        List.erase(List.begin() + Index);
}

void TBrowsers::GetByID(int32_t ID, QString &Path, bool &UseDDE, QString &DDE) const
{
    for (const TBrowser &b : List) {
        if (b.ID == ID) {
            Path = b.Path;
            UseDDE = b.UseDDE;
            DDE = b.DDE;
            return;
        }
    }
    Path.clear();
    UseDDE = false;
    DDE.clear();
}

int32_t TBrowsers::IndexOfID(int32_t ID) const
{
    for (size_t i = 0; i < List.size(); ++i)
        if (List[i].ID == ID)
            return int32_t(i);
    return 0;
}

TBrowsers &BrowserList()
{
    static TBrowsers list = [] {
        TBrowsers l;
        l.LoadFromIni();
        return l;
    }();
    return list;
}
