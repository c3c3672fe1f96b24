// Catalog file sets on disk: renaming and sharing an open catalog, deleting,
// counting and moving the files of catalogs between folders.
#include "CatalogStoreSupport.h"

#include <QFileInfo>
#include <sys/stat.h>

namespace {

class CatalogFilesTest : public CatalogStoreTest
{
protected:
    static QStringList FilesIn(const QString &folder)
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    static QByteArray FirstChildName(TCatalog &catalog)
    {
        TBaseRec rec;
        return catalog.ReadBaseRec(catalog.GetChild(0, 0), rec) ? rec.Name : QByteArray();
    }

    static QList<QByteArray> Contents(const QString &folder)
    {
        QList<QByteArray> contents;
        for (const QString &file : FilesIn(folder))
            contents.append(ReadWholeFile(folder + file));
        return contents;
    }
};

TEST_F(CatalogFilesTest, RenamedCatalogIsOpenUnderItsNewName)
{
    auto catalog = Make("Old");
    ASSERT_GT(catalog->AddUrl("Page", "http://page/", "", "news", 0), 0);
    ASSERT_TRUE(catalog->RenameCatalog("New"));
    EXPECT_EQ(FilesIn(Env.Private), (QStringList{"New.vmc", "New.vmk", "New.vmx"}));
    EXPECT_EQ(catalog->FileName, Env.Private + "New.vmc");
    EXPECT_EQ(catalog->Name, "New");

    // Reads and writes go on in the renamed files, under the writer's lock.
    EXPECT_EQ(FirstChildName(*catalog), "Page");
    const int32_t added = catalog->AddUrl("More", "http://more/", "", "sport", 0);
    ASSERT_GT(added, 0);
    EXPECT_EQ(ReadWholeFile(Env.Private + "New.vmk"), "news\r\nsport\r\n");
    TCatalog second(QStringLiteral("New"), false);
    ASSERT_TRUE(second.Open());
    EXPECT_TRUE(second.IsReadOnly());
    EXPECT_EQ(second.ChildCount(0), 2);
    EXPECT_TRUE(Env.Errors.isEmpty()) << Env.Errors.join('\n').toStdString();
}

TEST_F(CatalogFilesTest, RenamingWithoutKeywordFileLeavesNone)
{
    auto catalog = Make("Old");
    ASSERT_GT(catalog->AddGroup("Folder", 0), 0);
    ASSERT_FALSE(QFile::exists(Env.Private + "Old.vmk"));
    ASSERT_TRUE(catalog->RenameCatalog("New"));
    EXPECT_EQ(FilesIn(Env.Private), (QStringList{"New.vmc", "New.vmx"}));
    EXPECT_EQ(FirstChildName(*catalog), "Folder");
}

TEST_F(CatalogFilesTest, RenameNeverOverwritesAndKeepsTheOldNameOnFailure)
{
    auto catalog = Make("Old");
    ASSERT_GT(catalog->AddUrl("Page", "http://page/", "", "news", 0), 0);
    // A stray keyword file of the new name is enough to refuse.
    ASSERT_TRUE(WriteWholeFile(Env.Private + "New.vmk", "stray\r\n"));
    const QList<QByteArray> before = Contents(Env.Private);
    Env.Errors.clear();
    EXPECT_FALSE(catalog->RenameCatalog("New"));
    EXPECT_EQ(Env.Errors.size(), 1);
    EXPECT_EQ(FilesIn(Env.Private), (QStringList{"New.vmk", "Old.vmc", "Old.vmk", "Old.vmx"}));
    EXPECT_EQ(Contents(Env.Private), before);
    EXPECT_EQ(catalog->Name, "Old");
    EXPECT_GT(catalog->AddGroup("Still writable", 0), 0);
}

// Sharing moves the files across file systems when the folders lie on
// different ones. A keyword file too large for the space left there cannot
// be moved; the record and index files already moved go back.
TEST_F(CatalogFilesTest, FailedMoveOfOneFileBringsTheOthersBack)
{
    QTemporaryDir memory(QStringLiteral("/dev/shm/velmora-XXXXXX"));
    struct stat here, there;
    if (!memory.isValid() || ::stat(QFile::encodeName(Dir.path()).constData(), &here) != 0 ||
        ::stat(QFile::encodeName(memory.path()).constData(), &there) != 0 || here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    Env.Shared = memory.path() + QStringLiteral("/");

    auto catalog = Make("Team");
    ASSERT_GT(catalog->AddGroup("Folder", 0), 0);
    QByteArray words;
    for (int i = 0; i < 20000; ++i)
        words += "keyword" + QByteArray::number(i) + "\r\n";
    ASSERT_TRUE(WriteWholeFile(Env.Private + "Team.vmk", words));
    const QList<QByteArray> before = Contents(Env.Private);
    Env.Errors.clear();
    {
        TFileSizeLimit limit(64 * 1024);
        EXPECT_FALSE(catalog->SetShared("Team", true));
    }
    EXPECT_EQ(Env.Errors.size(), 1);
    EXPECT_FALSE(catalog->Shared);
    EXPECT_EQ(FilesIn(Env.Private), (QStringList{"Team.vmc", "Team.vmk", "Team.vmx"}));
    EXPECT_EQ(Contents(Env.Private), before);
    EXPECT_EQ(FilesIn(Env.Shared), QStringList());
    EXPECT_EQ(catalog->FileName, Env.Private + "Team.vmc");
    EXPECT_EQ(FirstChildName(*catalog), "Folder");
    EXPECT_GT(catalog->AddGroup("Still writable", 0), 0);

    // With room enough the move across file systems succeeds.
    ASSERT_TRUE(catalog->SetShared("Team", true));
    EXPECT_EQ(FilesIn(Env.Shared), (QStringList{"Team.vmc", "Team.vmk", "Team.vmx"}));
    EXPECT_EQ(FilesIn(Env.Private), QStringList());
    EXPECT_EQ(catalog->ChildCount(0), 2);
    EXPECT_GT(catalog->AddGroup("Writable there", 0), 0);
    TCatalog second(QStringLiteral("Team"), true);
    ASSERT_TRUE(second.Open());
    EXPECT_TRUE(second.IsReadOnly());
}

TEST_F(CatalogFilesTest, SharingMovesTheFilesBetweenFolders)
{
    auto catalog = Make("Team");
    ASSERT_GT(catalog->AddUrl("Page", "http://page/", "", "news", 0), 0);

    // The flag it already has touches no file.
    const QList<QByteArray> before = Contents(Env.Private);
    const QDateTime modified = QFileInfo(Vmc("Team")).lastModified();
    EXPECT_TRUE(catalog->SetShared("Team", false));
    EXPECT_EQ(Contents(Env.Private), before);
    EXPECT_EQ(QFileInfo(Vmc("Team")).lastModified(), modified);
    EXPECT_TRUE(FilesIn(Env.Shared).isEmpty());

    ASSERT_TRUE(catalog->SetShared("Team", true));
    EXPECT_TRUE(catalog->Shared);
    EXPECT_TRUE(FilesIn(Env.Private).isEmpty());
    EXPECT_EQ(FilesIn(Env.Shared), (QStringList{"Team.vmc", "Team.vmk", "Team.vmx"}));
    EXPECT_EQ(catalog->FileName, Env.Shared + "Team.vmc");
    EXPECT_EQ(FirstChildName(*catalog), "Page");
    ASSERT_GT(catalog->AddUrl("More", "http://more/", "", "sport", 0), 0);
    EXPECT_EQ(ReadWholeFile(Env.Shared + "Team.vmk"), "news\r\nsport\r\n");

    // Back, with a clash in the private folder: nothing moves.
    ASSERT_TRUE(WriteWholeFile(Env.Private + "Team.vmx", "x"));
    Env.Errors.clear();
    EXPECT_FALSE(catalog->SetShared("Team", false));
    EXPECT_EQ(Env.Errors.size(), 1);
    EXPECT_TRUE(catalog->Shared);
    EXPECT_EQ(FilesIn(Env.Shared), (QStringList{"Team.vmc", "Team.vmk", "Team.vmx"}));
    EXPECT_EQ(ReadWholeFile(Env.Private + "Team.vmx"), "x");
    EXPECT_EQ(catalog->ChildCount(0), 2);
}

TEST_F(CatalogFilesTest, DeletingRemovesTheFileSet)
{
    {
        auto full = Make("Full");
        ASSERT_GT(full->AddUrl("Page", "http://page/", "", "news", 0), 0);
        auto bare = Make("Bare");
    }
    ASSERT_TRUE(WriteWholeFile(Env.Private + "Full.txt", "other"));
    DeleteCatalogFiles("Full", false);
    DeleteCatalogFiles("Bare", false);
    DeleteCatalogFiles("Missing", false);
    DeleteCatalogFiles("Full", true); // nothing of that name in the shared folder
    EXPECT_EQ(FilesIn(Env.Private), (QStringList{"Full.txt"}));
}

// After a folder move the user declined, an open catalog stays in the old
// folder while the setting names the new one, where a catalog of the same
// name may live. Renaming and deleting act on the files it really uses.
TEST_F(CatalogFilesTest, RenameAndDeleteActOnTheFilesTheCatalogUses)
{
    const QString oldFolder = Env.Private;
    auto catalog = Make("Work");
    ASSERT_GT(catalog->AddUrl("Page", "http://page/", "", "news", 0), 0);
    Env.Private = Dir.path() + "/elsewhere/";
    ASSERT_TRUE(QDir().mkpath(Env.Private));
    {
        auto twin = Make("Work");
        ASSERT_GT(twin->AddGroup("Twin", 0), 0);
    }
    const QList<QByteArray> twin = Contents(Env.Private);

    ASSERT_TRUE(catalog->RenameCatalog("Job"));
    EXPECT_EQ(catalog->FileName, oldFolder + "Job.vmc");
    EXPECT_EQ(FilesIn(oldFolder), (QStringList{"Job.vmc", "Job.vmk", "Job.vmx"}));
    EXPECT_EQ(Contents(Env.Private), twin);

    const QString recordFile = catalog->FileName;
    catalog.reset();
    DeleteCatalogFiles(recordFile);
    EXPECT_TRUE(FilesIn(oldFolder).isEmpty());
    EXPECT_EQ(Contents(Env.Private), twin);
}

// Index and keyword files go only with their record file, which goes last.
TEST_F(CatalogFilesTest, DeletingLeavesFilesWhoseRecordFileIsNotThere)
{
    ASSERT_TRUE(WriteWholeFile(Env.Private + "Split.vmx", "index"));
    ASSERT_TRUE(WriteWholeFile(Env.Private + "Split.vmk", "words"));
    DeleteCatalogFiles(Env.Private + "Split.vmc");
    DeleteCatalogFiles("Split", false);
    DeleteCatalogFiles(Env.Private + "Split.vmx"); // not a record file
    EXPECT_EQ(FilesIn(Env.Private), (QStringList{"Split.vmk", "Split.vmx"}));
}

TEST_F(CatalogFilesTest, CountingFindsRecordFilesOnly)
{
    for (const char *name : {"a.vmc", "b.vmc", "b.vmx", "c.vmx", "d.VMC", "e.vmc.bak", "notes.txt"})
        ASSERT_TRUE(WriteWholeFile(Env.Private + name, "x"));
    EXPECT_EQ(CountCatalogs(Env.Private), 2);
    EXPECT_EQ(CountCatalogs(Env.Private.chopped(1)), 2); // without the trailing slash
    EXPECT_EQ(CountCatalogs(Env.Shared), 0);
    EXPECT_EQ(CountCatalogs(Dir.path() + "/missing/"), 0);
}

} // namespace
