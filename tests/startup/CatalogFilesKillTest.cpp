// A kill -9 of the real program at each file operation of creating,
// renaming, sharing and deleting a catalog, then a start of the program:
// the old catalog or the new one is listed and whole, and nothing else is
// left.
#include "KillSupport.h"

#include <algorithm>
#include <functional>

namespace {

class CatalogFilesKillTest : public KillFixture
{
protected:
    QString SharedFolder() const { return Path("shared/Velmora Shared/"); }

    // The files of both catalog folders, "p/" and "s/" before their names.
    TFiles Snapshot() const
    {
        TFiles files;
        for (const auto &[prefix, folder] : {std::pair{"p/", OldFolder()}, std::pair{"s/", SharedFolder()}}) {
            const TFiles below = FilesBelow(folder);
            for (auto it = below.cbegin(); it != below.cend(); ++it)
                files.insert(QLatin1String(prefix) + it.key(), it.value());
        }
        return files;
    }

    void Restore(const TFiles &files) const
    {
        for (const auto &[prefix, folder] : {std::pair{"p/", OldFolder()}, std::pair{"s/", SharedFolder()}}) {
            TFiles own;
            for (auto it = files.cbegin(); it != files.cend(); ++it)
                if (it.key().startsWith(QLatin1String(prefix)))
                    own.insert(it.key().mid(2), it.value());
            PutFiles(folder, own);
        }
    }

    // No marker, no temporary file, no index or keyword file without its
    // record file.
    static void ExpectOnlyCatalogs(const TFiles &files)
    {
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            EXPECT_FALSE(it.key().mid(2).startsWith(QLatin1Char('.'))) << "left behind: " << it.key().toStdString();
            if (it.key().endsWith(".vmx") || it.key().endsWith(".vmk")) {
                EXPECT_TRUE(files.contains(it.key().chopped(4) + ".vmc")) << "stray: " << it.key().toStdString();
            }
        }
    }

    // `files` with the catalog's files renamed (or removed, to empty).
    static TFiles Moved(TFiles files, const QString &from, const QString &to)
    {
        for (const char *extension : {".vmc", ".vmx", ".vmk"}) {
            const QByteArray bytes = files.take(from + extension);
            if (!to.isEmpty())
                files.insert(to + extension, bytes);
        }
        return files;
    }

    // Kills the command at each file operation and starts the program after
    // each: the folders must hold `before` or what isAfter accepts, and the
    // program list the record files. Returns the operations.
    int KillAtEveryOperation(const QStringList &command, const TFiles &before,
                             const std::function<bool(const TFiles &)> &isAfter,
                             const std::function<bool(const TFiles &)> &isBefore = nullptr)
    {
        int old = 0;
        for (int operation = 1;; ++operation) {
            SCOPED_TRACE("killed before file operation " + std::to_string(operation));
            Restore(before);
            const bool ranToTheEnd = Probe(command, Killing(Dir.path(), operation));
            QByteArray listed;
            EXPECT_TRUE(Probe({QStringLiteral("list")}, Env, &listed)); // the start and its recovery
            const TFiles now = Snapshot();
            ExpectOnlyCatalogs(now);
            const bool isOld = isBefore ? isBefore(now) : now == before;
            EXPECT_TRUE(isOld || isAfter(now)) << QStringList(now.keys()).join(' ').toStdString();
            old += isOld ? 1 : 0;
            QStringList names;
            for (const QString &file : now.keys())
                if (file.endsWith(".vmc"))
                    names << file.mid(2).chopped(4);
            std::sort(names.begin(), names.end());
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

TEST_F(CatalogFilesKillTest, KilledAtEveryFileOperationOfCreateRenameShareAndDelete)
{
    ASSERT_TRUE(Probe({QStringLiteral("make")}, Env));
    const TFiles made = Snapshot();
    ASSERT_EQ(made.size(), 8) << QStringList(made.keys()).join(' ').toStdString();

    // Create: nothing of "Delta", or Delta whole (record file and index).
    int operations = KillAtEveryOperation({QStringLiteral("create"), QStringLiteral("Delta")}, made, [&](const TFiles &now) {
        return Moved(now, "p/Delta", QString()) == made && now.value("p/Delta.vmc").size() == 388 &&
               now.value("p/Delta.vmx").size() == 8;
    });
    RecordProperty("kill_points_create", operations);
    EXPECT_GE(operations, 3); // the marker, the index, the record file's rename

    // Rename Gamma (40 entries, a keyword file) to Omega: its root folder
    // takes the new name in the same operation, so the record file is Omega's
    // (the new root in it, its index the one that names it), or Gamma's as it
    // was but for a root record no index names. Then share it: the same bytes
    // in the shared folder.
    const auto sameBut = [](TFiles now, TFiles then, const QStringList &changed) {
        for (const QString &file : changed) {
            if (!now.contains(file) || !then.contains(file))
                return false;
            now.remove(file);
            then.remove(file);
        }
        return now == then;
    };
    const TFiles renamed = Moved(made, "p/Gamma", "p/Omega");
    operations = KillAtEveryOperation(
        {QStringLiteral("rename"), QStringLiteral("Gamma"), QStringLiteral("Omega")}, made,
        [&](const TFiles &now) {
            return sameBut(now, renamed, {"p/Omega.vmc", "p/Omega.vmx"}) && now.value("p/Omega.vmc").contains("Omega");
        },
        [&](const TFiles &now) {
            return sameBut(now, made, {"p/Gamma.vmc"}) &&
                   now.value("p/Gamma.vmc").size() >= made.value("p/Gamma.vmc").size();
        });
    RecordProperty("kill_points_rename", operations);
    EXPECT_GE(operations, 7); // two markers, two links, the rename, two removals, the markers
    operations = KillAtEveryOperation({QStringLiteral("share"), QStringLiteral("Gamma")}, made,
                                      [&](const TFiles &now) { return now == Moved(made, "p/Gamma", "s/Gamma"); });
    RecordProperty("kill_points_share", operations);
    EXPECT_GE(operations, 7);

    // Delete Gamma: all of it or none.
    operations = KillAtEveryOperation({QStringLiteral("delete"), QStringLiteral("Gamma")}, made,
                                      [&](const TFiles &now) { return now == Moved(made, "p/Gamma", QString()); });
    RecordProperty("kill_points_delete", operations);
    EXPECT_GE(operations, 4); // the marker, the record file, index and keywords
}
