// Creating, renaming, sharing and deleting a catalog killed at every write
// (every later write dropped, as after a kill), then what the next start
// does: the old catalog or the new one is there, listed and whole, and no
// record file lost a byte.
#include "CatalogStoreSupport.h"

#include "CatalogFileSteps.h"

#include <QDirIterator>
#include <functional>
#include <sys/stat.h>

namespace {

using TFiles = QMap<QString, QByteArray>;

// Every file of a folder by name, hidden ones too.
TFiles FilesOf(const QString &folder)
{
    TFiles files;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        files.insert(name, ReadWholeFile(folder + name));
    return files;
}

void PutFolderFiles(const QString &folder, const TFiles &files)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        WriteWholeFile(folder + it.key(), it.value());
}

// The catalogs a folder lists: its record files.
QStringList Listed(const QString &folder)
{
    QStringList names;
    for (const QString &file : QDir(folder).entryList({QStringLiteral("*.vmc")}, QDir::Files))
        if (!file.startsWith(QLatin1Char('.')))
            names << file.chopped(4);
    return names;
}

class CatalogFileCrashTest : public CatalogStoreTest
{
protected:
    // What a catalog holds, read through the catalog.
    struct TContent
    {
        QByteArray RootName;
        QList<QByteArray> Children;
        QByteArray Keywords;
        bool operator==(const TContent &other) const
        {
            return RootName == other.RootName && Children == other.Children && Keywords == other.Keywords;
        }
    };

    // Opens the catalog for writing as a user would; fails the test when it
    // is not whole (read-only, a message, a record file that lost bytes).
    TContent OpenWhole(const QString &name, bool shared, qint64 recordSizeAtLeast)
    {
        TContent content;
        Env.Infos.clear();
        Env.Errors.clear();
        const QString record = TCatalog::FolderOf(shared) + name + ".vmc";
        TCatalog catalog(name, shared);
        EXPECT_TRUE(catalog.Open()) << name.toStdString();
        EXPECT_FALSE(catalog.IsReadOnly()) << Env.Infos.join('\n').toStdString();
        EXPECT_TRUE(Env.Infos.isEmpty()) << Env.Infos.join('\n').toStdString();
        EXPECT_GE(QFileInfo(record).size(), recordSizeAtLeast) << "the record file lost bytes";
        content.RootName = catalog.RootGroup.Name;
        for (int i = 0; i < catalog.ChildCount(0); ++i) {
            TUrl url;
            EXPECT_TRUE(catalog.ReadUrl(catalog.GetChild(0, i), url));
            QByteArray keywords;
            catalog.GetKeywordText(url.KeywordIds, keywords);
            content.Children << url.Name + " " + keywords;
        }
        content.Keywords = ReadWholeFile(TCatalog::FolderOf(shared) + name + ".vmk");
        return content;
    }

    // Nothing but whole catalogs: every index and keyword file has its
    // record file, and no marker or temporary file is left.
    static void ExpectOnlyCatalogs(const QString &folder)
    {
        for (const QString &file : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            EXPECT_FALSE(file.startsWith(QLatin1Char('.'))) << "left behind: " << file.toStdString();
            if (file.endsWith(".vmx") || file.endsWith(".vmk")) {
                EXPECT_TRUE(QFile::exists(folder + file.chopped(4) + ".vmc")) << "stray: " << file.toStdString();
            }
        }
    }

    // Runs the operation with every write from `target` on dropped, then the
    // start-up recovery. True when the operation ran to its end.
    bool CrashAt(int target, const std::function<void()> &operation)
    {
        {
            TFaultPlan plan(target, true);
            operation();
            if (!WriteCrashHappened())
                return true;
        }
        RecoverCatalogFiles({Env.Private, Env.Shared});
        return false;
    }

    void MakeFilledCatalog(const QString &name, bool shared = false)
    {
        TCatalog catalog(name, shared);
        ASSERT_TRUE(catalog.Open());
        for (int i = 0; i < 40; ++i)
            ASSERT_GE(catalog.AddUrl("Page " + QByteArray::number(i), "http://page" + QByteArray::number(i) + "/",
                                     QByteArray(200, 'd'), "word" + QByteArray::number(i % 7) + ", common", 0),
                      0);
    }
};

} // namespace

TEST_F(CatalogFileCrashTest, ACreateKilledAnywhereLeavesNoCatalogOrTheWholeNewOne)
{
    int points = 0, none = 0, made = 0;
    for (int target = 1;; ++target) {
        SCOPED_TRACE("killed at write " + std::to_string(target));
        PutFolderFiles(Env.Private, {});
        const bool finished = CrashAt(target, [] { TCatalog catalog(QStringLiteral("Fresh"), false); });
        ExpectOnlyCatalogs(Env.Private);
        const QStringList listed = Listed(Env.Private);
        if (listed.isEmpty()) {
            ++none;
            // The name is free again: a new catalog of it can be made.
            EXPECT_TRUE(QDir(Env.Private).entryList(QDir::Files | QDir::Hidden).isEmpty());
            EXPECT_EQ(CheckCatalogName("Fresh", {}), QString());
        } else {
            ++made;
            EXPECT_EQ(listed, QStringList{"Fresh"});
            EXPECT_EQ(OpenWhole("Fresh", false, 388).RootName, "Fresh");
        }
        if (finished) {
            EXPECT_EQ(listed, QStringList{"Fresh"});
            break;
        }
        ++points;
        ASSERT_LT(target, 100);
    }
    // A marker, two index saves, the header, the root, the switch.
    RecordProperty("kill_points", points);
    EXPECT_GE(points, 5);
    EXPECT_GT(none, 0);
    EXPECT_GT(made, 0);
}

TEST_F(CatalogFileCrashTest, ARenameOrMoveKilledAnywhereLeavesTheOldOrTheNewCatalogWhole)
{
    QTemporaryDir memory(QStringLiteral("/dev/shm/velmora-XXXXXX"));
    struct stat here {}, there {};
    const bool otherFileSystem = memory.isValid() && ::stat(QFile::encodeName(Dir.path()).constData(), &here) == 0 &&
                                 ::stat(QFile::encodeName(memory.path()).constData(), &there) == 0 &&
                                 here.st_dev != there.st_dev;
    struct TCase
    {
        const char *What;
        bool Move;       // SetShared, else a rename
        bool Across;     // the shared folder on another file system
        bool FromShared; // the catalog starts in the shared folder
    };
    const QList<TCase> cases = {{"rename", false, false, false},      {"share", true, false, false},
                                {"share across", true, true, false},  {"unshare", true, false, true},
                                {"unshare across", true, true, true}, {"rename shared", false, false, true}};
    for (const TCase &c : cases) {
        if (c.Across && !otherFileSystem)
            continue;
        SCOPED_TRACE(c.What);
        Env.Shared = c.Across ? memory.path() + QStringLiteral("/shared/") : Dir.path() + QStringLiteral("/shared/");
        PutFolderFiles(Env.Private, {});
        PutFolderFiles(Env.Shared, {});
        MakeFilledCatalog("Old", c.FromShared);
        const QString from = c.FromShared ? Env.Shared : Env.Private;
        const QString other = c.FromShared ? Env.Private : Env.Shared;
        const TFiles before = FilesOf(from);
        const qint64 recordSize = before.value("Old.vmc").size();
        const TContent content = OpenWhole("Old", c.FromShared, recordSize);
        const QString newName = c.Move ? QStringLiteral("Old") : QStringLiteral("New");
        const bool endsShared = c.Move ? !c.FromShared : c.FromShared;
        int points = 0, oldOnes = 0, newOnes = 0;
        for (int target = 1;; ++target) {
            SCOPED_TRACE("killed at write " + std::to_string(target));
            PutFolderFiles(from, before);
            PutFolderFiles(other, {});
            const bool finished = CrashAt(target, [&] {
                TCatalog catalog(QStringLiteral("Old"), c.FromShared);
                ASSERT_TRUE(catalog.Open());
                if (c.Move)
                    catalog.SetShared(newName, endsShared);
                else
                    catalog.RenameCatalog(newName);
            });
            ExpectOnlyCatalogs(Env.Private);
            ExpectOnlyCatalogs(Env.Shared);
            const QStringList fromOnes = Listed(from);
            const QStringList otherOnes = Listed(other);
            const bool isOld = fromOnes == QStringList{"Old"} && otherOnes.isEmpty();
            const bool isNew = c.Move ? fromOnes.isEmpty() && otherOnes == QStringList{"Old"}
                                      : fromOnes == QStringList{"New"} && otherOnes.isEmpty();
            ASSERT_TRUE(isOld || isNew) << fromOnes.join(' ').toStdString() << " | "
                                        << otherOnes.join(' ').toStdString();
            (isOld ? oldOnes : newOnes) += 1;
            if (isOld && c.Move) {
                EXPECT_EQ(FilesOf(from), before);
            } else if (isOld) {
                // A rename taken back may leave its uncommitted root record
                // behind in the record file, where no index names it.
                TFiles now = FilesOf(from), was = before;
                now.remove("Old.vmc");
                was.remove("Old.vmc");
                EXPECT_EQ(now, was);
            }
            // The root folder has the name the catalog is listed under: a
            // rename takes it in the same operation, a share keeps it.
            TContent expected = content;
            if (isNew && !c.Move)
                expected.RootName = "New";
            EXPECT_EQ(OpenWhole(isOld ? QStringLiteral("Old") : newName, isOld ? c.FromShared : endsShared, recordSize),
                      expected);
            if (finished) {
                EXPECT_TRUE(isNew);
                break;
            }
            ++points;
            ASSERT_LT(target, 100);
        }
        RecordProperty(std::string("kill_points_") + c.What, points);
        EXPECT_GE(points, 5);
        EXPECT_GT(oldOnes, 0);
        EXPECT_GT(newOnes, 1);
    }
}

TEST_F(CatalogFileCrashTest, ADeleteKilledAnywhereLeavesTheWholeCatalogOrNothing)
{
    MakeFilledCatalog("Gone");
    MakeFilledCatalog("Kept");
    const TFiles before = FilesOf(Env.Private);
    const qint64 recordSize = before.value("Gone.vmc").size();
    int points = 0;
    for (int target = 1;; ++target) {
        SCOPED_TRACE("killed at write " + std::to_string(target));
        PutFolderFiles(Env.Private, before);
        const bool finished = CrashAt(target, [&] { DeleteCatalogFiles(Vmc("Gone")); });
        ExpectOnlyCatalogs(Env.Private);
        const QStringList listed = Listed(Env.Private);
        if (listed.contains("Gone")) {
            EXPECT_EQ(ReadWholeFile(Vmc("Gone")), before.value("Gone.vmc"));
            EXPECT_EQ(OpenWhole("Gone", false, recordSize).Children.size(), 40);
        } else {
            EXPECT_TRUE(QDir(Env.Private).entryList({"Gone.*"}, QDir::Files | QDir::Hidden).isEmpty());
        }
        EXPECT_TRUE(listed.contains("Kept"));
        for (const char *extension : {".vmc", ".vmx", ".vmk"})
            EXPECT_EQ(ReadWholeFile(Env.Private + "Kept" + extension), before.value(QStringLiteral("Kept") + extension));
        if (finished) {
            EXPECT_FALSE(listed.contains("Gone"));
            break;
        }
        ++points;
        ASSERT_LT(target, 100);
    }
    RecordProperty("kill_points", points);
    EXPECT_GE(points, 4);
}

// A record file whose index went missing (an older version's rename killed
// half-way: the record file moved, its index not) is listed, but opening it
// writes nothing: before, the open read the missing index as empty and cut
// the record file down to its header.
TEST_F(CatalogFileCrashTest, ARecordFileWithoutItsOwnIndexIsNeverCut)
{
    MakeFilledCatalog("Old");
    const QByteArray record = ReadWholeFile(Vmc("Old"));
    const QByteArray index = ReadWholeFile(Vmx("Old"));
    ASSERT_GT(record.size(), 10000);
    ASSERT_TRUE(QFile::rename(Vmc("Old"), Vmc("New")));

    // No index: refused, naming the file.
    {
        TCatalog catalog(QStringLiteral("New"), false);
        EXPECT_FALSE(catalog.Open());
        ASSERT_EQ(Env.Infos.size(), 1);
        EXPECT_TRUE(Env.Infos.front().contains(Vmx("New"))) << Env.Infos.front().toStdString();
    }
    EXPECT_EQ(ReadWholeFile(Vmc("New")), record);

    // An index that is not its own: an empty one, one naming a block past
    // the root, one with offsets of another catalog. Read-only, with a word
    // why, and not a byte changes.
    MakeFilledCatalog("Other");
    const QList<QPair<const char *, QByteArray>> planted = {
        {"empty index", QByteArray()},
        {"root only", LE32(1) + LE32(260)},
        {"one offset into the middle", LE32(2) + LE32(260) + LE32(1000)},
        {"another catalog's index", ReadWholeFile(Vmx("Other")).left(12)},
    };
    for (const auto &[what, bytes] : planted) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(WriteWholeFile(Vmx("New"), bytes));
        Env.Infos.clear();
        {
            TCatalog catalog(QStringLiteral("New"), false);
            if (catalog.Open()) {
                EXPECT_TRUE(catalog.IsReadOnly());
                ASSERT_EQ(Env.Infos.size(), 1);
                EXPECT_TRUE(Env.Infos.front().contains(Vmx("New"))) << Env.Infos.front().toStdString();
                EXPECT_LT(catalog.AddGroup("refused", 0), 0);
            }
        }
        EXPECT_EQ(ReadWholeFile(Vmc("New")), record);
        EXPECT_EQ(ReadWholeFile(Vmx("New")), bytes);
    }

    // With its own index back, it opens for writing and keeps everything.
    ASSERT_TRUE(WriteWholeFile(Vmx("New"), index));
    Env.Infos.clear();
    EXPECT_EQ(OpenWhole("New", false, record.size()).Children.size(), 40);
}

TEST_F(CatalogFileCrashTest, ARecordFileThatIsNoCatalogIsOpenedReadOnlyAndKeepsItsBytes)
{
    MakeFilledCatalog("Text");
    QByteArray record = ReadWholeFile(Vmc("Text"));
    for (const int at : {0, 4}) {
        SCOPED_TRACE(at == 0 ? "magic" : "version");
        QByteArray damaged = record;
        SetLE32At(damaged, at, 12345);
        ASSERT_TRUE(WriteWholeFile(Vmc("Text"), damaged + QByteArray(5000, 'x')));
        Env.Infos.clear();
        {
            TCatalog catalog(QStringLiteral("Text"), false);
            ASSERT_TRUE(catalog.Open());
            EXPECT_TRUE(catalog.IsReadOnly());
            ASSERT_EQ(Env.Infos.size(), 1);
            EXPECT_TRUE(Env.Infos.front().contains(Vmc("Text")));
        }
        EXPECT_EQ(ReadWholeFile(Vmc("Text")), damaged + QByteArray(5000, 'x'));
    }
}
