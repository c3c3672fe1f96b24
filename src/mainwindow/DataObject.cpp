/*
 * Builds and reads the main window's clipboard and drag data. The node stream writes tree nodes
 * behind a header and a random token made once per process, so Read accepts only this process's
 * own streams while ReadForeign skips the token check. Catalogs travel in it as numeric handles,
 * which ResolveCatalog maps back to a catalog that is still open. The entry tree carries whole
 * entries with their nesting, is stamped with the effective user id and is refused for any other
 * user. PutForeignFormats writes addresses, captions, HTML, CSV and RTF for other programs, and
 * ForeignEntries turns another program's URLs, files or text into name and address pairs.
 */
#include "DataObject.h"

#include "Catalog.h"
#include "MainFrm.h"
#include "ImportExport.h"
#include "LineReader.h"
#include "integration/ShellLinks.h"
#include "platform/Shell.h"
#include "platform/TextCodec.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeData>
#include <QRandomGenerator>
#include <QUrl>
#include <QtEndian>

#include <unistd.h>

const QString CF_FILEDESCRIPTORW = QStringLiteral("FileGroupDescriptorW");
const QString CF_FILEDESCRIPTOR = QStringLiteral("FileGroupDescriptor");
const QString CF_ENTRYTREE = QStringLiteral("application/x-velmora-entry-tree");

namespace {

// Header of the node stream; the 16-byte process token follows it.
constexpr char kMagic[4] = {'V', 'T', 'D', '1'};
constexpr int kTokenSize = 16;
constexpr char kEntryTreeMagic[4] = {'V', 'E', 'T', '1'};
// At most this many characters of a descriptor's name are searched for its terminating NUL.
constexpr int kMaxNameChars = 260;
// FILEGROUPDESCRIPTOR: a 4-byte count, then descriptors whose file name
// starts 72 bytes in.
constexpr int kDescriptorNameOffset = 4 + 72;

// Every integer of both streams is four bytes, little-endian.
void PutInt(QByteArray &out, uint32_t value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

// Fails without moving pos when fewer than four bytes remain or pos is negative.
bool TakeInt(const QByteArray &bytes, qsizetype &pos, int32_t &value)
{
    if (pos < 0 || bytes.size() - pos < 4)
        return false;
    value = qFromLittleEndian<int32_t>(bytes.constData() + pos);
    pos += 4;
    return true;
}

// A four-byte length, then that many bytes. A negative length or one running past the end fails,
// and pos has then already moved past the length, so callers give up the whole read.
bool TakeText(const QByteArray &bytes, qsizetype &pos, QByteArray &text)
{
    int32_t length = 0;
    if (!TakeInt(bytes, pos, length) || length < 0 || bytes.size() - pos < length)
        return false;
    text = bytes.mid(pos, length);
    pos += length;
    return true;
}

// The first line of a text, without its line end.
QString FirstLine(const QString &text)
{
    const qsizetype end = text.indexOf(QLatin1Char('\n'));
    QString line = end < 0 ? text : text.left(end);
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    return line;
}

QString SecondLine(const QString &text)
{
    const qsizetype end = text.indexOf(QLatin1Char('\n'));
    return end < 0 ? QString() : FirstLine(text.mid(end + 1));
}

QString MozUrlText(const QMimeData *data)
{
    const QByteArray bytes = data->data(CF_URLW);
    // UTF-16 in the byte order of the machine; an odd byte at the end is
    // not part of any character.
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
}

// The URLs of text/uri-list: lines that are not comments.
QStringList UriList(const QMimeData *data)
{
    QStringList urls;
    const QList<QByteArray> lines = data->data(QStringLiteral("text/uri-list")).split('\n');
    // Trimming also drops the '\r' of CRLF line ends.
    for (QByteArray line : lines) {
        line = line.trimmed();
        if (!line.isEmpty() && !line.startsWith('#'))
            urls << QString::fromUtf8(line);
    }
    return urls;
}

bool IsFileUrl(const QString &url)
{
    return QUrl(url).isLocalFile();
}

// The name of the first descriptor of a file group descriptor; empty when
// the data holds no descriptor or its name does not end in time.
QString DescriptorName(const QByteArray &bytes, bool wide)
{
    // Only the first descriptor is read: its name starts at a fixed offset whatever the count, and
    // the count only has to be at least one.
    qsizetype pos = 0;
    int32_t count = 0;
    if (!TakeInt(bytes, pos, count) || count < 1)
        return QString();
    const int charSize = wide ? 2 : 1;
    const qsizetype start = kDescriptorNameOffset;
    // For example, a wide descriptor of 86 bytes leaves (86 - 76) / 2 = 5 characters to search.
    const qsizetype available = std::min<qsizetype>((bytes.size() - start) / charSize, kMaxNameChars);
    for (qsizetype i = 0; i < available; ++i) {
        const char *at = bytes.constData() + start + i * charSize;
        const char16_t c = wide ? qFromLittleEndian<char16_t>(at) : char16_t(uchar(*at));
        if (c != 0)
            continue;
        if (wide)
            return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + start), i);
        // A narrow name is decoded with the stored 8-bit encoding.
        return TextCodec::FromStored(bytes.constData() + start, int(i));
    }
    return QString();
}

// The title a web address brings with it (second line of its text).
QString UrlTitle(const QMimeData *data)
{
    if (data->hasFormat(CF_URLW))
        return SecondLine(MozUrlText(data));
    if (data->hasFormat(CF_URL))
        return SecondLine(TextCodec::FromStored(data->data(CF_URL)));
    return QString();
}

// Address and title pairs of a text of alternating lines; pairs without an
// address are left out.
QList<QPair<QString, QString>> AddressPairs(const QString &text)
{
    // Lines go in pairs from the first. For "a\nT1\n\nX\nb" the pairs are (a, T1) and (b, ""), and
    // the blank third line drops its partner X with it.
    QList<QPair<QString, QString>> pairs;
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    for (qsizetype i = 0; i < lines.size(); i += 2) {
        if (lines.at(i).trimmed().isEmpty())
            continue;
        pairs.append({lines.at(i), i + 1 < lines.size() ? lines.at(i + 1) : QString()});
    }
    return pairs;
}

// The web addresses the data holds, with their titles, from the first
// format that has them.
QList<QPair<QString, QString>> WebAddresses(const QMimeData *data)
{
    // The UTF-16 format wins over the 8-bit one. text/uri-list is used only when its first URL is
    // not a local file, and any local-file URLs after it are skipped.
    if (data->hasFormat(CF_URLW))
        return AddressPairs(MozUrlText(data));
    if (data->hasFormat(CF_URL))
        return AddressPairs(TextCodec::FromStored(data->data(CF_URL)));
    QList<QPair<QString, QString>> pairs;
    const QStringList urls = UriList(data);
    if (!urls.isEmpty() && !IsFileUrl(urls.front()))
        for (const QString &url : urls)
            if (!IsFileUrl(url))
                pairs.append({url, QString()});
    return pairs;
}

QString RtfEscaped(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('{') || c == QLatin1Char('}'))
            out += QString(QLatin1Char('\\')) + c;
        else if (c.unicode() < 0x80)
            out += c;
        else
            out += QStringLiteral("\\u%1?").arg(int(int16_t(c.unicode())));
    }
    return out;
}

// The catalog a handle stands for, with the catalog's file name at the time the handle was given.
struct THandleEntry
{
    TCatalog *Catalog = nullptr;
    QString FileName;
};

// Lives as long as the process; nothing in this file removes an entry.
QHash<uint32_t, THandleEntry> &Handles()
{
    static QHash<uint32_t, THandleEntry> handles;
    return handles;
}

} // namespace

// ---------------------------------------------------------------------------
// The node stream

namespace NodeStream {

// Sixteen bytes from the system generator, made on first use and the same for the rest of the
// process.
QByteArray ProcessToken()
{
    static const QByteArray token = [] {
        QByteArray bytes(kTokenSize, '\0');
        // Fills the token as four 32-bit words.
        QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(bytes.data()),
                                             reinterpret_cast<quint32 *>(bytes.data() + kTokenSize));
        return bytes;
    }();
    return token;
}

// Id, kind and catalog handle, then the name and the icon extension, each with its length. That is
// at least 20 bytes, or 24 with the parent id that WriteWithToken puts in front.
void Tree1SaveNode(const TNodeStreamRecord &node, QByteArray &out)
{
    PutInt(out, uint32_t(node.Id));
    PutInt(out, uint32_t(node.Kind));
    PutInt(out, node.CatalogHandle);
    PutInt(out, uint32_t(node.Name.size()));
    out.append(node.Name);
    PutInt(out, uint32_t(node.IconExt.size()));
    out.append(node.IconExt);
}

bool Tree1LoadNode(const QByteArray &bytes, qsizetype &pos, TNodeStreamRecord &node)
{
    int32_t handle = 0;
    if (!TakeInt(bytes, pos, node.Id) || !TakeInt(bytes, pos, node.Kind) || !TakeInt(bytes, pos, handle))
        return false;
    node.CatalogHandle = uint32_t(handle);
    return TakeText(bytes, pos, node.Name) && TakeText(bytes, pos, node.IconExt);
}

// Layout: magic (4), token (16), cut serial, record count, then one parent id and one node record
// per node.
QByteArray WriteWithToken(const TNodeStream &stream, const QByteArray &token)
{
    QByteArray out(kMagic, 4);
    out.append(token);
    PutInt(out, stream.CutSerial);
    PutInt(out, uint32_t(stream.Nodes.size()));
    for (const TNodeStreamRecord &node : stream.Nodes) {
        // The tree's framing of each node: its folder, then the record.
        PutInt(out, uint32_t(node.ParentId));
        Tree1SaveNode(node, out);
    }
    return out;
}

QByteArray Write(const TNodeStream &stream)
{
    return WriteWithToken(stream, ProcessToken());
}

namespace {

// The stream is emptied first, so every failure leaves it empty. With ownOnly, a token other than
// this process's is refused.
bool ReadStream(const QByteArray &bytes, TNodeStream &stream, bool ownOnly)
{
    stream = TNodeStream();
    if (bytes.size() < 4 + kTokenSize || !bytes.startsWith(QByteArray(kMagic, 4)) ||
        (ownOnly && bytes.mid(4, kTokenSize) != ProcessToken()))
        return false;
    qsizetype pos = 4 + kTokenSize;
    int32_t serial = 0;
    int32_t count = 0;
    if (!TakeInt(bytes, pos, serial) || !TakeInt(bytes, pos, count) || count < 0)
        return false;
    // Every record takes at least 24 bytes: a count beyond that is a lie.
    if (count > (bytes.size() - pos) / 24)
        return false;
    // Records are collected here and given to the caller only once the whole buffer has parsed.
    TNodeStream read;
    read.CutSerial = uint32_t(serial);
    read.Nodes.reserve(count);
    for (int32_t i = 0; i < count; ++i) {
        TNodeStreamRecord node;
        if (!TakeInt(bytes, pos, node.ParentId) || !Tree1LoadNode(bytes, pos, node))
            return false;
        read.Nodes.append(node);
    }
    // Bytes left over after the last record make the stream unsound.
    if (pos != bytes.size())
        return false;
    stream = read;
    return true;
}

} // namespace

// Only streams written by this process.
bool Read(const QByteArray &bytes, TNodeStream &stream)
{
    return ReadStream(bytes, stream, true);
}

// Any process's stream; its catalog handles will not resolve unless this process gave them.
bool ReadForeign(const QByteArray &bytes, TNodeStream &stream)
{
    return ReadStream(bytes, stream, false);
}

// Gives 0 for no catalog. The same catalog under the same file name gets its old handle back.
// After its FileName changes it gets a new one, for example 3, while the old handle 2 no longer
// resolves.
uint32_t CatalogHandle(TCatalog *catalog)
{
    if (!catalog)
        return 0;
    // Handles count up from 1, so 0 never names a catalog.
    static uint32_t last = 0;
    auto &handles = Handles();
    for (auto it = handles.cbegin(); it != handles.cend(); ++it)
        if (it.value().Catalog == catalog && it.value().FileName == catalog->FileName)
            return it.key();
    handles.insert(++last, {catalog, catalog->FileName});
    return last;
}

// The open list is checked before the pointer is used, so a handle of a catalog that is no longer
// open never reaches it. A file name that differs from the recorded one also gives nullptr.
TCatalog *ResolveCatalog(uint32_t handle, const QList<TCatalog *> &open)
{
    const auto found = Handles().constFind(handle);
    if (found == Handles().constEnd())
        return nullptr;
    TCatalog *catalog = found.value().Catalog;
    if (!open.contains(catalog) || catalog->FileName != found.value().FileName)
        return nullptr;
    return catalog;
}

} // namespace NodeStream

// ---------------------------------------------------------------------------
// The entry tree

namespace EntryTree {

// Layout: magic, user id and record count. Each record then holds a folder flag, a child count,
// name, URL, description and keywords (each with its length), the rating and open-with, which is
// eight integers or 32 bytes at least.
QByteArray WriteForUser(const QList<TEntryTreeRecord> &records, uint32_t uid)
{
    QByteArray out(kEntryTreeMagic, 4);
    PutInt(out, uid);
    PutInt(out, uint32_t(records.size()));
    for (const TEntryTreeRecord &record : records) {
        PutInt(out, record.Folder ? 1 : 0);
        PutInt(out, uint32_t(record.ChildCount));
        for (const QByteArray *text : {&record.Name, &record.Url, &record.Description, &record.Keywords}) {
            PutInt(out, uint32_t(text->size()));
            out.append(*text);
        }
        PutInt(out, uint32_t(record.Rating));
        PutInt(out, uint32_t(record.OpenWith));
    }
    return out;
}

QByteArray Write(const QList<TEntryTreeRecord> &records)
{
    return WriteForUser(records, uint32_t(::geteuid()));
}

// Accepted only when the stamped user id equals this process's effective user id.
bool Read(const QByteArray &bytes, QList<TEntryTreeRecord> &records)
{
    records.clear();
    // The magic is tested first, so the integers after it are read only from a buffer that has
    // one.
    qsizetype pos = 4;
    int32_t uid = 0;
    int32_t count = 0;
    if (!bytes.startsWith(QByteArray(kEntryTreeMagic, 4)) || !TakeInt(bytes, pos, uid) ||
        uint32_t(uid) != uint32_t(::geteuid()) || !TakeInt(bytes, pos, count) || count < 0)
        return false;
    // Every record takes at least 32 bytes: a count beyond that is a lie.
    if (count > (bytes.size() - pos) / 32)
        return false;
    QList<TEntryTreeRecord> read;
    read.reserve(count);
    // The children still to come in each open folder, innermost last.
    QList<int32_t> open;
    for (int32_t i = 0; i < count; ++i) {
        TEntryTreeRecord record;
        int32_t folder = 0;
        if (!TakeInt(bytes, pos, folder) || !TakeInt(bytes, pos, record.ChildCount) || !TakeText(bytes, pos, record.Name) ||
            !TakeText(bytes, pos, record.Url) || !TakeText(bytes, pos, record.Description) ||
            !TakeText(bytes, pos, record.Keywords) || !TakeInt(bytes, pos, record.Rating) ||
            !TakeInt(bytes, pos, record.OpenWith))
            return false;
        record.Folder = folder == 1;
        // The folder flag must be exactly 0 or 1, and only a folder may have children.
        if ((folder != 0 && folder != 1) || record.ChildCount < 0 || (!record.Folder && record.ChildCount != 0))
            return false;
        if (!open.isEmpty())
            --open.last();
        if (record.ChildCount > 0) {
            // Nesting deeper than kMaxDepth folders is refused.
            if (open.size() >= kMaxDepth)
                return false;
            open.append(record.ChildCount);
        }
        while (!open.isEmpty() && open.last() == 0)
            open.removeLast();
        read.append(record);
    }
    // A folder still waiting for children means the counts promised more records than came.
    if (!open.isEmpty() || pos != bytes.size())
        return false;
    records = read;
    return true;
}

} // namespace EntryTree

// ---------------------------------------------------------------------------
// What other programs read

QString AddressUri(const QString &address)
{
    // A web address is completed by Shell::CompleteUrl and encoded. An absolute path that exists
    // becomes a file: URL. Anything else, or a URL that is not valid, gives an empty string.
    const QString text = address.trimmed();
    if (text.isEmpty())
        return QString();
    if (Shell::IsUrl(text)) {
        const QUrl url(Shell::CompleteUrl(text));
        return url.isValid() ? QString::fromUtf8(url.toEncoded()) : QString();
    }
    if (text.startsWith(QLatin1Char('/')) && QFileInfo::exists(text))
        return QString::fromUtf8(QUrl::fromLocalFile(text).toEncoded());
    return QString();
}

// The address formats are set only when some entry has an address, and text/uri-list only when
// some address makes a URI. HTML, plain text, CSV and RTF are always set, with one line per entry.
void PutForeignFormats(QMimeData *data, const QList<TClipboardEntry> &entries)
{
    QStringList captions;
    QStringList csv;
    QStringList pairs;
    QStringList uris;
    QString html = QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body>\n");
    for (const TClipboardEntry &entry : entries) {
        captions << entry.Caption;
        // Quotes are doubled: He said "hi" becomes "He said ""hi""".
        csv << QLatin1Char('"') + QString(entry.Caption).replace(QLatin1String("\""), QLatin1String("\"\"")) +
                   QLatin1Char('"');
        const QString address = entry.Url.trimmed();
        const QString uri = AddressUri(address);
        if (!address.isEmpty()) {
            // One line each: a line break in a caption would start the next pair.
            pairs << address << QString(entry.Caption).replace(QLatin1Char('\r'), QLatin1Char(' '))
                                    .replace(QLatin1Char('\n'), QLatin1Char(' '));
            if (!uri.isEmpty())
                uris << uri;
            html += QStringLiteral("<a href=\"%1\">%2</a><br>\n")
                        .arg((uri.isEmpty() ? address : uri).toHtmlEscaped(), entry.Caption.toHtmlEscaped());
        } else {
            html += entry.Caption.toHtmlEscaped() + QStringLiteral("<br>\n");
        }
    }
    html += QStringLiteral("</body></html>\n");

    if (!pairs.isEmpty()) {
        const QString moz = pairs.join(QLatin1Char('\n'));
        // Raw UTF-16 in the machine's byte order, with no terminating NUL.
        data->setData(CF_URLW, QByteArray(reinterpret_cast<const char *>(moz.utf16()), moz.size() * 2));
        data->setData(CF_URL, TextCodec::ToStored(moz));
    }
    if (!uris.isEmpty())
        data->setData(QStringLiteral("text/uri-list"), (uris.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    data->setHtml(html);
    data->setText(captions.join(QStringLiteral("\r\n")));
    data->setData(QStringLiteral("text/csv"), (csv.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    QString rtf = QStringLiteral("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0 ");
    for (const QString &caption : captions)
        rtf += RtfEscaped(caption) + QStringLiteral("\\par\n");
    rtf += QLatin1Char('}');
    // After RtfEscaped every character is ASCII, so the Latin-1 conversion loses nothing.
    data->setData(QStringLiteral("text/rtf"), rtf.toLatin1());
}

// ---------------------------------------------------------------------------
// Foreign data

bool GetUrlData(const QMimeData *data, QString &url)
{
    // The UTF-16 URL format comes before the 8-bit one, which comes before text/uri-list; only the
    // first line is the address.
    if (data->hasFormat(CF_URLW)) {
        url = FirstLine(MozUrlText(data));
        return true;
    }
    if (data->hasFormat(CF_URL)) {
        url = FirstLine(TextCodec::FromStored(data->data(CF_URL)));
        return true;
    }
    const QStringList urls = UriList(data);
    if (!urls.isEmpty() && !IsFileUrl(urls.front())) {
        url = urls.front();
        return true;
    }
    return false;
}

// Only local-file URLs count, converted to paths.
bool GetDroppedFiles(const QMimeData *data, QStringList &files)
{
    files.clear();
    for (const QString &url : UriList(data))
        if (IsFileUrl(url))
            files << QUrl(url).toLocalFile();
    return !files.isEmpty();
}

bool GetUnicodeTextData(const QMimeData *data, QString &text)
{
    if (!data->hasText())
        return false;
    text = data->text();
    return true;
}

// text/plain is decoded with the stored 8-bit encoding. Without it, the first line of the 8-bit
// URL format serves as text.
bool GetTextData(const QMimeData *data, QString &text)
{
    if (data->hasFormat(QStringLiteral("text/plain"))) {
        text = TextCodec::FromStored(data->data(QStringLiteral("text/plain")));
        return true;
    }
    if (data->hasFormat(CF_URL)) {
        text = FirstLine(TextCodec::FromStored(data->data(CF_URL)));
        return true;
    }
    return false;
}

// The wide descriptor comes before the narrow one; with neither, the title that comes with a URL
// is used. The name is cleaned either way.
void GetDescriptorName(const QMimeData *data, QString &name)
{
    QString raw;
    if (data->hasFormat(CF_FILEDESCRIPTORW))
        raw = DescriptorName(data->data(CF_FILEDESCRIPTORW), true);
    else if (data->hasFormat(CF_FILEDESCRIPTOR))
        raw = DescriptorName(data->data(CF_FILEDESCRIPTOR), false);
    else
        raw = UrlTitle(data);
    CleanFileName(raw, name);
}

// The name is cut to 255 characters before trimming. "Shortcut to Notes.lnk" loses the 12
// characters of the prefix and its space, then the extension, and gives "Notes".
void CleanFileName(const QString &name, QString &result)
{
    result = name.left(255).trimmed();
    if (result.toLower().startsWith(QLatin1String("shortcut to")))
        result.remove(0, 12);
    for (const QLatin1String ext : {QLatin1String(".url"), QLatin1String(".lnk")}) {
        const qsizetype at = result.indexOf(ext, 0, Qt::CaseInsensitive);
        if (at >= 0 && at == result.size() - 4)
            result.chop(4);
    }
}

// Path and arguments are appended as they stand. A shortcut that cannot be loaded gives an empty
// target.
void ResolveShortcut(const QString &linkFile, QString &target)
{
    target.clear();
    TShellLink link;
    try {
        link.LoadFromFile(linkFile);
        target = link.GetPath() + link.GetArguments();
    } catch (const EShellLinkError &) {
        target.clear();
    }
}

void ReadInternetShortcut(const QString &file, QString &url)
{
    // The folder import's reader: a value that is no address gives "no path".
    url = TextCodec::FromStored(ReadInternetShortcutUrl(file));
}

// An address is tested in the stored 8-bit encoding; an absolute path counts only when it exists.
// Anything else gives an empty address.
QString ForeignAddress(const QString &text)
{
    const QString address = text.trimmed();
    if (ImportText::IsAddress(TextCodec::ToStored(address)))
        return address;
    if (address.startsWith(QLatin1Char('/')) && QFileInfo::exists(address))
        return address;
    return QString();
}

// The first kind of data found decides: URL formats, then dropped files, then text. A single entry
// takes the descriptor name, or else the text itself.
QList<TForeignEntry> ForeignEntries(const QMimeData *data,
                                    const std::function<QString(const QString &)> &displayName)
{
    QList<TForeignEntry> entries;
    if (!data)
        return entries;
    auto single = [&](const QString &text) {
        QString name;
        GetDescriptorName(data, name);
        if (name.isEmpty())
            name = text;
        entries.append({name, ForeignAddress(text)});
    };
    QString text;
    QStringList files;
    if (GetUrlData(data, text)) {
        const QList<QPair<QString, QString>> addresses = WebAddresses(data);
        // Fewer than two address pairs, and the single entry takes its name from the descriptor or
        // URL title.
        if (addresses.size() < 2) {
            single(text);
        } else {
            for (const auto &[address, title] : addresses) {
                QString name;
                CleanFileName(title, name);
                entries.append({name.isEmpty() ? address : name, ForeignAddress(address)});
            }
        }
    } else if (GetDroppedFiles(data, files)) {
        for (QString file : files) {
            file = file.trimmed();
            const QString ext = QFileInfo(file).suffix().toLower();
            QString url;
            // A .lnk file's target and any other file's own path go through ForeignAddress; a .url
            // file's address is taken as read.
            if (ext == QLatin1String("lnk"))
                ResolveShortcut(file, url);
            if (ext == QLatin1String("url"))
                ReadInternetShortcut(file, url);
            else
                url = ForeignAddress(ext == QLatin1String("lnk") ? url : file);
            QString name;
            // The caller's displayName, when given, names the file; otherwise its file name does.
            CleanFileName(displayName ? displayName(file) : QFileInfo(file).fileName(), name);
            entries.append({name, url});
        }
    } else if (GetUnicodeTextData(data, text) || GetTextData(data, text)) {
        single(text);
    }
    return entries;
}
