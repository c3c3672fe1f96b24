// Opera hotlists: blocks that start with "#FOLDER" or "#URL", values on
// "KEY=value" lines, and "-" lines closing folders.
#include "Catalog.h"
#include "ImportExport.h"
#include "LineReader.h"
#include "SpecialFolders.h"
#include "TextCodec.h"

#include <QFile>
#include <vector>

namespace {

constexpr qsizetype kMaxValue = 255;

// The text after the first '=' of a line, cut to 255 bytes; a UTF-8 value is
// not cut inside a character.
QByteArray ValueOf(const QByteArray &line)
{
    QByteArray value = line.mid(line.indexOf('=') + 1);
    if (value.size() > kMaxValue) {
        qsizetype cut = kMaxValue;
        if (TextCodec::IsValidUtf8(value.constData(), int(value.size()))) {
            while (cut > 0 && (uchar(value.at(cut)) & 0xC0) == 0x80)
                --cut;
        }
        value.truncate(cut);
    }
    return value;
}

class TOperaParser
{
public:
    TOperaParser(TLineReader &reader, const QIODevice &device, TImportTarget &target)
        : Reader(reader), Device(device), Total(device.size()), Target(target)
    {
    }

    void Run(TImportResult &result)
    {
        Advance();
        while (!Stop) {
            if (Folders.empty()) {
                if (!Valid)
                    break;
                Current = ImportText::Trimmed(Line);
                if (Current.startsWith("#FOLDER"))
                    ParseOperaFolder();
                else if (Current.startsWith("#URL"))
                    ParseOperaUrl();
                else
                    Advance();
                continue;
            }
            if (!Valid || Current.startsWith('-')) {
                // The folder's body ends; a "-" line closes it.
                Folders.pop_back();
                if (Current.startsWith('-')) {
                    Advance();
                    if (Valid)
                        Current = ImportText::Trimmed(Line);
                }
                continue;
            }
            if (Current.startsWith("#FOLDER")) {
                ParseOperaFolder();
            } else if (Current.startsWith("#URL")) {
                ParseOperaUrl();
            } else {
                Advance();
                if (!Valid)
                    break; // the file ends inside the folder
                Current = ImportText::Trimmed(Line);
            }
        }
        result.Count = Cancelled ? 0 : Count;
        result.Failed = Failed;
        result.Cancelled = Cancelled;
        if (Failed)
            result.Error = QStringLiteral("The catalog could not be written.");
    }

private:
    int32_t Parent() const { return Folders.empty() ? 0 : Folders.back(); }
    void Advance()
    {
        Valid = Reader.Next(Line);
        if (Valid && !Target.Progress(Device.pos(), Total)) {
            Cancelled = Stop = true;
            Valid = false;
        }
    }

    // Entered on the "#FOLDER" line: the header runs to the first empty or
    // "-" line; its NAME= value is kept as it stands.
    void ParseOperaFolder()
    {
        QByteArray name;
        while (!Current.startsWith('-') && !Current.isEmpty()) {
            Advance();
            if (!Valid) {
                Stop = true; // the file ends inside the header
                return;
            }
            Current = ImportText::Trimmed(Line);
            if (Current.startsWith("NAME="))
                name = ValueOf(Current);
        }
        const int32_t id = Target.AddGroup(name, Parent());
        if (id < 0) {
            Failed = Stop = true;
            return;
        }
        Folders.push_back(id);
    }

    // Entered on the "#URL" line; the block ends at the next line that starts
    // with '#' or '-', which is left for the caller, or at the end of the
    // file.
    void ParseOperaUrl()
    {
        QByteArray name;
        QByteArray url;
        Advance();
        while (Valid) {
            Current = ImportText::Trimmed(Line);
            if (Current.startsWith("NAME="))
                name = ImportText::Trimmed(ValueOf(Current));
            if (Current.startsWith("URL="))
                url = ImportText::Trimmed(ValueOf(Current));
            if (Current.startsWith('#') || Current.startsWith('-'))
                break;
            Advance();
        }
        if (!Valid && (Reader.Failed() || Cancelled))
            return; // a block cut off by a read error is not known whole
        if (name.isEmpty())
            name = url;
        // Only an address is taken: a command line or a path would be
        // started when the entry is opened. The entry stays, without one.
        if (!ImportText::IsAddress(url))
            url.clear();
        if (Target.AddUrl(name, url, QByteArray(), QByteArray(), Parent()) < 0) {
            Failed = Stop = true;
            return;
        }
        ++Count;
    }

    TLineReader &Reader;
    const QIODevice &Device;
    const qint64 Total;
    TImportTarget &Target;
    std::vector<int32_t> Folders; // open folders, innermost last
    QByteArray Line;
    QByteArray Current; // the trimmed text of the line the parsers look at
    bool Valid = false;
    bool Stop = false;
    bool Failed = false;
    bool Cancelled = false;
    int Count = 0;
};

} // namespace

QString GetOperaBookmarkFile()
{
    static const char *const kNames[] = {"opera6.adr", "opera5.adr"};
    const QString opera = SpecialFolders::OperaFolder();
    if (!opera.isEmpty()) {
        for (const char *name : kNames) {
            const QString found = FindFileRecursive(QLatin1String(name), opera);
            if (!found.isEmpty())
                return found;
        }
    }
    const QString programs = SpecialFolders::ProgramFilesFolder();
    for (const char *name : kNames) {
        const QString found = FindFileRecursive(QLatin1String(name), programs);
        if (!found.isEmpty())
            return found;
    }
    return programs;
}

TImportResult TOperaImporter::Import(QIODevice &device)
{
    TImportResult result;
    TLineReader reader(device);
    TOperaParser(reader, device, Target).Run(result);
    // A read error ends the import quietly with what was added so far.
    return result;
}

TImportResult TOperaImporter::ImportFile(const QString &fileName)
{
    return ImportText::ImportFromFile(fileName, [this](QIODevice &device) { return Import(device); });
}

TImportResult ImportOperaBookmarks(const QString &fileName, TCatalog &catalog, const TImportProgressFn &progress)
{
    return ImportIntoCatalog(
        catalog, [&](TImportTarget &target) { return TOperaImporter(target).ImportFile(fileName); }, progress);
}
