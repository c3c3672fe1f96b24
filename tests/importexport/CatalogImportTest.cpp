// Imports into real catalogs: one batch gives the same tree as adding every
// entry alone; a catalog that refuses writes, a failed write anywhere and a
// crash anywhere leave the catalog with all of the import or none of it.
#include "CatalogStoreSupport.h"
#include "ImportTestSupport.h"

#include "SafeWrite.h"
#include "TestSupport.h"

#include <QHash>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

class CatalogImportTest : public CatalogStoreTest
{
protected:
    // The files of a catalog; the root record holds the catalog's name, so
    // the two catalogs compared have one name, in the two folders.
    QList<QByteArray> Files(bool shared)
    {
        QList<QByteArray> files;
        for (const char *extension : {".vmc", ".vmx", ".vmk"})
            files << ReadWholeFile((shared ? Env.Shared : Env.Private) + "Same" + extension);
        return files;
    }
    void PutFiles(const QList<QByteArray> &files)
    {
        const char *extensions[] = {".vmc", ".vmx", ".vmk"};
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(WriteWholeFile(Env.Private + "Same" + extensions[i], files[i]));
    }
};

} // namespace

TEST_F(CatalogImportTest, BatchGivesTheTreeOfAddingOneByOne)
{
    TImportOptions options;
    options.UseTitle = options.GenKey = true;
    options.GenerateKeywords = [](const QByteArray &title) { return title.left(4).toLower(); };
    const QString netscape = SamplePath("netscape/firefox_nested.htm");
    const QString opera = SamplePath("opera/opera-1150.adr");
    QString outlines[2];
    {
        auto batched = Make("Same");
        EXPECT_EQ(ImportNetscapeBookmarks(netscape, *batched, options).Count, 21);
        EXPECT_EQ(ImportOperaBookmarks(opera, *batched).Count, 19);
        auto single = std::make_unique<TCatalog>("Same", true);
        ASSERT_TRUE(single->Open());
        TCatalogImportTarget target(*single);
        EXPECT_EQ(TNetscapeImporter(target, options).ImportFile(netscape).Count, 21);
        EXPECT_EQ(TOperaImporter(target).ImportFile(opera).Count, 19);
        outlines[0] = CatalogOutline(*batched);
        outlines[1] = CatalogOutline(*single);
    }
    EXPECT_EQ(outlines[0], outlines[1]);
    EXPECT_TRUE(outlines[0].contains(QStringLiteral("<http")));
    // The keyword dictionary gets the same words in the same order.
    EXPECT_EQ(Files(false)[2], Files(true)[2]);
    EXPECT_FALSE(Files(false)[2].isEmpty());
}

namespace {

// No folder lists an id the index lacks or marks deleted.
void ExpectSound(TCatalog &catalog)
{
    for (int32_t id = 0; id < catalog.Index->Count(); ++id) {
        const int32_t type = catalog.GetRecType(id);
        if (type != 1 && type != 4)
            continue;
        TGroup folder;
        ASSERT_TRUE(catalog.ReadGroup(id, folder));
        for (int32_t i = 0; i < folder.Children.count(); ++i)
            EXPECT_NE(catalog.GetRecType(folder.Children.Get(i)), 0) << "folder " << id << " lists a deleted id";
    }
}

} // namespace

// Imports a bookmark file into a catalog that already holds entries, with a
// crash at each write in turn: the catalog opens sound, with what it held
// before and all of the import or none of it.
TEST_F(CatalogImportTest, ACrashAnywhereInAnImportKeepsAllOfItOrNone)
{
    const QString netscape = SamplePath("netscape/firefox_nested.htm");
    TImportOptions options;
    options.GenKey = true;
    options.GenerateKeywords = [](const QByteArray &title) { return title.left(5).toLower(); };
    QList<QByteArray> start;
    QString before;
    QString after;
    {
        auto catalog = Make("Same");
        const int32_t folder = catalog->AddGroup("Kept", 0);
        for (int i = 0; i < 20; ++i)
            catalog->AddUrl("Old " + QByteArray::number(i), "http://old.example/", "", "old", i % 2 ? folder : 0);
        before = CatalogOutline(*catalog);
    }
    start = Files(false);
    {
        auto catalog = Make("Same");
        ASSERT_EQ(ImportNetscapeBookmarks(netscape, *catalog, options).Count, 21);
        after = CatalogOutline(*catalog);
    }
    int points = 0;
    int whole = 0;
    for (int crashAt = 1;; ++crashAt) {
        PutFiles(start);
        bool crashed = false;
        {
            auto catalog = Make("Same");
            TFaultPlan plan(crashAt, true);
            ImportNetscapeBookmarks(netscape, *catalog, options);
            crashed = WriteCrashHappened();
        }
        if (!crashed)
            break;
        ++points;
        SCOPED_TRACE("crash at write " + std::to_string(crashAt));
        auto catalog = Make("Same");
        ASSERT_FALSE(catalog->IsReadOnly());
        ExpectSound(*catalog);
        const QString outline = CatalogOutline(*catalog);
        EXPECT_TRUE(outline == before || outline == after) << outline.toStdString();
        whole += outline == after;
        if (HasFailure())
            return;
    }
    EXPECT_GT(points, 10);
    EXPECT_GT(whole, 0);
}

// A full disk at any write of an import, the final index save included:
// the import fails with the system's reason and the files stay as they
// were.
TEST_F(CatalogImportTest, AFailedWriteAnywhereFailsTheImportAndChangesNothing)
{
    const QString netscape = SamplePath("netscape/firefox_nested.htm");
    Make("Same")->AddUrl("Old", "http://old.example/", "", "old", 0);
    const QList<QByteArray> start = Files(false);
    int writes = 0;
    {
        auto catalog = Make("Same");
        TFaultPlan plan(1 << 30, false);
        ASSERT_EQ(ImportNetscapeBookmarks(netscape, *catalog, {}).Count, 21);
        writes = WriteFaultCount();
    }
    ASSERT_GT(writes, 5);
    const QString reason = QString::fromLocal8Bit(std::strerror(ENOSPC));
    // The last write of a batch is the index file that commits it.
    for (int failAt = writes; failAt >= 1; --failAt) {
        PutFiles(start);
        Env.Errors.clear();
        SCOPED_TRACE("write " + std::to_string(failAt) + " fails");
        TImportResult result;
        {
            auto catalog = Make("Same");
            TFaultPlan plan(failAt, false);
            result = ImportNetscapeBookmarks(netscape, *catalog, {});
        }
        if (!result.Failed) {
            EXPECT_EQ(result.Count, 21);
            continue; // a block freed after the commit could not be reused
        }
        EXPECT_EQ(result.Count, 0);
        EXPECT_TRUE(result.Error.contains(reason)) << result.Error.toStdString();
        EXPECT_EQ(Files(false), start);
        if (HasFailure())
            return;
    }
}

TEST_F(CatalogImportTest, ReadOnlyCatalogFailsTheImport)
{
    Make("Locked");
    TCatalog catalog("Locked", false);
    ASSERT_TRUE(catalog.OpenReadOnly());
    const TImportResult result = ImportNetscapeBookmarks(SamplePath("netscape/netscape_basic.htm"), catalog, {});
    EXPECT_TRUE(result.Failed);
    EXPECT_EQ(result.Count, 0);
    EXPECT_EQ(catalog.ChildCount(0), 0);
}

// A cancelled import into a catalog that holds entries already, at the
// first, a middle and the last progress call of each importer: the files
// stay byte for byte as they were, nothing is shown, and the catalog takes
// the same import whole afterwards.
TEST_F(CatalogImportTest, ACancelledImportLeavesTheCatalogAsItWas)
{
    const QString netscape = SamplePath("netscape/firefox_nested.htm");
    const QString opera = SamplePath("opera/opera-1150.adr");
    QTemporaryDir dir;
    const QString folder = dir.path() + "/Favorites";
    for (int i = 0; i < 5; ++i)
        TestSupport::WriteFile(folder + QStringLiteral("/Folder %1/Link.url").arg(i), "[InternetShortcut]\nURL=http://a/\n");
    using TRun = std::function<TImportResult(TCatalog &, const TImportProgressFn &)>;
    const std::pair<const char *, TRun> runs[] = {
        {"Netscape",
         [&](TCatalog &c, const TImportProgressFn &p) { return ImportNetscapeBookmarks(netscape, c, {}, p); }},
        {"Opera", [&](TCatalog &c, const TImportProgressFn &p) { return ImportOperaBookmarks(opera, c, p); }},
        {"folder", [&](TCatalog &c, const TImportProgressFn &p) { return ImportFavorites(folder, c, {}, p); }},
    };
    Make("Same")->AddUrl("Old", "http://old.example/", "", "old", 0);
    const QList<QByteArray> start = Files(false);
    for (const auto &[name, run] : runs) {
        int calls = 0;
        int whole = 0;
        {
            PutFiles(start);
            auto catalog = Make("Same");
            whole = run(*catalog, [&calls](const TImportProgress &) { return ++calls > 0; }).Count;
        }
        ASSERT_GT(whole, 0) << name;
        for (const int cancelAt : {1, calls / 2, calls}) {
            SCOPED_TRACE(std::string(name) + ", cancelled at call " + std::to_string(cancelAt));
            PutFiles(start);
            Env.Errors.clear();
            int call = 0;
            {
                auto catalog = Make("Same");
                const TImportResult result =
                    run(*catalog, [&call, cancelAt](const TImportProgress &) { return ++call < cancelAt; });
                EXPECT_TRUE(result.Cancelled);
                EXPECT_FALSE(result.Failed);
                EXPECT_EQ(result.Count, 0);
                EXPECT_TRUE(result.Error.isEmpty());
                EXPECT_EQ(catalog->ChildCount(0), 1);
                EXPECT_FALSE(catalog->InUpdate());
            }
            EXPECT_EQ(call, cancelAt);
            EXPECT_TRUE(Env.Errors.isEmpty());
            EXPECT_EQ(Files(false), start);
            auto catalog = Make("Same");
            EXPECT_EQ(run(*catalog, {}).Count, whole);
        }
    }
}
