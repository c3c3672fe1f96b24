// The record file: header and record layout byte for byte, the size rule,
// in-place writes and relocation, the free list, old-format records,
// enciphered payloads and damaged records.
#include "CatalogStoreSupport.h"

#include <QFileInfo>
#include "Coder.h"
#include "RecordBuffer.h"

#include <QCryptographicHash>

namespace {

// The exact message each refused write under a mismatched or unknown id reports through ShowError;
// WritesUnderAnotherIdAreRefused compares every collected error to it, CRLF breaks included, so
// the two must match byte for byte.
const char *const kWrongIdText = "An error occurred. The data has not been saved\r\n"
                                 "to avoid corruption of the database. If this happens\r\n"
                                 "again please report us\r\n"
                                 "with as many details as you can provide how\r\n"
                                 "error occurred";

// Cuts one record block out of the whole record file: the LE32 eight bytes into the block is taken
// as its size, so a block at 260 whose size reads 128 yields bytes 260 to 387.
QByteArray Block(const QByteArray &file, int32_t offset)
{
    return file.mid(offset, LE32At(file, offset + 8));
}

} // namespace

// The header is exactly 260 bytes: five LE32 fields (magic, version, protected, free head,
// reserved) fill bytes 0 to 19, the key-check length sits at 20, 16 key-check bytes at 21, 32
// wrapped-key bytes at 37, and zeros run from 69 to the end (191 bytes).
TEST(CatalogHeader, BytesRoundTripAndShortInput)
{
    TCatalogHeader header;
    header.Magic = TCatalogHeader::kMagic;
    header.Version = TCatalogHeader::kVersion;
    header.Protected = 1;
    header.FreeHead = 0x01020304;
    header.Reserved = 1; // a change under way
    header.KeyCheckLength = 16;
    for (int i = 0; i < 16; ++i)
        header.KeyCheck[i] = char(0xA0 + i);
    for (int i = 0; i < 32; ++i)
        header.WrappedKey[i] = char(i + 1);
    const QByteArray bytes = header.ToBytes();
    ASSERT_EQ(bytes.size(), 260);
    EXPECT_EQ(bytes.left(20), LE32(0x0549D456) + LE32(1000) + LE32(1) + LE32(0x01020304) + LE32(1));
    EXPECT_EQ(uint8_t(bytes[20]), 16);
    EXPECT_EQ(bytes.mid(21, 16), QByteArray(header.KeyCheck.data(), 16));
    EXPECT_EQ(bytes.mid(37, 32), QByteArray(header.WrappedKey.data(), 32));
    EXPECT_EQ(bytes.mid(69), QByteArray(191, '\0'));

    const TCatalogHeader back = TCatalogHeader::FromBytes(bytes);
    EXPECT_EQ(back.ToBytes(), bytes);
    EXPECT_EQ(back.KeyCheckText(), QByteArray(header.KeyCheck.data(), 16));

    // Six bytes hold the whole magic and the low half of the version; 1000 fits in that half, so
    // the version still reads 1000, while every field lying wholly past the input reads as zero.
    const TCatalogHeader shortOne = TCatalogHeader::FromBytes(bytes.left(6));
    EXPECT_EQ(shortOne.Magic, TCatalogHeader::kMagic);
    EXPECT_EQ(shortOne.Version, 1000 & 0xFFFF);
    EXPECT_EQ(shortOne.Protected, 0);
    EXPECT_EQ(shortOne.FreeHead, 0);
    EXPECT_EQ(shortOne.KeyCheckLength, 0);
}

// GetStrZ moves pos past the NUL it stops at; text with no NUL stops one byte short of the end,
// yet pos still lands on the size, so "efg" gives "ef" and pos 9, and a position outside the
// buffer gives empty text.
TEST(RecordBuffer, TextsStopAtNulAndNeverTakeTheLastByte)
{
    const QByteArray buffer("ab\0cd\0efg", 9);
    int32_t pos = 0;
    QByteArray text;
    GetStrZ(buffer, pos, text);
    EXPECT_EQ(text, "ab");
    EXPECT_EQ(pos, 3);
    GetStrZ(buffer, pos, text);
    EXPECT_EQ(text, "cd");
    GetStrZ(buffer, pos, text); // no NUL: ends one byte before the end
    EXPECT_EQ(text, "ef");
    EXPECT_EQ(pos, 9);
    GetStrZ(buffer, pos, text); // past the end
    EXPECT_EQ(text, "");
    EXPECT_EQ(pos, 9);
    pos = -5;
    GetStrZ(buffer, pos, text);
    EXPECT_EQ(text, "");

    // The buffer starts as six 'x' bytes so untouched bytes stay visible: after "abc" and its NUL
    // only two remain, and PutStrZ refuses the three bytes "de" needs without writing or moving
    // pos.
    QByteArray out(6, 'x');
    pos = 0;
    EXPECT_TRUE(PutStrZ("abc", out, pos));
    EXPECT_EQ(pos, 4);
    EXPECT_FALSE(PutStrZ("de", out, pos)); // needs 3 bytes, 2 left
    EXPECT_EQ(pos, 4);
    EXPECT_EQ(out, QByteArray("abc\0xx", 6));
}

using CatalogRecordTest = CatalogStoreTest;

// A new catalog's record file is the 260-byte header (magic and version, the rest zero) plus one
// 128-byte root group at 260, 388 bytes in all, and the index lists only that root.
TEST_F(CatalogRecordTest, NewCatalogFilesAreByteExact)
{
    const auto catalog = Make("Home");
    const QByteArray vmc = ReadWholeFile(Vmc("Home"));
    ASSERT_EQ(vmc.size(), 388);
    QByteArray header = LE32(0x0549D456) + LE32(1000);
    header.append(QByteArray(252, '\0'));
    EXPECT_EQ(vmc.left(260), header);

    // The root payload: the name and an empty text, each NUL-ended, then the zeroed fields the
    // test spells out, padded with zeros so the 16-byte head plus payload fill 128 bytes.
    QByteArray payload("Home\0\0", 6);
    payload += LE32(0) + LE32(0) + QByteArray(1, '\0') + LE32(0);
    payload.append(QByteArray(112 - payload.size(), '\0'));
    // Root block head as four LE32 values: 0 (the root's id), 8 in the flag word, the block size
    // 128 and record type 4.
    EXPECT_EQ(vmc.mid(260), LE32(0) + LE32(8) + LE32(128) + LE32(4) + payload);
    // The index file is an entry count followed by one LE32 offset per id (id k at 4 + 4k): here
    // one entry, id 0 at 260.
    EXPECT_EQ(ReadWholeFile(Vmx("Home")), LE32(1) + LE32(260));

    EXPECT_EQ(catalog->RootGroup.Name, "Home");
    EXPECT_EQ(catalog->RootGroup.RecType, 4);
    EXPECT_EQ(catalog->RootGroup.Size, 128);
    EXPECT_TRUE(Env.Infos.isEmpty());
}

// With a passphrase the protected word at byte 8 becomes 1, the 32-byte data key is stored wrapped
// at 37, its MD5 is the 16-byte key check at 21, and the root's flag word gains 0x100, reading
// 0x108; Prompts stays empty because the passphrase came with Make.
TEST_F(CatalogRecordTest, NewProtectedCatalogKeepsTheKeyDigestAndWrappedKey)
{
    Env.Main = "open sesame";
    const auto catalog = Make("Vault", "open sesame");
    const QByteArray vmc = ReadWholeFile(Vmc("Vault"));
    ASSERT_EQ(vmc.size(), 388);
    EXPECT_EQ(LE32At(vmc, 8), 1);
    EXPECT_EQ(uint8_t(vmc[20]), 16);
    const QByteArray dataKey = DecryptKeyBlock(vmc.constData() + 37, "open sesame");
    EXPECT_EQ(dataKey.size(), 32);
    EXPECT_EQ(vmc.mid(21, 16), QCryptographicHash::hash(dataKey, QCryptographicHash::Md5));
    EXPECT_EQ(vmc.mid(69, 191), QByteArray(191, '\0'));
    EXPECT_EQ(LE32At(vmc, 264), 0x108);
    EXPECT_EQ(catalog->RootGroup.Name, "Vault");
    EXPECT_TRUE(Env.Prompts.isEmpty());
}

TEST_F(CatalogRecordTest, SizeRuleAtTheBoundary)
{
    const auto catalog = Make("Sizes");
    // Needed bytes: the name, 4 for each empty list and 36.
    const struct {
        int nameLength;
        int32_t size;
    } cases[] = {{1, 128}, {83, 128}, {84, 160}, {115, 160}, {116, 192}};
    for (const auto &c : cases) {
        TGroup group;
        group.Name = QByteArray(c.nameLength, 'n');
        // Id -1 asks for a new record; the free list is empty, so each lands at the end of the
        // file, as the file-length check below shows.
        const int32_t id = catalog->WriteGroup(-1, group);
        ASSERT_GE(id, 0);
        EXPECT_EQ(group.Size, c.size) << c.nameLength;
        const QByteArray vmc = ReadWholeFile(Vmc("Sizes"));
        EXPECT_EQ(LE32At(vmc, catalog->Index->GetOffset(id) + 8), c.size) << c.nameLength;
        EXPECT_EQ(vmc.size(), catalog->Index->GetOffset(id) + c.size);
    }
}

// A record the saved index names is never written over: a rewrite, shorter
// or longer, goes to another block, the index is saved with it (the
// commit), and then the old block heads the free list, keeping its size and
// holding no text.
TEST_F(CatalogRecordTest, ARewriteGoesToAnotherBlockAndFreesTheOldOneAfterItsCommit)
{
    const auto catalog = Make("Grow");
    const int32_t id = AddBookmark(*catalog, "A bookmark name", "http://a.example/");
    TUrl url;
    ASSERT_TRUE(catalog->ReadUrl(id, url));
    for (const QByteArray &description : {QByteArray("short"), QByteArray(200, 'd')}) {
        SCOPED_TRACE(description.size());
        // Taken afresh on each pass: after the short rewrite the record already lives in the block
        // that rewrite chose, so the long rewrite must leave and free that block instead.
        const int32_t offset = catalog->Index->GetOffset(id);
        url.Name = "A";
        url.Description = description;
        EXPECT_EQ(catalog->WriteUrl(id, url), id);
        const int32_t moved = catalog->Index->GetOffset(id);
        EXPECT_NE(moved, offset);
        EXPECT_EQ(url.Size, RecordSize(url));
        const QByteArray vmc = ReadWholeFile(Vmc("Grow"));
        EXPECT_EQ(LE32At(vmc, moved + 8), url.Size);
        // The free head is kept both in memory and in the header at byte 12 of the file; after
        // each commit the two must agree.
        EXPECT_EQ(catalog->Header.FreeHead, offset);
        EXPECT_EQ(LE32At(vmc, 12), offset);
        // The freed block's head reads 255 where a live record has its flag word, keeps its own
        // size of 128, and its 116 payload bytes are zeroed.
        EXPECT_EQ(vmc.mid(offset + 4, 8), LE32(255) + LE32(128));
        EXPECT_EQ(vmc.mid(offset + 12, 116), QByteArray(116, '\0'));
        EXPECT_EQ(LE32At(ReadWholeFile(Vmx("Grow")), 4 + 4 * id), moved);
        TUrl back;
        ASSERT_TRUE(catalog->ReadUrl(id, back));
        EXPECT_EQ(back.Description, description);
        EXPECT_EQ(back.Name, "A");
    }
    EXPECT_EQ(url.Size, 320); // needs 288 bytes
    EXPECT_TRUE(Env.Errors.isEmpty());
    ExpectSoundFiles("Grow", "after the rewrites");
}

// An object may claim more room than its block has (read from another
// block, or changed by the caller): the block in the file decides.
TEST_F(CatalogRecordTest, InPlaceWriteNeverPassesTheStoredBlock)
{
    const auto catalog = Make("Bound");
    const int32_t id = AddBookmark(*catalog, "Edited", "http://edited.example/");
    const int32_t next = AddBookmark(*catalog, "Next", "http://next.example/");
    const int32_t offset = catalog->Index->GetOffset(id);
    ASSERT_EQ(LE32At(ReadWholeFile(Vmc("Bound")), offset + 8), 128);
    // Next's block is copied before the edit so the check below can prove it unchanged byte for
    // byte.
    const QByteArray nextBefore = ReadWholeFile(Vmc("Bound")).mid(catalog->Index->GetOffset(next), 128);

    TUrl url;
    ASSERT_TRUE(catalog->ReadUrl(id, url));
    // The object claims 4096 bytes while its stored block holds 128; a 300-byte description
    // written in place would run into Next's block, so the write goes by the stored size, moves
    // the record and recomputes Size to 416.
    url.Size = 4096;
    url.Description = QByteArray(300, 'd');
    EXPECT_EQ(catalog->WriteUrl(id, url), id);
    EXPECT_NE(catalog->Index->GetOffset(id), offset);
    EXPECT_EQ(url.Size, 416);
    EXPECT_EQ(ReadWholeFile(Vmc("Bound")).mid(catalog->Index->GetOffset(next), 128), nextBefore);
    TUrl back;
    ASSERT_TRUE(catalog->ReadUrl(next, back));
    EXPECT_EQ(back.Name, "Next");
    ASSERT_TRUE(catalog->ReadUrl(id, back));
    EXPECT_EQ(back.Description, url.Description);
}

TEST_F(CatalogRecordTest, FreedBlockOf160IsTakenWholeByARecordOf128)
{
    const auto catalog = Make("Reuse");
    TGroup big;
    big.Name = QByteArray(84, 'b');
    const int32_t bigId = catalog->WriteGroup(-1, big);
    ASSERT_EQ(big.Size, 160);
    const int32_t offset = catalog->Index->GetOffset(bigId);
    DeleteRecord(*catalog, bigId);
    EXPECT_EQ(catalog->Header.FreeHead, offset);
    const qsizetype length = ReadWholeFile(Vmc("Reuse")).size();

    // A one-byte name needs only 128 bytes, yet it takes the whole freed 160-byte block at the
    // list head: same offset, file length unchanged, list emptied.
    TGroup small;
    small.Name = "s";
    const int32_t smallId = catalog->WriteGroup(-1, small);
    EXPECT_EQ(catalog->Index->GetOffset(smallId), offset);
    EXPECT_EQ(catalog->Header.FreeHead, 0);
    QByteArray vmc = ReadWholeFile(Vmc("Reuse"));
    EXPECT_EQ(vmc.size(), length);
    // The stored size becomes 128 although the block spans 160; the 32 bytes left over are not
    // split off as a free block of their own.
    EXPECT_EQ(LE32At(vmc, offset + 8), 128);
    EXPECT_EQ(LE32At(vmc, 12), 0);

    // Freed again, the block goes onto the list as 0 (no next), 255 and its recorded size of 128.
    DeleteRecord(*catalog, smallId);
    vmc = ReadWholeFile(Vmc("Reuse"));
    EXPECT_EQ(vmc.mid(offset, 12), LE32(0) + LE32(255) + LE32(128));
    EXPECT_EQ(catalog->AllocBlock(160), length); // the list holds it as 128
    EXPECT_EQ(catalog->AllocBlock(128), offset);
}

TEST_F(CatalogRecordTest, DeletedAndMissingIdsReadNothing)
{
    const auto catalog = Make("Gone");
    const int32_t id = AddBookmark(*catalog, "Gone", "http://gone.example/");
    DeleteRecord(*catalog, id);
    TUrl url;
    url.Name = "keep";
    url.Size = 99;
    // A deleted id, an id one past the index's count, a negative id and a far-out id all fail
    // alike: both reads return false and GetRecType gives 0.
    for (int32_t missing : {id, catalog->Index->Count(), -1, 1 << 30}) {
        EXPECT_FALSE(catalog->ReadUrl(missing, url)) << missing;
        EXPECT_FALSE(catalog->ReadBaseRec(missing, url)) << missing;
        EXPECT_EQ(catalog->GetRecType(missing), 0) << missing;
    }
    // A failed read leaves the caller's object as it was, its Size included.
    EXPECT_EQ(url.Name, "keep");
    EXPECT_EQ(url.Size, 99);
    // Id 0 stays the root group, type 4, after the deletion.
    EXPECT_EQ(catalog->GetRecType(0), 4);
}

TEST_F(CatalogRecordTest, RecordsRoundTripEveryField)
{
    const auto catalog = Make("Fields");
    TUrl url;
    url.Name = "Tool";
    url.Url = "/usr/bin/tool.exe -x";
    url.Description = "runs the tool";
    url.UserName = "me";
    url.Password = "pw";
    url.Extra = "extra";
    url.Rating = 3;
    url.OpenWith = 200;
    url.KeywordIds.Add(4);
    url.KeywordIds.Add(9);
    const int32_t id = catalog->WriteUrl(-1, url);
    ASSERT_GE(id, 0);
    // The write sets the object's ID to the new id and fills IconExt from the address: ".exe" from
    // a program path followed by an argument.
    EXPECT_EQ(url.ID, id);
    EXPECT_EQ(url.IconExt, ".exe");

    TUrl back;
    ASSERT_TRUE(catalog->ReadUrl(id, back));
    EXPECT_EQ(back.RecType, 5);
    // OpenWith is kept in the upper half of Flags above the low flag bits: 8 | (200 << 16) =
    // 13107208.
    EXPECT_EQ(back.Flags, 8 | (200 << 16));
    EXPECT_EQ(back.OpenWith, 200);
    EXPECT_EQ(back.Name, url.Name);
    EXPECT_EQ(back.IconExt, ".exe");
    EXPECT_EQ(back.Url, url.Url);
    EXPECT_EQ(back.Description, url.Description);
    EXPECT_EQ(back.UserName, url.UserName);
    EXPECT_EQ(back.Password, url.Password);
    EXPECT_EQ(back.Extra, url.Extra);
    EXPECT_EQ(back.Rating, 3);
    EXPECT_EQ(back.KeywordIds, url.KeywordIds);

    TBaseRec base;
    ASSERT_TRUE(catalog->ReadBaseRec(id, base));
    EXPECT_EQ(base.Name, "Tool");
    EXPECT_EQ(base.Description, url.Description);
    EXPECT_EQ(base.KeywordIds, url.KeywordIds);

    // ReadBaseRec into a bookmark object fills only the common fields.
    TUrl partial;
    partial.Url = "untouched";
    ASSERT_TRUE(catalog->ReadBaseRec(id, partial));
    EXPECT_EQ(partial.Url, "untouched");
    EXPECT_EQ(partial.Name, "Tool");
}

// Enough records of mixed sizes that many lie across the read cache's page
// boundaries and far apart, read back in id order and in reverse, before
// and after records grow into new blocks and free their old ones.
TEST_F(CatalogRecordTest, ManyRecordsReadBackAcrossTheFile)
{
    const auto catalog = Make("Many");
    std::vector<TUrl> written;
    // Lengths vary with i: for i = 10 the address is the 19-byte prefix plus 370 letters (370 %
    // 400) and the description 530 letters (530 % 700), so records take blocks of many sizes.
    for (int i = 0; i < 1500; ++i) {
        TUrl url;
        url.Name = QByteArray("entry ") + QByteArray::number(i);
        url.Url = "http://example.org/" + QByteArray((i * 37) % 400, char('a' + i % 26));
        url.Description = QByteArray((i * 53) % 700, char('A' + i % 26));
        ASSERT_GE(catalog->WriteUrl(-1, url), 0);
        written.push_back(url);
    }
    // The file must pass 131072 bytes so the reads below really spread across it.
    ASSERT_GT(QFileInfo(catalog->FileName).size(), 8 * 16 * 1024);

    // Texts of every length from 0 to several hundred bytes, read whole and
    // as the filter views them (the view lasts until the next read).
    auto checkAll = [&](bool reverse) {
        TUrl back;
        TCatalog::TRecordView view;
        // Each text is copied as soon as the view is checked, since a view's data lasts only until
        // the next read and ReadUrl follows in the same step.
        const auto text = [](const TCatalog::TTextView &v) { return QByteArray(v.Data, v.Size); };
        for (size_t k = 0; k < written.size(); ++k) {
            const TUrl &want = written[reverse ? written.size() - 1 - k : k];
            ASSERT_TRUE(catalog->ViewUrl(want.ID, view)) << want.ID;
            ASSERT_EQ(text(view.Name), want.Name);
            ASSERT_EQ(text(view.Url), want.Url);
            ASSERT_EQ(text(view.Description), want.Description);
            ASSERT_EQ(text(view.IconExt), want.IconExt);
            ASSERT_TRUE(catalog->ReadUrl(want.ID, back)) << want.ID;
            ASSERT_EQ(back.Name, want.Name);
            ASSERT_EQ(back.Url, want.Url);
            ASSERT_EQ(back.Description, want.Description);
        }
    };
    checkAll(false);
    checkAll(true);

    // Every third record grows and moves; the freed blocks are reused.
    for (size_t k = 0; k < written.size(); k += 3) {
        written[k].Description += QByteArray(300, 'z');
        ASSERT_EQ(catalog->WriteUrl(written[k].ID, written[k]), written[k].ID);
    }
    // This pass rewrites records 1, 8, 15 and on; 15, 36 and every 21st after them were already
    // moved by the previous pass, so those move a second time.
    for (size_t k = 1; k < written.size(); k += 7) {
        written[k].Name = "short";
        ASSERT_EQ(catalog->WriteUrl(written[k].ID, written[k]), written[k].ID);
    }
    checkAll(true);
    checkAll(false);
}

TEST_F(CatalogRecordTest, TextsAreCutAtANulByteBeforeWriting)
{
    const auto catalog = Make("Nul");
    TUrl url;
    url.Name = QByteArray("ab\0cd", 5);
    url.Url = QByteArray("http://x.example/\0tail", 22);
    url.Password = QByteArray("\0hidden", 7);
    // The write cuts the object's own texts in place, as the last check shows, so what the caller
    // keeps equals what reads back.
    const int32_t id = catalog->WriteUrl(-1, url);
    ASSERT_GE(id, 0);
    TUrl back;
    ASSERT_TRUE(catalog->ReadUrl(id, back));
    EXPECT_EQ(back.Name, "ab");
    EXPECT_EQ(back.Url, "http://x.example/");
    EXPECT_EQ(back.Password, "");
    EXPECT_EQ(back.UserName, ""); // the fields after stay in place
    EXPECT_EQ(url.Name, "ab");
}

TEST_F(CatalogRecordTest, OldFormatRecordsAreReadAndWrittenBackNew)
{
    {
        // Created and closed in an inner scope so its files exist on disk before they are extended
        // by hand.
        const auto catalog = Make("Old");
    }
    QByteArray vmc = ReadWholeFile(Vmc("Old"));
    const int32_t urlOffset = int32_t(vmc.size());
    const int32_t folderOffset = urlOffset + 128;

    // Old-format blocks have a 12-byte head (id, type, size) and a 116-byte payload: name and icon
    // extension, keyword count 1 with id 7, then description, address, user, password and extra
    // texts.
    QByteArray urlPayload("Old\0.url\0", 9);
    urlPayload += LE32(1) + LE32(7);
    urlPayload += QByteArray("desc\0http://old.example/\0bob\0pw\0x\0", 34);
    urlPayload.append(QByteArray(116 - urlPayload.size(), '\0'));
    vmc += LE32(1) + LE32(2) + LE32(128) + urlPayload;

    // The old folder: its name, an empty text, no keywords, a zero byte, then a child count of 2
    // with children 1 and 1.
    QByteArray folderPayload("Folder\0\0", 8);
    folderPayload += LE32(0) + QByteArray(1, '\0') + LE32(2) + LE32(1) + LE32(1);
    folderPayload.append(QByteArray(116 - folderPayload.size(), '\0'));
    vmc += LE32(2) + LE32(1) + LE32(128) + folderPayload;
    ASSERT_TRUE(WriteWholeFile(Vmc("Old"), vmc));
    // The hand-made index: three entries, the root at 260 and the two appended blocks at ids 1 and
    // 2.
    ASSERT_TRUE(WriteWholeFile(Vmx("Old"), LE32(3) + LE32(260) + LE32(urlOffset) + LE32(folderOffset)));

    const auto catalog = Make("Old");
    EXPECT_EQ(catalog->GetRecType(1), 2);
    EXPECT_EQ(catalog->GetRecType(2), 1);
    TUrl url;
    // Rating and OpenWith are preset so the read must visibly clear them: an old record has no
    // place for either.
    url.Rating = 5;
    url.OpenWith = 3;
    ASSERT_TRUE(catalog->ReadUrl(1, url));
    EXPECT_TRUE(url.GetFlag(TBaseRec::flOldFormat));
    EXPECT_EQ(url.RecType, 2);
    EXPECT_EQ(url.Rating, 0);
    EXPECT_EQ(url.OpenWith, 0);
    EXPECT_EQ(url.Name, "Old");
    EXPECT_EQ(url.KeywordIds.count(), 1);
    EXPECT_EQ(url.KeywordIds.Get(0), 7);
    EXPECT_EQ(url.Description, "desc");
    EXPECT_EQ(url.Url, "http://old.example/");
    EXPECT_EQ(url.UserName, "bob");
    EXPECT_EQ(url.Password, "pw");
    EXPECT_EQ(url.Extra, "x");
    TGroup folder;
    ASSERT_TRUE(catalog->ReadGroup(2, folder));
    EXPECT_EQ(folder.RecType, 1);
    EXPECT_EQ(folder.Name, "Folder");
    EXPECT_EQ(folder.Children.count(), 2);
    EXPECT_EQ(folder.GetChild(1), 1);

    // Written back in the new format (in another block: the saved index
    // names the old one).
    EXPECT_EQ(catalog->WriteUrl(1, url), 1);
    vmc = ReadWholeFile(Vmc("Old"));
    // The rewritten head is 16 bytes: id 1, flag word 10, size 128 and the new bookmark type 5 at
    // +12.
    EXPECT_EQ(vmc.mid(catalog->Index->GetOffset(1), 16), LE32(1) + LE32(10) + LE32(128) + LE32(5));
    TUrl back;
    ASSERT_TRUE(catalog->ReadUrl(1, back));
    EXPECT_FALSE(back.GetFlag(TBaseRec::flOldFormat));
    EXPECT_EQ(back.RecType, 5);
    EXPECT_EQ(back.Url, url.Url);
    EXPECT_EQ(back.Extra, "x");
    EXPECT_EQ(back.KeywordIds, url.KeywordIds);

    // Protection rewrites the old-format folder as well: no name stays plain.
    ASSERT_TRUE(catalog->SetPassphrase("old pass"));
    vmc = ReadWholeFile(Vmc("Old"));
    EXPECT_FALSE(vmc.contains("Folder"));
    // The folder's flag word must carry both the 0x100 and the 8 bits afterwards, as enciphered
    // new-format records do.
    EXPECT_EQ(LE32At(vmc, catalog->Index->GetOffset(2) + 4) & 0x108, 0x108);
    ASSERT_TRUE(catalog->ReadGroup(2, folder));
    EXPECT_EQ(folder.Name, "Folder");
    EXPECT_EQ(folder.Children.count(), 2);
}

TEST_F(CatalogRecordTest, ProtectedPayloadIsEncipheredWholeAndHeadsStayPlain)
{
    const auto plain = Make("Plain");
    Env.Main = "pass";
    const auto locked = Make("Locked", "pass");
    ASSERT_TRUE(locked->Coder);
    const int32_t plainId = AddBookmark(*plain, "Same", "http://same.example/");
    const int32_t lockedId = AddBookmark(*locked, "Same", "http://same.example/");
    // Both catalogs get the same id for the same bookmark, so their blocks can be compared field
    // for field.
    ASSERT_EQ(plainId, lockedId);

    const QByteArray plainBlock = Block(ReadWholeFile(Vmc("Plain")), plain->Index->GetOffset(plainId));
    const QByteArray lockedBlock = Block(ReadWholeFile(Vmc("Locked")), locked->Index->GetOffset(lockedId));
    ASSERT_EQ(plainBlock.size(), lockedBlock.size());
    EXPECT_EQ(LE32At(plainBlock, 4), 8);
    EXPECT_EQ(LE32At(lockedBlock, 4), 0x108);
    EXPECT_EQ(lockedBlock.left(4), plainBlock.left(4));
    // Only the flag word at +4 differs in the head; id, size and type stay plain.
    EXPECT_EQ(lockedBlock.mid(8, 8), plainBlock.mid(8, 8));

    // The whole payload after the 16-byte head, 112 bytes here and a multiple of 8, is enciphered
    // in one call with the catalog's Coder.
    QByteArray expected = plainBlock.mid(16);
    ASSERT_TRUE(locked->Coder->Encrypt(expected));
    EXPECT_EQ(lockedBlock.mid(16), expected);
    for (qsizetype i = 16; i < lockedBlock.size(); i += 8)
        EXPECT_NE(lockedBlock.mid(i, 8), plainBlock.mid(i, 8)) << i; // no block left plain

    TUrl back;
    ASSERT_TRUE(locked->ReadUrl(lockedId, back));
    EXPECT_EQ(back.Password, "secret-Same");
    EXPECT_TRUE(back.GetFlag(TBaseRec::flEnciphered));
}

TEST_F(CatalogRecordTest, WritesUnderAnotherIdAreRefused)
{
    const auto catalog = Make("Ids");
    const int32_t first = AddBookmark(*catalog, "First", "http://1.example/");
    const int32_t second = AddBookmark(*catalog, "Second", "http://2.example/");
    const QByteArray vmc = ReadWholeFile(Vmc("Ids"));
    const QByteArray vmx = ReadWholeFile(Vmx("Ids"));

    TUrl url;
    ASSERT_TRUE(catalog->ReadUrl(first, url));
    // A record read as id first and written to second is refused, as is the root written under
    // first's id.
    EXPECT_EQ(catalog->WriteUrl(second, url), -1);
    TGroup root;
    ASSERT_TRUE(catalog->ReadGroup(0, root));
    EXPECT_EQ(catalog->WriteGroup(first, root), -1);
    // An id the index does not hold: the record would be reachable from nowhere.
    TGroup stray;
    // Three past the index's count: an id no entry holds.
    stray.ID = catalog->Index->Count() + 3;
    EXPECT_EQ(catalog->WriteGroup(stray.ID, stray), -1);

    ASSERT_EQ(Env.Errors.size(), 3);
    for (const QString &error : Env.Errors)
        EXPECT_EQ(error, QString::fromLatin1(kWrongIdText));
    // Refused writes leave both files byte for byte as they were and the object's ID unchanged.
    EXPECT_EQ(ReadWholeFile(Vmc("Ids")), vmc);
    EXPECT_EQ(ReadWholeFile(Vmx("Ids")), vmx);
    EXPECT_EQ(url.ID, first);
}

TEST_F(CatalogRecordTest, DamagedRecordsReadAsUnreadable)
{
    struct Case {
        const char *what;
        bool protectedCatalog;
        int32_t headPos; // position in the record block, -1 for none
        int32_t value;
    };
    // Position 8 in a block head is the size and 4 the flag word. A size of 12 is below the
    // 16-byte head; 0x7FFFFFF0 added to any real offset overflows an int32; 132 leaves a payload
    // of 116, not a multiple of 8.
    const Case cases[] = {
        {"size beyond the file", false, 8, 1 << 20},
        {"negative size", false, 8, -128},
        {"zero size", false, 8, 0},
        {"size smaller than the head", false, 8, 12},
        {"size overflowing an int", false, 8, 0x7FFFFFF0},
        {"enciphered size not a multiple of 8", true, 8, 132},
        {"enciphered flag in an unprotected catalog", false, 4, 0x108},
    };
    int n = 0;
    for (const Case &c : cases) {
        const QString name = QStringLiteral("Damaged%1").arg(n++);
        int32_t id = 0;
        int32_t offset = 0;
        {
            Env.Main = "pw";
            // Each case builds its own catalog and closes it before one head value is overwritten,
            // so the reopened catalog reads only the damaged bytes.
            const auto catalog = Make(name, c.protectedCatalog ? "pw" : "");
            id = AddBookmark(*catalog, "Victim", "http://victim.example/");
            offset = catalog->Index->GetOffset(id);
        }
        QByteArray vmc = ReadWholeFile(Vmc(name));
        SetLE32At(vmc, offset + c.headPos, c.value);
        if (c.headPos == 8 && c.value == 132)
            vmc.append(QByteArray(4, '\0')); // the block itself lies in the file
        ASSERT_TRUE(WriteWholeFile(Vmc(name), vmc));
        const auto catalog = Make(name);
        TUrl url;
        url.Name = "keep";
        EXPECT_FALSE(catalog->ReadUrl(id, url)) << c.what;
        EXPECT_FALSE(catalog->ReadBaseRec(id, url)) << c.what;
        // Both reads fail and leave the caller's object as it was.
        EXPECT_EQ(url.Name, "keep") << c.what;
    }
}

TEST_F(CatalogRecordTest, EncipheredRecordWithoutCoderIsUnreadable)
{
    Env.Main = "pw";
    const auto catalog = Make("NoKey", "pw");
    const int32_t id = AddBookmark(*catalog, "Locked", "http://locked.example/");
    // The catalog stays open with its protected header but no Coder to decipher or encipher
    // payloads.
    catalog->Coder.reset();
    TUrl url;
    EXPECT_FALSE(catalog->ReadUrl(id, url));
    EXPECT_FALSE(catalog->ReadGroup(0, catalog->RootGroup));
    EXPECT_EQ(catalog->GetRecType(id), 5); // the head is plain
    // Nor can it write: there is no key to encipher with.
    url.Name = "x";
    // Refused with one reported error, rather than writing a plain record into a protected
    // catalog.
    EXPECT_EQ(catalog->WriteUrl(-1, url), -1);
    EXPECT_EQ(Env.Errors.size(), 1);
}

TEST_F(CatalogRecordTest, ListCountsLargerThanThePayloadReadAsEmpty)
{
    int32_t id = 0;
    int32_t offset = 0;
    {
        const auto catalog = Make("Counts");
        TUrl url;
        url.Name = "N";
        url.Url = "http://n.example/";
        url.KeywordIds.Add(1);
        id = catalog->WriteUrl(-1, url);
        offset = catalog->Index->GetOffset(id);
        // Saved explicitly: the record is linked into no folder, and the reopened catalog finds
        // its offset only through the saved index.
        ASSERT_TRUE(catalog->SaveIndex());
    }
    QByteArray vmc = ReadWholeFile(Vmc("Counts"));
    // Name "N\0", IconExt ".url\0", Rating: the keyword count follows.
    SetLE32At(vmc, offset + 16 + 2 + 5 + 4, 0x7FFFFFFF);
    ASSERT_TRUE(WriteWholeFile(Vmc("Counts"), vmc));
    const auto catalog = Make("Counts");
    TUrl url;
    ASSERT_TRUE(catalog->ReadUrl(id, url));
    EXPECT_EQ(url.Name, "N");
    EXPECT_EQ(url.KeywordIds.count(), 0);
}

TEST_F(CatalogRecordTest, FreeListWalkStopsAtCyclesStrayOffsetsAndLiveRecords)
{
    const auto catalog = Make("Knots");
    const int32_t a = AddBookmark(*catalog, "A", "http://a.example/");
    const int32_t b = AddBookmark(*catalog, "B", "http://b.example/");
    const int32_t live = AddBookmark(*catalog, "Live", "http://live.example/");
    const int32_t offsetA = catalog->Index->GetOffset(a);
    const int32_t offsetB = catalog->Index->GetOffset(b);
    const int32_t offsetLive = catalog->Index->GetOffset(live);
    DeleteRecord(*catalog, a);
    DeleteRecord(*catalog, b); // list: B -> A -> 0
    // Freeing a block already on the list is refused and leaves the head at B, so a double free
    // cannot tie a block to itself.
    EXPECT_FALSE(catalog->FreeBlock(offsetA)); // already free: no knot
    EXPECT_EQ(catalog->Header.FreeHead, offsetB);

    // Tie A back to B: a cycle.
    QByteArray vmc = ReadWholeFile(Vmc("Knots"));
    // The first word of a free block links to the next; pointing A back at B makes B -> A -> B,
    // and the walk must still end and fall back to the end of the file.
    SetLE32At(vmc, offsetA, offsetB);
    ASSERT_TRUE(WriteWholeFile(Vmc("Knots"), vmc));
    const int32_t end = int32_t(vmc.size());
    EXPECT_EQ(catalog->AllocBlock(4096), end);

    // Heads far past the file, inside the header, negative, and on a live record: each walk stops
    // at once and allocation falls back to the end, leaving the live record intact.
    for (int32_t head : {1 << 30, 8, -260, offsetLive}) {
        catalog->Header.FreeHead = head;
        EXPECT_EQ(catalog->AllocBlock(128), end) << head;
    }
    TUrl url;
    ASSERT_TRUE(catalog->ReadUrl(live, url));
    EXPECT_EQ(url.Name, "Live");

    // Restored to B, the head block is taken and its link, A, becomes the new head; no error is
    // reported for any of the broken walks.
    catalog->Header.FreeHead = offsetB;
    EXPECT_EQ(catalog->AllocBlock(128), offsetB);
    EXPECT_EQ(catalog->Header.FreeHead, offsetA);
    EXPECT_TRUE(Env.Errors.isEmpty());
}
