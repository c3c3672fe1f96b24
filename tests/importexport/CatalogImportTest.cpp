// Imports into real catalogs: one batch gives the same files, byte for
// byte, as adding every entry alone, and a catalog that refuses writes
// fails the import.
#include "CatalogStoreSupport.h"
#include "ImportTestSupport.h"

#include <gtest/gtest.h>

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
};

} // namespace

TEST_F(CatalogImportTest, BatchGivesTheFilesOfAddingOneByOne)
{
    TImportOptions options;
    options.UseTitle = options.GenKey = true;
    options.GenerateKeywords = [](const QByteArray &title) { return title.left(4).toLower(); };
    const QString netscape = SamplePath("netscape/firefox_nested.htm");
    const QString opera = SamplePath("opera/opera-1150.adr");
    {
        auto batched = Make("Same");
        EXPECT_EQ(ImportNetscapeBookmarks(netscape, *batched, options).Count, 18);
        EXPECT_EQ(ImportOperaBookmarks(opera, *batched).Count, 18);
        auto single = std::make_unique<TCatalog>("Same", true);
        ASSERT_TRUE(single->Open());
        TCatalogImportTarget target(*single);
        EXPECT_EQ(TNetscapeImporter(target, options).ImportFile(netscape).Count, 18);
        EXPECT_EQ(TOperaImporter(target).ImportFile(opera).Count, 18);
    }
    const QList<QByteArray> batched = Files(false);
    const QList<QByteArray> single = Files(true);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(single[i].isEmpty()) << i;
        EXPECT_TRUE(batched[i] == single[i]) << i;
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
