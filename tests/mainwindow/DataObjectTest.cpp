// The tree's node stream and the readers of data other programs offer.
#include "DataObject.h"
#include "MainFrm.h"
#include "TestSupport.h"

#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <QtEndian>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Builds the stream used by the round-trip and corruption tests: serial 7, one record with every
// field set (Id 12, Kind 5, CatalogHandle 3, Name, IconExt, ParentId 4, in the initializer's
// order) and one record with zero ids and empty texts.
TNodeStream TwoNodes()
{
    TNodeStream stream;
    stream.CutSerial = 7;
    stream.Nodes.append({12, 5, 3, "Letters", ".url", 4});
    // The empty name and extension check that zero-length counted texts survive a round trip.
    stream.Nodes.append({0, 1, 3, QByteArray(), QByteArray(), 0});
    return stream;
}

// Copies the string's UTF-16 code units as raw bytes, two per unit in the machine's byte order,
// with no terminator.
QByteArray Utf16(const QString &text)
{
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

// A file group descriptor with one descriptor whose name field holds `name`
// (no terminator added) and is cut after `nameBytes` bytes.
QByteArray Descriptor(const QByteArray &name, bool wide, int nameBytes = -1)
{
    // A count word followed by 72 zero bytes that come before the name field.
    QByteArray bytes(4 + 72, '\0');
    // A descriptor count of 1, written little-endian.
    qToLittleEndian<int32_t>(1, bytes.data());
    QByteArray field = name;
    // Pads the name with NULs to 520 bytes for the wide form or 260 for the narrow one, so a short
    // name gets its terminator from the padding.
    field.resize(wide ? 520 : 260, '\0');
    // The field keeps exactly the field size, so a name at least that long has no NUL: 400 'a'
    // bytes become 260 'a' bytes.
    if (name.size() >= field.size())
        field = name.left(field.size());
    // A non-negative nameBytes cuts the field. For example, 16 keeps the 8 UTF-16 units of
    // "Page.url" and drops the NUL after them.
    bytes += nameBytes < 0 ? field : field.left(nameBytes);
    return bytes;
}

// Gives the bare UTF-16 bytes with no terminator; Descriptor's padding adds the NUL.
QByteArray WideName(const QString &name)
{
    return Utf16(name);
}

} // namespace

TEST(NodeStream, RoundTripKeepsEveryField)
{
    TNodeStream read;
    // Write and Read use the same process's token, so the read succeeds; a foreign token is
    // refused further down.
    ASSERT_TRUE(NodeStream::Read(NodeStream::Write(TwoNodes()), read));
    ASSERT_EQ(read.Nodes.size(), 2);
    // CutSerial is compared as unsigned.
    EXPECT_EQ(read.CutSerial, 7u);
    const TNodeStreamRecord &first = read.Nodes.front();
    EXPECT_EQ(first.Id, 12);
    EXPECT_EQ(first.Kind, 5);
    EXPECT_EQ(first.CatalogHandle, 3u);
    EXPECT_EQ(first.Name, "Letters");
    EXPECT_EQ(first.IconExt, ".url");
    EXPECT_EQ(first.ParentId, 4);
    // An empty counted name reads back as empty.
    EXPECT_TRUE(read.Nodes.back().Name.isEmpty());
}

TEST(NodeStream, RecordLayoutIsIdKindCatalogThenCountedTexts)
{
    QByteArray bytes;
    NodeStream::Tree1SaveNode({-2, 4, 9, "ab", ".x", 0}, bytes);
    const QByteArray expected = QByteArray::fromHex("feffffff" "04000000" "09000000" "02000000") + "ab" +
                                QByteArray::fromHex("02000000") + ".x";
    EXPECT_EQ(bytes, expected);
    qsizetype pos = 0;
    TNodeStreamRecord node;
    // Loading must move pos to exactly the end of the record, which shows every written byte is
    // consumed.
    ASSERT_TRUE(NodeStream::Tree1LoadNode(bytes, pos, node));
    EXPECT_EQ(pos, bytes.size());
    EXPECT_EQ(node.Id, -2);
}

TEST(NodeStream, AnotherProcessesStreamIsRefused)
{
    TNodeStream read;
    // A 16-byte token of the same length as the real one, so only its value differs from what
    // Write would use.
    const QByteArray foreign = NodeStream::WriteWithToken(TwoNodes(), QByteArray(16, 'x'));
    // Read refuses a stream that carries another token.
    EXPECT_FALSE(NodeStream::Read(foreign, read));
    // Read also leaves the output with no nodes on refusal.
    EXPECT_TRUE(read.Nodes.isEmpty());
}

TEST(NodeStream, EveryCutOrLieIsRefused)
{
    const QByteArray good = NodeStream::Write(TwoNodes());
    TNodeStream read;
    // Every truncation, and one byte too many.
    for (qsizetype n = 0; n < good.size(); ++n)
        EXPECT_FALSE(NodeStream::Read(good.left(n), read)) << n;
    // A trailing extra byte is refused as well, so Read must consume the input exactly.
    EXPECT_FALSE(NodeStream::Read(good + 'x', read));

    // Lengths and counts that lie: header is magic, 16-byte token, serial,
    // count; the first record's name length sits 12 bytes after its parent id.
    const qsizetype countAt = 4 + 16 + 4;
    // The first record is preceded by its parent id. The name length is at 24 + 4 (count) + 4
    // (parent id) + 12 (Id, Kind, CatalogHandle) = 44.
    const qsizetype nameLengthAt = countAt + 4 + 4 + 12;
    struct TLie
    {
        qsizetype At;
        int32_t Value;
    };
    // Negative, huge, and one-too-many counts, and name lengths that are negative, huge, or longer
    // than the remaining bytes (1000), must all be refused without leaving nodes behind.
    for (const TLie lie : {TLie{countAt, -1}, TLie{countAt, 0x7fffffff}, TLie{countAt, 3},
                           TLie{nameLengthAt, -1}, TLie{nameLengthAt, 0x7fffffff}, TLie{nameLengthAt, 1000}}) {
        QByteArray bad = good;
        // Overwrites four bytes in place, little-endian, so everything else in the stream stays
        // valid.
        qToLittleEndian<int32_t>(lie.Value, bad.data() + lie.At);
        EXPECT_FALSE(NodeStream::Read(bad, read)) << lie.At << " " << lie.Value;
        EXPECT_TRUE(read.Nodes.isEmpty());
    }
}

TEST(DataObjectNames, CleanFileName)
{
    const struct
    {
        const char *In;
        const char *Out;
    } cases[] = {
        {"  Page.url  ", "Page"},
        {"Shortcut to Notes.lnk", "Notes"},
        {"SHORTCUT TO notes.LNK", "notes"},
        {"a.url.lnk", "a.url"},    // ".url" is looked for before ".lnk" goes
        {"x.url.txt", "x.url.txt"}, // the first ".url" is not at the end
        {"page.url.url", "page.url.url"},
        {"Plain", "Plain"},
        {"", ""},
    };
    // CleanFileName trims blanks, drops a leading "Shortcut to " in any case, and drops an ending
    // ".url" or ".lnk". "page.url.url" stays whole because the first ".url" it finds, at index 4,
    // is not at the end.
    for (const auto &c : cases) {
        QString result;
        CleanFileName(QString::fromUtf8(c.In), result);
        EXPECT_EQ(result.toStdString(), std::string(c.Out)) << c.In;
    }
    QString result;
    // 300 letters plus ".url" gives a 255-character result, so the cleaned name is cut to 255.
    CleanFileName(QString(300, QLatin1Char('a')) + QStringLiteral(".url"), result);
    EXPECT_EQ(result.size(), 255);
}

TEST(DataObjectNames, DescriptorNameNeedsItsTerminatorInTheData)
{
    const struct
    {
        QByteArray Data;
        bool Wide;
        const char *Name;
    } cases[] = {
        {Descriptor(WideName(QStringLiteral("Page.url")), true), true, "Page"},
        {Descriptor("Shortcut to Old.url", false), false, "Old"},
        // No NUL within the bytes present, or within 260 characters.
        {Descriptor(WideName(QStringLiteral("Page.url")), true, 16), true, ""},
        {Descriptor(QByteArray(400, 'a'), false), false, ""},
        {QByteArray::fromHex("01000000"), true, ""},
        {QByteArray::fromHex("00000000") + QByteArray(600, '\0'), true, ""}, // no descriptor
    };
    for (const auto &c : cases) {
        QMimeData data;
        // The wide and narrow descriptor formats are read from separate clipboard formats.
        data.setData(c.Wide ? CF_FILEDESCRIPTORW : CF_FILEDESCRIPTOR, c.Data);
        QString name;
        // The name comes out empty when the data ends before a NUL, the 260-character field has
        // none, or no complete descriptor is present.
        GetDescriptorName(&data, name);
        EXPECT_EQ(name.toStdString(), std::string(c.Name));
    }
}

TEST(DataObjectNames, WebAddressTitleNamesTheEntryWithoutADescriptor)
{
    QMimeData data;
    // The address and title sit on separate lines in one UTF-16 format.
    data.setData(CF_URLW, Utf16(QStringLiteral("https://example.org/\nExample Page")));
    // The empty callback is used here; the dropped-files test passes one that names a plain file.
    const QList<TForeignEntry> entries = ForeignEntries(&data, {});
    ASSERT_EQ(entries.size(), 1);
    // With no descriptor, the title line becomes the entry's name.
    EXPECT_EQ(entries.front().Name, QStringLiteral("Example Page"));
    EXPECT_EQ(entries.front().Url, QStringLiteral("https://example.org/"));
}

TEST(DataObjectForeign, FirstUsableFormatWins)
{
    // A web address with a descriptor named Page.url.
    QMimeData browser;
    // The padded address comes back trimmed.
    browser.setData(CF_URL, "  http://a.example/x \nTitle");
    // The descriptor's cleaned name "Page" wins over the title line.
    browser.setData(CF_FILEDESCRIPTORW, Descriptor(WideName(QStringLiteral("Page.url")), true));
    // The plain text is not read because an earlier format already gave an entry.
    browser.setText(QStringLiteral("ignored"));
    QList<TForeignEntry> entries = ForeignEntries(&browser, {});
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.front().Name, QStringLiteral("Page"));
    EXPECT_EQ(entries.front().Url, QStringLiteral("http://a.example/x"));

    // Text: the name keeps its blanks, the URL is trimmed.
    QMimeData text;
    text.setText(QStringLiteral(" http://b.example/ "));
    entries = ForeignEntries(&text, {});
    ASSERT_EQ(entries.size(), 1);
    // For plain text, the name keeps its blanks.
    EXPECT_EQ(entries.front().Name, QStringLiteral(" http://b.example/ "));
    EXPECT_EQ(entries.front().Url, QStringLiteral("http://b.example/"));

    // A list of thousands of web addresses gives an entry for each, in
    // order, named by its address.
    QMimeData many;
    QList<QUrl> urls;
    // 5000 addresses check that a long list gives one entry each, in order.
    for (int i = 0; i < 5000; ++i)
        urls << QUrl(QStringLiteral("http://c.example/%1").arg(i));
    many.setUrls(urls);
    entries = ForeignEntries(&many, {});
    ASSERT_EQ(entries.size(), 5000);
    EXPECT_EQ(entries.front().Url, QStringLiteral("http://c.example/0"));
    EXPECT_EQ(entries.back().Url, QStringLiteral("http://c.example/4999"));
    EXPECT_EQ(entries.back().Name, entries.back().Url);

    // Pairs of address and title lines: each pair an entry; a pair without
    // an address is none.
    QMimeData pairs;
    pairs.setData(CF_URLW, Utf16(QStringLiteral("http://e.example/\r\nFirst\n\nlost\nwww.f.example\n\n")));
    entries = ForeignEntries(&pairs, {});
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].Name, QStringLiteral("First"));
    EXPECT_EQ(entries[0].Url, QStringLiteral("http://e.example/"));
    EXPECT_EQ(entries[1].Name, QStringLiteral("www.f.example"));
    EXPECT_EQ(entries[1].Url, QStringLiteral("www.f.example"));

    QMimeData nothing;
    nothing.setData(QStringLiteral("image/png"), "x");
    // A format none of the readers know gives no entries.
    EXPECT_TRUE(ForeignEntries(&nothing, {}).isEmpty());
}

TEST(DataObjectForeign, DroppedFilesShortcutsAndInternetShortcuts)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("Shortcut to Browser.lnk"));
    // Copies a sample shortcut whose file name carries the "Shortcut to " prefix.
    ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA_SAMPLES_DIR "/lnk/sample11.lnk"), link));
    const QString urlFile = dir.filePath(QStringLiteral("Site.url"));
    // Only the URL key in the [InternetShortcut] section counts. The one in [Other] is ignored,
    // and ';' and the query are kept.
    TestSupport::WriteFile(urlFile, "[Other]\r\nURL=wrong\r\n[InternetShortcut]\r\nURL=http://d.example/?a=1;b\r\n");
    const QString bare = dir.filePath(QStringLiteral("Bare.url"));
    // A .url file with no URL key.
    TestSupport::WriteFile(bare, "[InternetShortcut]\r\nIconIndex=0\r\n");
    const QString plain = dir.filePath(QStringLiteral("notes.txt"));
    TestSupport::WriteFile(plain, "x");

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(link), QUrl::fromLocalFile(urlFile), QUrl::fromLocalFile(bare),
                  QUrl::fromLocalFile(plain)});
    const QList<TForeignEntry> entries =
        ForeignEntries(&data, [](const QString &file) { return QFileInfo(file).fileName(); });
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries[0].Name, QStringLiteral("Browser"));
    QString target;
    ResolveShortcut(link, target);
    // The resolved target is checked here, apart from the entry's address.
    EXPECT_TRUE(target.endsWith(QStringLiteral("AnonymusBrowser.exeno_ipcheck"))) << qPrintable(target);
    // A program path of another system, no address and no file here: the
    // entry keeps its name only.
    EXPECT_EQ(entries[0].Url, QString());
    EXPECT_EQ(entries[1].Name, QStringLiteral("Site"));
    EXPECT_EQ(entries[1].Url, QStringLiteral("http://d.example/?a=1;b"));
    // The .url file without a URL gives "no path".
    EXPECT_EQ(entries[2].Url, QStringLiteral("no path"));
    EXPECT_EQ(entries[3].Name, QStringLiteral("notes.txt"));
    // The existing plain file keeps its full path as its address.
    EXPECT_EQ(entries[3].Url, plain);
}

TEST(DataObjectForeign, DamagedShortcutGivesAnEmptyTarget)
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("broken.lnk"));
    // A header word followed by bytes that cannot be parsed.
    TestSupport::WriteFile(link, QByteArray::fromHex("4c000000") + QByteArray(10, '\xff'));
    QString target = QStringLiteral("old");
    // The target is cleared, not left at "old", when the shortcut cannot be resolved.
    ResolveShortcut(link, target);
    EXPECT_TRUE(target.isEmpty());
}

TEST(DataObjectOffered, EntriesGiveAddressesLinksAndCaptions)
{
    QTemporaryDir dir;
    const QString document = dir.filePath(QStringLiteral("a b.txt"));
    TestSupport::WriteFile(document, "x");
    const QList<TClipboardEntry> entries = {
        {QStringLiteral("News"), QStringLiteral("http://news.example/?a=1&b=2")},
        {QStringLiteral("Folder <&> \"x\""), QString()},
        {QStringLiteral("Site"), QStringLiteral("www.site.example")},
        {QStringLiteral("Doc"), document},
        {QStringLiteral("Tool {\\} \u00e9"), QStringLiteral("tool --flag")},
        {QStringLiteral("Two\nLines"), QStringLiteral("ftp.example.org")},
    };
    QMimeData data;
    PutForeignFormats(&data, entries);

    // Both address formats hold address and caption lines for each non-folder entry, with no final
    // newline. The caption's newline becomes a blank ("Two Lines").
    const QString pairs = QStringLiteral("http://news.example/?a=1&b=2\nNews\nwww.site.example\nSite\n") + document +
                          QStringLiteral("\nDoc\ntool --flag\nTool {\\} \u00e9\nftp.example.org\nTwo Lines");
    // The wide format is the UTF-16 of the pairs and the narrow one is their UTF-8.
    EXPECT_EQ(data.data(CF_URLW), Utf16(pairs));
    EXPECT_EQ(data.data(CF_URL), pairs.toUtf8());
    const QString documentUri = QString::fromUtf8(QUrl::fromLocalFile(document).toEncoded());
    EXPECT_TRUE(documentUri.contains(QLatin1String("a%20b.txt"))) << qPrintable(documentUri);
    EXPECT_EQ(QString::fromUtf8(data.data(QStringLiteral("text/uri-list"))),
              QStringLiteral("http://news.example/?a=1&b=2\r\nhttp://www.site.example\r\n") + documentUri +
                  QStringLiteral("\r\nftp://ftp.example.org\r\n"));
    const QString html = data.html();
    // The HTML escapes &, <, > and quotes. A folder is its caption followed by <br> with no link,
    // and the command line still appears as an href.
    for (const QString &part : {QStringLiteral("<a href=\"http://news.example/?a=1&amp;b=2\">News</a>"),
                                QStringLiteral("Folder &lt;&amp;&gt; &quot;x&quot;<br>"),
                                QStringLiteral("<a href=\"http://www.site.example\">Site</a>"),
                                QStringLiteral("<a href=\"%1\">Doc</a>").arg(documentUri),
                                QStringLiteral("<a href=\"tool --flag\">")})
        EXPECT_TRUE(html.contains(part)) << qPrintable(part) << "\n" << qPrintable(html);
    // The plain text joins the captions with CRLF and no final one, and keeps the caption's own
    // newline.
    EXPECT_EQ(data.text(), QStringLiteral("News\r\nFolder <&> \"x\"\r\nSite\r\nDoc\r\nTool {\\} \u00e9\r\nTwo\nLines"));
    // In the CSV, each caption is quoted with inner quotes doubled, and every row ends in CRLF.
    EXPECT_EQ(data.data(QStringLiteral("text/csv")),
              QByteArray("\"News\"\r\n\"Folder <&> \"\"x\"\"\"\r\n\"Site\"\r\n\"Doc\"\r\n\"Tool {\\} ") +
                  QStringLiteral("\u00e9").toUtf8() + "\"\r\n\"Two\nLines\"\r\n");
    const QByteArray rtf = data.data(QStringLiteral("text/rtf"));
    EXPECT_TRUE(rtf.startsWith("{\\rtf1")) << rtf.constData();
    EXPECT_TRUE(rtf.contains("Tool \\{\\\\\\} \\u233?\\par")) << rtf.constData();
    EXPECT_TRUE(rtf.endsWith('}'));

    // Read back as another instance reads it: an entry for each address,
    // named by its caption; the folder has none.
    const QList<TForeignEntry> back = ForeignEntries(&data, {});
    // Five entries come back, because the folder has no address and gives none.
    ASSERT_EQ(back.size(), 5);
    const QStringList names = {QStringLiteral("News"), QStringLiteral("Site"), QStringLiteral("Doc"),
                               QStringLiteral("Tool {\\} \u00e9"), QStringLiteral("Two Lines")};
    // The names read back are the captions, including the flattened "Two Lines".
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(back[i].Name, names[i]);
    // A command line is no address for whoever reads it as foreign data.
    EXPECT_EQ(back[3].Url, QString());

    // Folders alone: no address formats at all.
    QMimeData folders;
    // A folder-only list writes no address formats, only its caption as text.
    PutForeignFormats(&folders, {{QStringLiteral("A"), QString()}});
    EXPECT_FALSE(folders.hasFormat(CF_URLW));
    EXPECT_FALSE(folders.hasFormat(QStringLiteral("text/uri-list")));
    EXPECT_EQ(folders.text(), QStringLiteral("A"));
}

// Data from other programs gives an entry an address only where the imports
// would: a URL scheme (or "www."/"ftp."), or the full path of a file that
// exists. A command line, a relative or missing path, a Windows path is
// kept as the entry's name, with no address, whatever format carries it;
// a .url file whose URL is a command gives "no path", as the folder import
// does.
TEST(DataObjectForeign, OnlyAddressesAndExistingFilesBecomeAddresses)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString notes = dir.filePath(QStringLiteral("notes.txt"));
    TestSupport::WriteFile(notes, "x");
    // A command line pointing into the temporary folder; it must never become an address.
    const QString command = QStringLiteral("/bin/sh -c \"id > ") + dir.filePath(QStringLiteral("ran")) +
                            QLatin1Char('"');
    const QString evil = dir.filePath(QStringLiteral("Evil.url"));
    TestSupport::WriteFile(evil, "[InternetShortcut]\r\nURL=" + command.toUtf8() + "\r\n");
    const QString quotedEvil = dir.filePath(QStringLiteral("Quoted.url"));
    TestSupport::WriteFile(quotedEvil, "[InternetShortcut]\r\nURL=\"/usr/bin/xterm\" -e sh\r\n");

    // Each helper returns a heap object that the loop below deletes. The helpers set raw
    // text/plain, the wide address format, the narrow address format, and a file list.
    const auto text = [](const QString &t) {
        auto *data = new QMimeData;
        data->setData(QStringLiteral("text/plain"), t.toUtf8());
        return data;
    };
    const auto moz = [](const QString &t) {
        auto *data = new QMimeData;
        data->setData(CF_URLW, Utf16(t + QStringLiteral("\nTitle")));
        return data;
    };
    const auto netscape = [](const QString &t) {
        auto *data = new QMimeData;
        data->setData(CF_URL, t.toUtf8() + "\nTitle");
        return data;
    };
    const auto files = [](const QString &file) {
        auto *data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(file)});
        return data;
    };
    const struct {
        QMimeData *data;
        QString name;
        QString url;
    } cases[] = {
        {text(command), command, QString()},
        {text(QStringLiteral("sh -c \"id\"")), QStringLiteral("sh -c \"id\""), QString()},
        {text(QStringLiteral("notes.txt")), QStringLiteral("notes.txt"), QString()},
        {text(QStringLiteral("C:\\Tools\\edit.exe x")), QStringLiteral("C:\\Tools\\edit.exe x"), QString()},
        {text(dir.filePath(QStringLiteral("missing.txt"))), dir.filePath(QStringLiteral("missing.txt")), QString()},
        {text(QStringLiteral(" ") + notes + QStringLiteral(" ")), QStringLiteral(" ") + notes + QStringLiteral(" "),
         notes},
        {text(QStringLiteral("  http://pasted.example/ ")), QStringLiteral("  http://pasted.example/ "),
         QStringLiteral("http://pasted.example/")},
        {text(QStringLiteral("www.example.org")), QStringLiteral("www.example.org"), QStringLiteral("www.example.org")},
        {moz(command), QStringLiteral("Title"), QString()},
        {moz(QStringLiteral("https://example.org/")), QStringLiteral("Title"), QStringLiteral("https://example.org/")},
        {netscape(command), QStringLiteral("Title"), QString()},
        {files(evil), QStringLiteral("Evil"), QStringLiteral("no path")},
        {files(quotedEvil), QStringLiteral("Quoted"), QStringLiteral("no path")},
        {files(notes), QStringLiteral("notes.txt"), notes},
    };
    // Each case must give exactly one entry, with the expected name and address.
    for (const auto &c : cases) {
        const QList<TForeignEntry> entries = ForeignEntries(c.data, {});
        ASSERT_EQ(entries.size(), 1) << c.name.toStdString();
        EXPECT_EQ(entries[0].Name, c.name);
        EXPECT_EQ(entries[0].Url, c.url) << c.name.toStdString();
        // Frees the data made by the helper for this case.
        delete c.data;
    }

    // Several addresses in one format: each judged on its own.
    QMimeData pairs;
    // The second pair's address is a command, so its entry keeps the name B but gets no address,
    // while the first pair keeps its address.
    pairs.setData(CF_URLW, Utf16(QStringLiteral("http://a.example/\nA\n") + command + QStringLiteral("\nB\n")));
    const QList<TForeignEntry> entries = ForeignEntries(&pairs, {});
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].Url, QStringLiteral("http://a.example/"));
    EXPECT_EQ(entries[1].Name, QStringLiteral("B"));
    EXPECT_EQ(entries[1].Url, QString());
}

// The entry tree reads back what was written, for this user only, and
// only as whole trees: every lie about a length, a count or the shape is
// no tree at all.
TEST(EntryTree, ReadsWholeTreesOfThisUserOnly)
{
    const auto record = [](bool folder, int32_t children, const QByteArray &name) {
        TEntryTreeRecord r;
        r.Folder = folder;
        r.ChildCount = children;
        r.Name = name;
        r.Url = folder ? QByteArray() : "http://" + name + "/";
        r.Description = "about " + name;
        r.Keywords = "a, b";
        r.Rating = 3;
        r.OpenWith = 7;
        return r;
    };
    // Records are in pre-order with child counts: F holds e1 and G, G holds e2, and top sits at
    // the top level.
    const QList<TEntryTreeRecord> tree = {record(true, 2, "F"), record(false, 0, "e1"), record(true, 1, "G"),
                                          record(false, 0, "e2"), record(false, 0, "top")};
    QList<TEntryTreeRecord> back;
    ASSERT_TRUE(EntryTree::Read(EntryTree::Write(tree), back));
    ASSERT_EQ(back.size(), tree.size());
    for (int i = 0; i < tree.size(); ++i) {
        EXPECT_EQ(back[i].Folder, tree[i].Folder);
        EXPECT_EQ(back[i].ChildCount, tree[i].ChildCount);
        // Joining the four texts checks them all in one comparison.
        EXPECT_EQ(back[i].Name + back[i].Url + back[i].Description + back[i].Keywords,
                  tree[i].Name + tree[i].Url + tree[i].Description + tree[i].Keywords);
        EXPECT_EQ(back[i].Rating, 3);
        EXPECT_EQ(back[i].OpenWith, 7);
    }

    QList<TEntryTreeRecord> deep;
    // A chain of kMaxDepth + 1 folders, each holding the next, ending in a leaf, so it goes one
    // level deeper than allowed.
    for (int i = 0; i < EntryTree::kMaxDepth + 1; ++i)
        deep.append(record(true, 1, "d"));
    deep.append(record(false, 0, "leaf"));
    const QByteArray whole = EntryTree::Write(tree);
    // The refused inputs are: another user's id, one byte short, one byte extra, F claiming three
    // children when one follows, a non-folder claiming a child, the over-deep chain, a header
    // claiming a huge count with nothing after it, and no bytes at all.
    const QList<QByteArray> lies = {
        EntryTree::WriteForUser(tree, uint32_t(geteuid()) + 1),
        whole.left(whole.size() - 1),
        whole + '\0',
        EntryTree::Write({record(true, 3, "F"), record(false, 0, "e")}),
        EntryTree::Write({record(false, 1, "e"), record(false, 0, "f")}),
        EntryTree::Write(deep),
        QByteArray("VET1") + QByteArray(4, '\0') + QByteArray::fromHex("ffffff7f"),
        QByteArray(),
    };
    for (int i = 0; i < lies.size(); ++i) {
        // Filling the output before each read shows that a refused read empties it.
        back = tree;
        EXPECT_FALSE(EntryTree::Read(lies[i], back)) << i;
        EXPECT_TRUE(back.isEmpty()) << i;
    }
}
