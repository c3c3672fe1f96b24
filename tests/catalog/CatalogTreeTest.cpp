// Tree and keyword operations: adding, listing, copying (also between
// catalogs), moving, deleting, renaming, purging, and the refusals that keep
// the files unchanged.
#include "CatalogStoreSupport.h"
#include "IndexedStringList.h"

#include <QSet>

#include <functional>

namespace {

class CatalogTreeTest : public CatalogStoreTest
{
protected:
    // Collects ids by index from 0 up to ChildCount minus one. A bookmark or an unknown id has
    // ChildCount 0, so the list is simply empty.
    static QList<int32_t> Children(TCatalog &catalog, int32_t folder)
    {
        QList<int32_t> ids;
        for (int32_t i = 0; i < catalog.ChildCount(folder); ++i)
            ids.append(catalog.GetChild(folder, i));
        return ids;
    }

    // Reads the record's keyword ids and has the catalog turn them into text. A failed read is
    // only a non-fatal expectation, so the test goes on with the untouched record.
    static QByteArray KeywordsOf(TCatalog &catalog, int32_t id)
    {
        TBaseRec rec;
        EXPECT_TRUE(catalog.ReadBaseRec(id, rec));
        QByteArray text;
        catalog.GetKeywordText(rec.KeywordIds, text);
        return text;
    }

    // Folder and bookmark names of a subtree, as an indented outline.
    static QString Outline(TCatalog &catalog, int32_t folder, int depth = 0)
    {
        QString text;
        // Depth first: each child's line comes before its own subtree, indented two spaces per
        // level. For example, Top holding Inner holding page gives "Top\n  Inner\n    page\n".
        for (const int32_t child : Children(catalog, folder)) {
            text += QString(depth * 2, QLatin1Char(' ')) + QString::fromUtf8(NameOf(catalog, child)) + '\n';
            text += Outline(catalog, child, depth + 1);
        }
        return text;
    }
};

TEST_F(CatalogTreeTest, AddedEntriesGetNextIdsAndAreListedInOrder)
{
    auto catalog = Make("Work");
    // Id 0 is the root, so added records get ids from 1 in the order they are added. The folder
    // gets 3 because it is the third record.
    EXPECT_EQ(catalog->AddUrl("One", "http://one.example/", "", "", 0), 1);
    EXPECT_EQ(catalog->AddUrl("Two", "http://two.example/", "", "", 0), 2);
    const int32_t folder = catalog->AddGroup("Folder", 0);
    EXPECT_EQ(folder, 3);
    // The text ends in an argument, not in .exe. The expected IconExt ".exe" shows the extension
    // is taken from the program path.
    EXPECT_EQ(catalog->AddUrl("Inner", "C:\\Tools\\tool.exe -x", "desc", "", folder), 4);

    EXPECT_EQ(Children(*catalog, 0), (QList<int32_t>{1, 2, 3}));
    EXPECT_EQ(Children(*catalog, folder), (QList<int32_t>{4}));
    // Index 3 is one past the last child, and -1 is below zero. Both give -1, as does asking a
    // bookmark or an unknown id for a child.
    EXPECT_EQ(catalog->GetChild(0, 3), -1);
    EXPECT_EQ(catalog->GetChild(0, -1), -1);
    EXPECT_EQ(catalog->ChildCount(1), 0);   // a bookmark
    EXPECT_EQ(catalog->ChildCount(99), 0);  // no such record
    EXPECT_EQ(catalog->GetChild(99, 0), -1);
    EXPECT_EQ(catalog->GetChild(1, 0), -1);

    TUrl url;
    ASSERT_TRUE(catalog->ReadUrl(4, url));
    EXPECT_EQ(url.Name, "Inner");
    // The test expects RecType 5 for a bookmark and 4 for a folder.
    EXPECT_EQ(url.RecType, 5);
    EXPECT_EQ(url.Description, "desc");
    EXPECT_EQ(url.IconExt, ".exe");
    TGroup group;
    ASSERT_TRUE(catalog->ReadGroup(folder, group));
    EXPECT_EQ(group.RecType, 4);
    EXPECT_EQ(group.Name, "Folder");

    // Everything is on disk: a fresh object sees the same tree.
    catalog.reset();
    // The first object is destroyed before this one opens, so this one can only see what was
    // written to the files. Count 5 is the root plus the four records.
    auto again = Make("Work");
    EXPECT_EQ(Children(*again, 0), (QList<int32_t>{1, 2, 3}));
    EXPECT_EQ(again->Index->Count(), 5);
    EXPECT_TRUE(Env.Errors.isEmpty()) << Env.Errors.join('\n').toStdString();
}

TEST_F(CatalogTreeTest, ListingFollowsEveryChangeOfTheTree)
{
    auto catalog = Make("Work");
    const int32_t a = catalog->AddGroup("A", 0);
    const int32_t b = catalog->AddGroup("B", 0);
    const int32_t x = catalog->AddUrl("x", "http://x/", "", "", a);
    EXPECT_EQ(Children(*catalog, a), (QList<int32_t>{x}));
    EXPECT_EQ(Children(*catalog, b), (QList<int32_t>{}));
    ASSERT_TRUE(catalog->MoveItem(x, a, b));
    EXPECT_EQ(Children(*catalog, a), (QList<int32_t>{}));
    EXPECT_EQ(Children(*catalog, b), (QList<int32_t>{x}));
    // The copy of b, holding its own copy of x, goes under a. a lists only the copy, because x
    // itself stayed in b.
    const int32_t copy = catalog->CopyItem(b, a);
    ASSERT_GT(copy, 0);
    EXPECT_EQ(Children(*catalog, a), (QList<int32_t>{copy}));
    // Deleting b from the root also ends its listing: the deleted id then gives 0 children and -1
    // for any child.
    ASSERT_TRUE(catalog->DeleteChild(0, b));
    EXPECT_EQ(Children(*catalog, 0), (QList<int32_t>{a}));
    EXPECT_EQ(catalog->ChildCount(b), 0);
    EXPECT_EQ(catalog->GetChild(b, 0), -1);

    // An id asked for before it exists, and a bookmark's id written over as
    // a folder through the record calls, are listed as they are now.
    const int32_t next = catalog->Index->Count();
    // next is Index->Count(), the id the next record will get. It lists no children before it
    // exists, and its child shows once AddGroup has handed out exactly that id.
    EXPECT_EQ(catalog->ChildCount(next), 0);
    ASSERT_EQ(catalog->AddGroup("Later", 0), next);
    catalog->AddUrl("y", "http://y/", "", "", next);
    EXPECT_EQ(catalog->ChildCount(next), 1);
    const int32_t page = catalog->AddUrl("z", "http://z/", "", "", 0);
    EXPECT_EQ(catalog->ChildCount(page), 0);
    TGroup replacement;
    replacement.ID = page;
    replacement.Children.Add(x);
    // Writing a group record over the bookmark's id turns it into a folder. Listing reads the
    // current record, so the former bookmark now lists x.
    ASSERT_EQ(catalog->WriteGroup(page, replacement), page);
    EXPECT_EQ(Children(*catalog, page), (QList<int32_t>{x}));
}

TEST_F(CatalogTreeTest, KeywordTextBecomesIdsAndNewKeywordsAreAppended)
{
    auto catalog = Make("Work");
    // The dictionary holds one keyword per CRLF line, and a keyword's id is its line number from
    // 0, so "news" is 0 here.
    ASSERT_TRUE(WriteWholeFile(Vmk("Work"), "news\r\n"));
    const int32_t id = catalog->AddUrl("Paper", "http://paper/", "", "News, sport; travel", 0);
    ASSERT_GT(id, 0);
    EXPECT_EQ(ReadWholeFile(Vmk("Work")), "news\r\nsport\r\ntravel\r\n");
    TUrl url;
    ASSERT_TRUE(catalog->ReadUrl(id, url));
    EXPECT_EQ(url.KeywordIds, [] {
        TIntegerList ids;
        ids.Add(0);
        ids.Add(1);
        ids.Add(2);
        return ids;
    }());
    // Keyword texts come back joined by a comma and a blank, in the order of the record's ids.
    EXPECT_EQ(KeywordsOf(*catalog, id), "news, sport, travel");

    // Known keywords only: the file is not written again.
    const QDateTime before = QFileInfo(Vmk("Work")).lastModified();
    TIntegerList ids;
    // The ids follow the order of the text (travel 2, then news 0), not the order of the
    // dictionary.
    ASSERT_TRUE(catalog->SetKeywords("TRAVEL, news", ids));
    EXPECT_EQ(ids.count(), 2);
    EXPECT_EQ(ids.Get(0), 2);
    EXPECT_EQ(ids.Get(1), 0);
    // The time stamp is unchanged, so the file was not rewritten when every keyword was already
    // known.
    EXPECT_EQ(QFileInfo(Vmk("Work")).lastModified(), before);
}

TEST_F(CatalogTreeTest, KeywordFileChangedByNameIsReadAgain)
{
    auto catalog = Make("Work");
    const int32_t id = catalog->AddUrl("Paper", "http://paper/", "", "news, sport", 0);
    EXPECT_EQ(KeywordsOf(*catalog, id), "news, sport");

    // The keyword panel renames and deletes through the file name.
    EXPECT_TRUE(RenameKeyword(Vmk("Work"), "NEWS", "World"));
    // This catalog object was never told of the rename. It shows "World" because it reads the
    // changed file again.
    EXPECT_EQ(KeywordsOf(*catalog, id), "World, sport");
    EXPECT_TRUE(DeleteKeyword(Vmk("Work"), "Sport"));
    EXPECT_EQ(KeywordsOf(*catalog, id), "World");
    // Deleting leaves an empty line in the keyword's place, so every later keyword keeps its line
    // number and thus its id.
    EXPECT_EQ(ReadWholeFile(Vmk("Work")), "World\r\n\r\n");

    // A keyword added afterwards gets a new slot; the emptied one stays empty.
    TIntegerList ids;
    ASSERT_TRUE(catalog->SetKeywords("sport", ids));
    EXPECT_EQ(ids.Get(0), 2);

    // Another writer that rewrites the file in place with the same length
    // still shows through the file's time stamp.
    ASSERT_EQ(ReadWholeFile(Vmk("Work")).size(), 16);
    // The file is 16 bytes both before and after this write, so only a change of the file's time
    // stamp can reveal it. The catalog then shows "Earth".
    ASSERT_TRUE(WriteWholeFile(Vmk("Work"), "Earth\r\n\r\nsport\r\n"));
    EXPECT_EQ(KeywordsOf(*catalog, id), "Earth");
}

TEST_F(CatalogTreeTest, KeywordRoutinesByFileName)
{
    // A bare keyword file with no catalog around it; the routines work through the file name
    // alone.
    const QString file = Env.Private + "Words.vmk";
    ASSERT_TRUE(WriteWholeFile(file, "News\r\nsport\r\n"));
    // Found without regard to letter case; ids stay in place.
    EXPECT_TRUE(RenameKeyword(file, "nEWS", "Press"));
    EXPECT_EQ(ReadWholeFile(file), "Press\r\nsport\r\n");
    // A new text with a line break cannot shift the lines.
    EXPECT_TRUE(RenameKeyword(file, "press", "Print\r\nRadio"));
    EXPECT_EQ(ReadWholeFile(file), "Print\r\nsport\r\n");
    EXPECT_TRUE(DeleteKeyword(file, "SPORT"));
    EXPECT_EQ(ReadWholeFile(file), "Print\r\n\r\n");

    // Not found, or no file: nothing changes.
    EXPECT_FALSE(DeleteKeyword(file, "travel"));
    EXPECT_FALSE(RenameKeyword(file, "travel", "x"));
    EXPECT_EQ(ReadWholeFile(file), "Print\r\n\r\n");
    // A missing file gives false and is not created by the attempt.
    EXPECT_FALSE(DeleteKeyword(Env.Private + "None.vmk", "x"));
    EXPECT_FALSE(QFile::exists(Env.Private + "None.vmk"));
    // None of these refusals is reported as an error.
    EXPECT_TRUE(Env.Errors.isEmpty());
}

// A parent that cannot be read stops add, move and delete before anything is
// written, the root included.
TEST_F(CatalogTreeTest, UnreadableParentStopsTheChangeBeforeAnyWrite)
{
    // Each case receives the ids made in its own catalog: a bookmark inside a folder, that folder,
    // and a folder already deleted from the root.
    struct TCase
    {
        const char *what;
        std::function<bool(TCatalog &, int32_t bookmark, int32_t folder, int32_t deleted)> change;
        // Whether the root record's stored size is corrupted before the change runs.
        bool damageRoot;
    };
    // Every parent tried is unusable: a bookmark, a deleted id, id 1000 past the index, or a
    // damaged root. In the case "move from a bookmark as old parent", the bookmark is named as the
    // place the folder is taken from.
    const QList<TCase> cases = {
        {"add a folder under a bookmark",
         [](TCatalog &c, int32_t bm, int32_t, int32_t) { return c.AddGroup("New", bm) >= 0; }, false},
        {"add a bookmark with new keywords under a deleted id",
         [](TCatalog &c, int32_t, int32_t, int32_t del) { return c.AddUrl("n", "http://n/", "", "fresh", del) >= 0; },
         false},
        {"add under an id beyond the index",
         [](TCatalog &c, int32_t, int32_t, int32_t) { return c.AddGroup("New", 1000) >= 0; }, false},
        {"add under a damaged root",
         [](TCatalog &c, int32_t, int32_t, int32_t) { return c.AddUrl("n", "http://n/", "", "fresh", 0) >= 0; }, true},
        {"move into a deleted folder",
         [](TCatalog &c, int32_t bm, int32_t f, int32_t del) { return c.MoveItem(bm, f, del); }, false},
        {"move into a damaged root",
         [](TCatalog &c, int32_t bm, int32_t f, int32_t) { return c.MoveItem(bm, f, 0); }, true},
        {"move from a bookmark as old parent",
         [](TCatalog &c, int32_t bm, int32_t f, int32_t) { return c.MoveItem(f, bm, 0); }, false},
        {"delete from a damaged root",
         [](TCatalog &c, int32_t, int32_t f, int32_t) { return c.DeleteChild(0, f); }, true},
        {"delete from a bookmark",
         [](TCatalog &c, int32_t bm, int32_t f, int32_t) { return c.DeleteChild(bm, f); }, false},
        {"copy under a deleted folder",
         [](TCatalog &c, int32_t, int32_t f, int32_t del) { return c.CopyItem(f, del) >= 0; }, false},
    };
    for (const TCase &test : cases) {
        SCOPED_TRACE(test.what);
        // Each case gets its own catalog, named Case0, Case1 and so on from its position in the
        // list, so one case's files never affect another.
        const QString name = QStringLiteral("Case%1").arg(&test - cases.data());
        int32_t bookmark = 0, folder = 0, deleted = 0;
        {
            // Built in its own scope, so this object is destroyed before the files are read back,
            // possibly damaged, and opened again.
            auto catalog = Make(name);
            folder = catalog->AddGroup("Folder", 0);
            bookmark = catalog->AddUrl("Page", "http://page/", "", "old", folder);
            deleted = catalog->AddGroup("Gone", 0);
            ASSERT_TRUE(catalog->DeleteChild(0, deleted));
        }
        if (test.damageRoot) {
            // The root's Size claims more than the file holds.
            QByteArray vmc = ReadWholeFile(Vmc(name));
            // 1 << 30 is far beyond the length of any record file made here.
            SetLE32At(vmc, LE32At(ReadWholeFile(Vmx(name)), 4) + 8, 1 << 30);
            ASSERT_TRUE(WriteWholeFile(Vmc(name), vmc));
        }
        auto catalog = Make(name);
        // The snapshot is taken after the catalog is opened, so only writes made by the change
        // itself would show as a difference.
        const QList<QByteArray> before = Files(name);
        Env.Errors.clear();
        EXPECT_FALSE(test.change(*catalog, bookmark, folder, deleted));
        EXPECT_EQ(Files(name), before);
        // Each refused change reports exactly one error.
        EXPECT_EQ(Env.Errors.size(), 1);
    }
}

TEST_F(CatalogTreeTest, MovingWithinTheCatalog)
{
    auto catalog = Make("Work");
    const int32_t a = catalog->AddUrl("a", "http://a/", "", "", 0);
    const int32_t b = catalog->AddUrl("b", "http://b/", "", "", 0);
    const int32_t folder = catalog->AddGroup("F", 0);

    // Into the folder it is already in: to the end.
    ASSERT_TRUE(catalog->MoveItem(a, 0, 0));
    // A move into the same folder still moves: a goes from first to last, so the root reads b, F,
    // a.
    EXPECT_EQ(Children(*catalog, 0), (QList<int32_t>{b, folder, a}));

    ASSERT_TRUE(catalog->MoveItem(b, 0, folder));
    EXPECT_EQ(Children(*catalog, 0), (QList<int32_t>{folder, a}));
    EXPECT_EQ(Children(*catalog, folder), (QList<int32_t>{b}));
    EXPECT_TRUE(Env.Errors.isEmpty());
}

TEST_F(CatalogTreeTest, FolderIsNeverMovedIntoItselfOrBelowItself)
{
    auto catalog = Make("Work");
    const int32_t top = catalog->AddGroup("Top", 0);
    const int32_t middle = catalog->AddGroup("Middle", top);
    const int32_t bottom = catalog->AddGroup("Bottom", middle);
    catalog->AddUrl("page", "http://page/", "", "", bottom);
    const QList<QByteArray> before = Files("Work");

    // Each target is the folder itself or one of its descendants. Every attempt fails with exactly
    // one error.
    for (const int32_t target : {top, middle, bottom}) {
        Env.Errors.clear();
        EXPECT_FALSE(catalog->MoveItem(top, 0, target)) << target;
        EXPECT_EQ(Env.Errors.size(), 1);
    }
    EXPECT_FALSE(catalog->MoveItem(0, 0, bottom)); // the root is above everything
    // The refused moves, including the move of the root, left the files byte for byte as they
    // were.
    EXPECT_EQ(Files("Work"), before);

    // Upwards and sideways is fine.
    EXPECT_TRUE(catalog->MoveItem(bottom, middle, 0));
    // After Bottom has moved up to the root, Middle is no longer above it and may go into it. Top
    // and Bottom end side by side.
    EXPECT_TRUE(catalog->MoveItem(middle, top, bottom));
    EXPECT_EQ(Outline(*catalog, 0), "Top\nBottom\n  page\n  Middle\n");
}

TEST_F(CatalogTreeTest, CopyIntoAnotherCatalogMapsKeywordsOfBookmarksAndFolders)
{
    auto source = Make("Source");
    ASSERT_TRUE(WriteWholeFile(Vmk("Source"), "holiday\r\n"));
    const int32_t folder = source->AddGroup("Trips", 0);
    TGroup group;
    ASSERT_TRUE(source->ReadGroup(folder, group));
    // In the source, holiday is id 0 from the file, and travel is appended as 1.
    ASSERT_TRUE(source->SetKeywords("travel, holiday", group.KeywordIds));
    group.Description = "folder text";
    group.Rating = 3;
    ASSERT_EQ(source->WriteGroup(folder, group), folder);
    source->AddUrl("Alps", "http://alps/", "mountains", "travel, alps", folder);
    source->AddUrl("Sea", "http://sea/", "water", "Sea", folder);
    const int32_t secret = source->AddUrl("Login", "http://login/", "", "travel", folder);
    TUrl url;
    ASSERT_TRUE(source->ReadUrl(secret, url));
    url.UserName = "me";
    url.Password = "pw";
    url.Extra = "extra";
    url.Rating = 5;
    url.OpenWith = 2;
    ASSERT_EQ(source->WriteUrl(secret, url), secret);

    // The target's dictionary gives the ids other meanings.
    auto target = Make("Target");
    // Same words, other ids: in the target sea is 0 and holiday is 1. Ids copied unchanged would
    // therefore name the wrong keywords.
    ASSERT_TRUE(WriteWholeFile(Vmk("Target"), "sea\r\nholiday\r\nwork\r\n"));
    const int32_t existing = target->AddUrl("Job", "http://job/", "", "work", 0);
    const int32_t countBefore = target->Index->Count();

    // Keywords cross by text. Each source id is turned into its word, which is then found or
    // appended in the target. travel and alps are appended as 3 and 4, and "Sea" matches the
    // target's "sea".
    const int32_t copy = source->CopyItem(folder, 0, target.get());
    ASSERT_GT(copy, 0);
    // Four records arrive: the folder and its three bookmarks.
    EXPECT_EQ(target->Index->Count(), countBefore + 4);
    EXPECT_EQ(Children(*target, 0), (QList<int32_t>{existing, copy}));
    EXPECT_EQ(Outline(*target, copy), "Alps\nSea\nLogin\n");
    EXPECT_EQ(ReadWholeFile(Vmk("Target")), "sea\r\nholiday\r\nwork\r\ntravel\r\nalps\r\n");

    EXPECT_EQ(KeywordsOf(*target, copy), "travel, holiday");
    const QList<int32_t> copies = Children(*target, copy);
    EXPECT_EQ(KeywordsOf(*target, copies[0]), "travel, alps");
    // The copied bookmark shows the target's spelling "sea", not the source's "Sea".
    EXPECT_EQ(KeywordsOf(*target, copies[1]), "sea");
    EXPECT_EQ(KeywordsOf(*target, copies[2]), "travel");

    // Every other field is kept.
    TGroup copiedGroup;
    ASSERT_TRUE(target->ReadGroup(copy, copiedGroup));
    EXPECT_EQ(copiedGroup.Description, "folder text");
    EXPECT_EQ(copiedGroup.Rating, 3);
    TUrl copiedUrl;
    ASSERT_TRUE(target->ReadUrl(copies[2], copiedUrl));
    // The copy carries its id in the target, not the id it had in the source.
    EXPECT_EQ(copiedUrl.ID, copies[2]);
    EXPECT_EQ(copiedUrl.Url, "http://login/");
    EXPECT_EQ(copiedUrl.UserName, "me");
    EXPECT_EQ(copiedUrl.Password, "pw");
    EXPECT_EQ(copiedUrl.Extra, "extra");
    EXPECT_EQ(copiedUrl.Rating, 5);
    EXPECT_EQ(copiedUrl.OpenWith, 2);
    EXPECT_EQ(copiedUrl.IconExt, ".url");

    // The source is untouched.
    EXPECT_EQ(Outline(*source, 0), "Trips\n  Alps\n  Sea\n  Login\n");
    EXPECT_TRUE(Env.Errors.isEmpty()) << Env.Errors.join('\n').toStdString();
}

TEST_F(CatalogTreeTest, CopyTakesBlocksOfTheSizeItWritesAndFreesNone)
{
    auto source = Make("Source");
    // One keyword whose text splits into 26 in the target: the copy needs
    // more room than the record it was read from.
    ASSERT_TRUE(WriteWholeFile(Vmk("Source"), "a;b;c;d;e;f;g;h;i;j;k;l;m;n;o;p;q;r;s;t;u;v;w;x;y;z\r\n"));
    // Written with WriteUrl and linked by hand rather than through AddUrl. AddUrl takes keyword
    // text, which would be split in the source too. This way the source record holds the single id
    // 0.
    TUrl url;
    url.Name = "Page";
    url.Url = "http://page/";
    url.KeywordIds.Add(0);
    const int32_t id = source->WriteUrl(-1, url);
    LinkChild(*source, 0, id);
    // A folder with 40 children gives the second copy a long child list to write.
    const int32_t folder = source->AddGroup("Folder", 0);
    for (int i = 0; i < 40; ++i)
        source->AddUrl("entry", "http://entry/", "", "", folder);

    auto target = Make("Target");
    // The root's block is recorded before and after the first copy. Adding a child to the root may
    // move it to a new block, and the root's old blocks are the only free blocks the test allows.
    QSet<int32_t> rootBlocks{target->Index->GetOffset(0)};
    const int32_t copy = source->CopyItem(id, 0, target.get());
    rootBlocks.insert(target->Index->GetOffset(0));
    ASSERT_GT(copy, 0);
    TUrl copied;
    ASSERT_TRUE(target->ReadUrl(copy, copied));
    EXPECT_EQ(copied.KeywordIds.count(), 26);
    // In the target, the one keyword becomes 26 ids, so the copy is 192 bytes. That is larger than
    // the record it was read from.
    EXPECT_EQ(copied.Size, 192);
    const int32_t folderCopy = source->CopyItem(folder, 0, target.get());
    ASSERT_GT(folderCopy, 0);
    EXPECT_EQ(target->ChildCount(folderCopy), 40);

    // No block of the copies was written twice: the only free blocks are
    // the root's earlier ones, and every byte of the file is a record or a
    // free block.
    TGroup copiedFolder;
    ASSERT_TRUE(target->ReadGroup(folderCopy, copiedFolder));
    // The folder copy's stored Size equals what its contents need.
    EXPECT_EQ(copiedFolder.Size, RecordSize(copiedFolder));
    const CatalogFileCheck::TReport report = ExpectSoundFiles("Target", "after the copies");
    // A free block that was not once the root's would mean a copy was written into one block and
    // then moved to another.
    for (const auto &block : report.Free)
        EXPECT_TRUE(rootBlocks.contains(block.first)) << block.first;
    EXPECT_EQ(report.Unaccounted, 0);
    // The bytes needed by all records and free blocks add up to exactly the file's length, so
    // nothing is lost at the end either.
    EXPECT_EQ(report.NeededLength, QFileInfo(Vmc("Target")).size());
}

TEST_F(CatalogTreeTest, CopyIntoItselfOrBelowItselfCopiesTheTreeAsItWas)
{
    auto catalog = Make("Work");
    const int32_t top = catalog->AddGroup("Top", 0);
    const int32_t inner = catalog->AddGroup("Inner", top);
    catalog->AddUrl("page", "http://page/", "", "", inner);

    // Copying Top into its own descendant copies the tree as it stood before the copy. The new
    // copy is not copied again, so the copy stops after one level.
    const int32_t intoInner = catalog->CopyItem(top, inner);
    ASSERT_GT(intoInner, 0);
    EXPECT_EQ(Outline(*catalog, 0), "Top\n"
                                    "  Inner\n"
                                    "    page\n"
                                    "    Top\n"
                                    "      Inner\n"
                                    "        page\n");
    // Inner held page and the first Top copy. Its copy, placed inside it, holds those two as well,
    // so Inner now has three children.
    const int32_t intoSelf = catalog->CopyItem(inner, inner);
    ASSERT_GT(intoSelf, 0);
    EXPECT_EQ(catalog->ChildCount(inner), 3);
    EXPECT_EQ(Outline(*catalog, intoSelf), "page\nTop\n  Inner\n    page\n");
}

TEST_F(CatalogTreeTest, DeletingFreesTheWholeSubtreeForReuse)
{
    auto catalog = Make("Work");
    const int32_t keep = catalog->AddUrl("keep", "http://keep/", "", "", 0);
    const int32_t folder = catalog->AddGroup("Folder", 0);
    const int32_t a = catalog->AddUrl("a", "http://a/", "", "", folder);
    const int32_t sub = catalog->AddGroup("Sub", folder);
    const int32_t b = catalog->AddUrl("b", "http://b/", "", "", sub);
    const int32_t c = catalog->AddUrl("c", "http://c/", "", "", folder);
    // The subtree's block offsets are taken before the delete, to check afterwards that each one
    // became free.
    QSet<int32_t> subtreeBlocks;
    for (const int32_t id : {folder, a, sub, b, c})
        subtreeBlocks.insert(catalog->Index->GetOffset(id));

    ASSERT_TRUE(catalog->DeleteChild(0, folder));
    EXPECT_EQ(Children(*catalog, 0), (QList<int32_t>{keep}));
    // The delete clears the index offset of every record below the folder, not only of the direct
    // child.
    for (const int32_t id : {folder, a, sub, b, c})
        EXPECT_EQ(catalog->Index->GetOffset(id), 0) << id;
    // A fresh TIndex read from the index file shows the cleared offset is on disk, not only in
    // memory.
    const TIndex onDisk(Vmx("Work"));
    EXPECT_EQ(onDisk.GetOffset(b), 0);
    // Every block of the subtree is free.
    for (const auto &block : ExpectSoundFiles("Work", "after the delete").Free)
        subtreeBlocks.remove(block.first);
    EXPECT_TRUE(subtreeBlocks.isEmpty());

    // New records take the freed blocks; the file does not grow.
    const qint64 size = QFileInfo(Vmc("Work")).size();
    // Every new id is above c, so freed ids are not handed out again. The file length stays the
    // same because the new records fill the freed blocks.
    for (int i = 0; i < 5; ++i)
        ASSERT_GT(catalog->AddUrl("new", "http://new/", "", "", 0), c);
    EXPECT_EQ(QFileInfo(Vmc("Work")).size(), size);
    EXPECT_EQ(NameOf(*catalog, keep), "keep");
}

TEST_F(CatalogTreeTest, DeletingInADamagedLoopEnds)
{
    auto catalog = Make("Work");
    const int32_t outer = catalog->AddGroup("Outer", 0);
    const int32_t inner = catalog->AddGroup("Inner", outer);
    // Inner lists Outer and the root as its children.
    TGroup group;
    // Inner now names its own parent and the root as children, which closes a loop back up the
    // tree.
    ASSERT_TRUE(catalog->ReadGroup(inner, group));
    group.Children.Add(outer);
    group.Children.Add(0);
    ASSERT_EQ(catalog->WriteGroup(inner, group), inner);

    // The copy finishes despite the loop, and the copy of Outer has one child.
    const int32_t copy = catalog->CopyItem(outer, 0);
    ASSERT_GT(copy, 0);
    EXPECT_EQ(catalog->ChildCount(copy), 1);
    // Deleting Outer finishes and frees Outer and Inner, but not the root that Inner lists.
    ASSERT_TRUE(catalog->DeleteChild(0, outer));
    EXPECT_EQ(catalog->Index->GetOffset(outer), 0);
    EXPECT_EQ(catalog->Index->GetOffset(inner), 0);
    // Neither the root nor what hangs below it elsewhere goes with it.
    EXPECT_GT(catalog->Index->GetOffset(0), 0);
    EXPECT_EQ(Children(*catalog, 0), (QList<int32_t>{copy}));
    // The copy's child keeps its block, though its original was deleted.
    EXPECT_GT(catalog->Index->GetOffset(catalog->GetChild(copy, 0)), 0);
    // Purging keywords, which counts only entries reachable in the tree, also finishes on the
    // damaged tree.
    EXPECT_TRUE(catalog->PurgeKeywords());
}

TEST_F(CatalogTreeTest, RenamingByKindOfRecord)
{
    auto catalog = Make("Work");
    const int32_t folder = catalog->AddGroup("Folder", 0);
    const int32_t page = catalog->AddUrl("Page", "http://page/", "", "", folder);
    EXPECT_TRUE(catalog->RenameItem(folder, "Renamed folder"));
    EXPECT_TRUE(catalog->RenameItem(page, "Renamed page"));
    // The root can be renamed like any folder.
    EXPECT_TRUE(catalog->RenameItem(0, "Root"));
    EXPECT_EQ(NameOf(*catalog, folder), "Renamed folder");
    EXPECT_EQ(NameOf(*catalog, page), "Renamed page");
    EXPECT_EQ(NameOf(*catalog, 0), "Root");
    EXPECT_EQ(Children(*catalog, folder), (QList<int32_t>{page}));

    ASSERT_TRUE(catalog->DeleteChild(folder, page));
    const QList<QByteArray> before = Files("Work");
    // A deleted id and an id past the index both fail and leave the files as they were.
    EXPECT_FALSE(catalog->RenameItem(page, "x"));
    EXPECT_FALSE(catalog->RenameItem(500, "x"));
    EXPECT_EQ(Files("Work"), before);
}

TEST_F(CatalogTreeTest, PurgeEmptiesSlotsNoEntryUses)
{
    auto catalog = Make("Work");
    ASSERT_TRUE(WriteWholeFile(Vmk("Work"), "a\r\nb\r\nc\r\nd\r\nA\r\n e\r\nf,g\r\nh\r\n"));
    const int32_t folder = catalog->AddGroup("Folder", 0);
    TGroup group;
    ASSERT_TRUE(catalog->ReadGroup(folder, group));
    group.KeywordIds.Add(2); // c: used by a folder only
    ASSERT_EQ(catalog->WriteGroup(folder, group), folder);
    TGroup root;
    ASSERT_TRUE(catalog->ReadGroup(0, root));
    root.KeywordIds.Add(7); // h: used by the root
    ASSERT_EQ(catalog->WriteGroup(0, root), 0);
    TUrl url;
    url.Name = "page";
    url.KeywordIds.Add(0);  // a, which keeps its other-case twin A
    url.KeywordIds.Add(5);  // " e" with its leading blank
    url.KeywordIds.Add(6);  // "f,g" holding a comma
    url.KeywordIds.Add(40); // outside the dictionary
    const int32_t page = catalog->WriteUrl(-1, url);
    LinkChild(*catalog, folder, page);
    // An entry in no folder does not count.
    TUrl orphan;
    // The orphan is written but never linked into a folder, so its keyword b (slot 1) counts as
    // unused.
    orphan.KeywordIds.Add(1);
    ASSERT_GE(catalog->WriteUrl(-1, orphan), 0);

    ASSERT_TRUE(catalog->PurgeKeywords());
    // Only b (used by the orphan only) and d (used by nothing) are emptied. Id 40, past the end of
    // the file, changes nothing.
    EXPECT_EQ(ReadWholeFile(Vmk("Work")), "a\r\n\r\nc\r\n\r\nA\r\n e\r\nf,g\r\nh\r\n");

    // A purged slot is never handed out again.
    TIntegerList ids;
    ASSERT_TRUE(catalog->SetKeywords("b", ids));
    // b is no longer in the dictionary, so it is appended as slot 8, even though its old slot 1 is
    // empty.
    EXPECT_EQ(ids.Get(0), 8);
}

TEST_F(CatalogTreeTest, ReadOnlyCatalogRefusesEveryChange)
{
    int32_t folder = 0, page = 0;
    {
        auto setup = Make("Work");
        folder = setup->AddGroup("Folder", 0);
        page = setup->AddUrl("Page", "http://page/", "", "known", folder);
    }
    // While one object holds the writer's lock, another opens read-only.
    auto writer = Make("Work");
    // A second object on the same catalog while the writer is open. Open succeeds, but the catalog
    // is read-only.
    auto reader = std::make_unique<TCatalog>(QStringLiteral("Work"), false);
    ASSERT_TRUE(reader->Open());
    ASSERT_TRUE(reader->IsReadOnly());
    // A writable catalog, used to try a copy into the read-only one.
    auto other = Make("Other");

    const QList<QByteArray> before = Files("Work");
    Env.Errors.clear();
    TIntegerList ids;
    EXPECT_EQ(reader->AddGroup("New", 0), -1);
    EXPECT_EQ(reader->AddUrl("n", "http://n/", "", "brand new", 0), -1);
    EXPECT_FALSE(reader->MoveItem(page, folder, 0));
    EXPECT_FALSE(reader->DeleteChild(folder, page));
    EXPECT_EQ(reader->CopyItem(page, 0), -1);
    EXPECT_EQ(other->CopyItem(0, 0, reader.get()), -1);
    EXPECT_FALSE(reader->RenameItem(page, "x"));
    EXPECT_FALSE(reader->PurgeKeywords());
    EXPECT_FALSE(reader->SetKeywords("brand new", ids));
    EXPECT_FALSE(reader->RenameCatalog("Renamed"));
    EXPECT_FALSE(reader->SetShared("Work", true));
    // One error for each of the eleven refused calls above.
    EXPECT_EQ(Env.Errors.size(), 11);
    EXPECT_EQ(Files("Work"), before);

    // Reading and known keywords still work, and nothing was cached wrongly.
    ASSERT_TRUE(reader->SetKeywords("KNOWN", ids));
    // A keyword already in the file needs no write, so even the read-only object resolves "KNOWN"
    // to id 0.
    EXPECT_EQ(ids.Get(0), 0);
    EXPECT_EQ(Children(*reader, folder), (QList<int32_t>{page}));
    EXPECT_EQ(KeywordsOf(*reader, page), "known");
}

} // namespace
