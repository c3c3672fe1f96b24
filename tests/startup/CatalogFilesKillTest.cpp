// A kill -9 of the real program at each file operation of creating,
// renaming and deleting a catalog, then a start of the program: the old
// catalog or the new one is listed and whole, and nothing else is left.
#include "KillSupport.h"

#include <functional>

namespace {

class CatalogFilesKillTest : public KillFixture
{
protected:
    // No marker, no temporary file, no index or keyword file without its
    // record file.
    static void ExpectOnlyCatalogs(const TFiles &files)
    {
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            EXPECT_FALSE(it.key().startsWith(QLatin1Char('.'))) << "left behind: " << it.key().toStdString();
            if (it.key().endsWith(".vmx") || it.key().endsWith(".vmk")) {
                EXPECT_TRUE(files.contains(it.key().chopped(4) + ".vmc")) << "stray: " << it.key().toStdString();
            }
        }
    }

    // The files of one catalog in a folder's files.
    static TFiles CatalogFiles(const TFiles &files, const QString &name)
    {
        TFiles own;
        for (const char *extension : {".vmc", ".vmx", ".vmk"})
            if (files.contains(name + extension))
                own.insert(name + extension, files.value(name + extension));
        return own;
    }

    // Kills the command at each file operation and starts the program after
    // each; `before` and `after` are what the folder may hold then (the
    // files of the catalog the command works on). Returns the operations.
    int KillAtEveryOperation(const QStringList &command, const TFiles &before,
                             const std::function<bool(const TFiles &)> &isAfter)
    {
        int old = 0, made = 0;
        for (int operation = 1;; ++operation) {
            SCOPED_TRACE("killed before file operation " + std::to_string(operation));
            PutFiles(OldFolder(), before);
            const bool ranToTheEnd = Probe(command, Killing(OldFolder(), operation));
            QByteArray listed;
            EXPECT_TRUE(Probe({QStringLiteral("list")}, Env, &listed)); // the start and its recovery
            const TFiles now = FilesBelow(OldFolder());
            ExpectOnlyCatalogs(now);
            const bool isOld = now == before;
            EXPECT_TRUE(isOld || isAfter(now)) << QStringList(now.keys()).join(' ').toStdString();
            (isOld ? old : made) += 1;
            QStringList names;
            for (const QString &file : now.keys())
                if (file.endsWith(".vmc"))
                    names << file.chopped(4);
            EXPECT_EQ(listed, names.join('\n').toUtf8() + (names.isEmpty() ? "" : "\n"));
            if (ranToTheEnd) {
                EXPECT_FALSE(isOld);
                EXPECT_GT(old, 1);
                return operation - 1;
            }
            if (HasFailure())
                return operation;
        }
    }
};

} // namespace

TEST_F(CatalogFilesKillTest, KilledAtEveryFileOperationOfCreateRenameAndDelete)
{
    ASSERT_TRUE(Probe({QStringLiteral("make")}, Env));
    const TFiles made = FilesBelow(OldFolder());
    ASSERT_EQ(made.size(), 8) << QStringList(made.keys()).join(' ').toStdString();

    // Create: nothing of "Delta", or Delta whole (record file and index).
    int operations = KillAtEveryOperation({QStringLiteral("create"), QStringLiteral("Delta")}, made, [&](const TFiles &now) {
        TFiles rest = now;
        const TFiles delta = CatalogFiles(now, "Delta");
        for (const QString &file : delta.keys())
            rest.remove(file);
        return rest == made && delta.size() == 2 && delta.value("Delta.vmc").size() == 388 &&
               delta.value("Delta.vmx").size() == 8;
    });
    EXPECT_GE(operations, 3); // the marker, the index, the record file's rename

    // Rename Gamma (40 entries, a keyword file) to Omega: the same bytes
    // under the new name.
    operations = KillAtEveryOperation({QStringLiteral("rename"), QStringLiteral("Gamma"), QStringLiteral("Omega")}, made,
                                      [&](const TFiles &now) {
                                          TFiles expected = made;
                                          for (const char *extension : {".vmc", ".vmx", ".vmk"})
                                              expected.insert(QStringLiteral("Omega") + extension,
                                                              expected.take(QStringLiteral("Gamma") + extension));
                                          return now == expected;
                                      });
    EXPECT_GE(operations, 7); // two markers, two links, the rename, two removals, the markers

    // Delete Gamma: all of it or none.
    operations = KillAtEveryOperation({QStringLiteral("delete"), QStringLiteral("Gamma")}, made, [&](const TFiles &now) {
        TFiles expected = made;
        for (const char *extension : {".vmc", ".vmx", ".vmk"})
            expected.remove(QStringLiteral("Gamma") + extension);
        return now == expected;
    });
    EXPECT_GE(operations, 4); // the marker, the record file, index and keywords
}
