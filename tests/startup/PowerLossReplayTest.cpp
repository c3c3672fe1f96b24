// The power-loss replay on records written by hand: which states it gives
// for each pattern of writes, names and syncs (the model the replay tests of
// the program rely on).
#include "PowerLossReplay.h"
#include "TestSupport.h"

#include <QDirIterator>
#include <QTemporaryDir>

#include <set>

namespace {

// A record as the kill library writes it: the root /r (inode 1) holding the
// file "old" (inode 2, "aaaa") and the folder "sub" (inode 3).
struct TRecord
{
    TRecord()
    {
        // Each Add line fills kind, then a, b, c and d, then name, other and bytes; for the root,
        // a is its inode and name its path.
        Add("root", 1, 0, 0755, 0, "/r");
        Add("snapfile", 1, 2, 0644, 0, "old", "", "aaaa");
        Add("snapdir", 1, 3, 0755, 0, "sub");
    }
    // Appends one entry: the kind, the four numbers, name and other, then the byte count, all
    // tab-separated, then a newline, the raw bytes and another newline. For example, Write(10, 0,
    // "new") appends "write\t10\t0\t0\t0\t\t\t3\nnew\n". It returns *this so that cases can chain
    // their steps.
    TRecord &Add(const char *kind, qint64 a, qint64 b = 0, qint64 c = 0, qint64 d = 0, const QByteArray &name = {},
                 const QByteArray &other = {}, const QByteArray &bytes = {})
    {
        Text += QByteArray(kind) + '\t' + QByteArray::number(a) + '\t' + QByteArray::number(b) + '\t' +
                QByteArray::number(c) + '\t' + QByteArray::number(d) + '\t' + name + '\t' + other + '\t' +
                QByteArray::number(bytes.size()) + '\n' + bytes + '\n';
        return *this;
    }
    // The operations of the record's kinds (inodes as above; new ones from 10).
    TRecord &Create(qint64 folder, qint64 inode, const QByteArray &name) { return Add("create", folder, inode, 0644, 0, name); }
    // The offset goes in b; the bytes carry the written data.
    TRecord &Write(qint64 inode, qint64 offset, const QByteArray &bytes) { return Add("write", inode, offset, 0, 0, {}, {}, bytes); }
    // b tells a folder sync (1) from a file sync (0).
    TRecord &Sync(qint64 inode, bool folder) { return Add("sync", inode, folder ? 1 : 0); }
    // The two folders go in a and b, and the moved inode in d; the old name goes in name and the
    // new one in other.
    TRecord &Rename(qint64 fromFolder, const QByteArray &from, qint64 toFolder, const QByteArray &to, qint64 inode)
    {
        return Add("rename", fromFolder, toFolder, 0, inode, from, to);
    }
    // A swap (RENAME_EXCHANGE): inode ends at `to`, other at `from`.
    TRecord &Exchange(qint64 fromFolder, const QByteArray &from, qint64 toFolder, const QByteArray &to, qint64 inode,
                      qint64 other)
    {
        // c carries the RENAME_EXCHANGE flag, and the second inode travels as decimal text in
        // bytes (for example "2").
        return Add("rename", fromFolder, toFolder, RENAME_EXCHANGE, inode, from, to, QByteArray::number(other));
    }
    QByteArray Text;
};

// One scenario: a label, the record after the constructor's snapshot, and the exact set of states
// the replay must give.
struct TCase
{
    const char *Name;
    TRecord Record;
    std::set<QByteArray> States; // each: "name=bytes" of every file below the root, sorted, ';' after each
};

// The distinct states the replay gives for a record.
std::set<QByteArray> StatesOf(const TRecord &record)
{
    // The record goes into a temporary folder and is replayed with "/r" mapped onto the folder
    // "state". After each state, the callback flattens the tree there into one comparable string.
    QTemporaryDir dir;
    TestSupport::WriteFile(dir.filePath(QStringLiteral("record")), record.Text);
    TPowerLossReplay replay(dir.filePath(QStringLiteral("record")));
    // An error from loading fails the case, but the replay still runs, so the state comparison
    // below also reports.
    EXPECT_TRUE(replay.Error.isEmpty()) << replay.Error.toStdString();
    const QString target = dir.filePath(QStringLiteral("state"));
    std::set<QByteArray> states;
    replay.Replay({{QStringLiteral("/r"), target}}, [&](const TPowerLossState &) {
        QStringList files;
        QDirIterator it(target, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Folders show as "=/". Files are read as Latin-1, so every byte value, including the
            // NULs of a lost or torn write, survives the trip back through toLatin1.
            files << QDir(target).relativeFilePath(path) + QLatin1Char('=') +
                         (it.fileInfo().isDir() ? QStringLiteral("/") : QString::fromLatin1(TestSupport::ReadFile(path)));
        }
        // Sorting makes the text independent of the iteration order. Since '/' sorts before '=',
        // "new/f=x" comes before "new=/", which is the order the expected strings use.
        files.sort();
        // The set keeps each distinct tree once, however many prefixes produce it.
        states.insert(files.join(QLatin1Char(';')).toLatin1());
    });
    return states;
}

} // namespace

TEST(PowerLossReplayTest, StatesFollowTheSyncsOfFilesAndFolders)
{
    // big overwrites the whole 1024-byte file. torn is what a write cut after its first 512 bytes
    // leaves over 1024 'a': new bytes, then old ones.
    const QByteArray big(1024, 'b');
    const QByteArray torn = QByteArray(512, 'b') + QByteArray(512, 'a');
    // Every expected set includes "old=aaaa;sub=/", the constructor's snapshot with none of the
    // case's steps kept.
    const std::vector<TCase> cases = {
        {"a replacing file synced, renamed, its folder synced: the old or the new file",
         TRecord().Create(1, 10, "t").Write(10, 0, "new").Sync(10, false).Rename(1, "t", 1, "old", 10).Sync(1, true),
         {"old=aaaa;sub=/", "old=new;sub=/"}},
        {"the replacing file not synced: its name can come with no bytes",
         TRecord().Create(1, 10, "t").Write(10, 0, "new").Rename(1, "t", 1, "old", 10).Sync(1, true),
         {"old=aaaa;sub=/", "old=;sub=/"}},
        {"a new name whose folder is never synced is lost",
         TRecord().Create(1, 10, "n").Write(10, 0, "new").Sync(10, false),
         {"old=aaaa;sub=/"}},
        {"a rename between folders counts once both are synced",
         TRecord().Rename(1, "old", 3, "moved", 2).Sync(3, true),
         {"old=aaaa;sub=/"}},
        {"a rename between folders, only its source folder synced",
         TRecord().Rename(1, "old", 3, "moved", 2).Sync(1, true),
         {"old=aaaa;sub=/"}},
        {"a rename between folders, both synced",
         TRecord().Rename(1, "old", 3, "moved", 2).Sync(3, true).Sync(1, true),
         {"old=aaaa;sub=/", "sub/moved=aaaa;sub=/"}},
        {"a new folder whose parent is not synced is lost with what it holds",
         TRecord().Add("mkdir", 1, 11, 0755, 0, "new").Create(11, 10, "f").Write(10, 0, "x").Sync(10, false).Sync(11, true),
         {"old=aaaa;sub=/"}},
        {"a new folder whose parent is synced",
         TRecord().Add("mkdir", 1, 11, 0755, 0, "new").Sync(1, true).Create(11, 10, "f").Write(10, 0, "x").Sync(10, false).Sync(11, true),
         {"old=aaaa;sub=/", "new=/;old=aaaa;sub=/", "new/f=x;new=/;old=aaaa;sub=/"}},
        {"an unsynced write over a file: lost, or torn at 512 bytes",
         TRecord().Add("truncate", 2, 1024).Sync(2, false).Write(2, 0, big),
         {"old=aaaa;sub=/", "old=" + QByteArray(4, 'a') + QByteArray(1020, '\0') + ";sub=/",
          "old=" + QByteArray(512, 'b') + QByteArray(512, '\0') + ";sub=/"}},
        {"an unsynced write then its sync",
         TRecord().Write(2, 0, QByteArray(1024, 'a')).Sync(2, false).Write(2, 0, big).Sync(2, false),
         {"old=aaaa;sub=/", "old=" + QByteArray(512, 'a') + ";sub=/", "old=" + QByteArray(1024, 'a') + ";sub=/",
          "old=" + torn + ";sub=/", "old=" + big + ";sub=/"}},
        {"two names of one file in the snapshot stay one file",
         TRecord().Add("snapfile", 3, 2, 0644, 0, "second", "", "aaaa").Write(2, 0, "bb").Sync(2, false),
         {"old=aaaa;sub/second=aaaa;sub=/", "old=bbaa;sub/second=bbaa;sub=/"}},
        {"a save that swaps the new file in: once the folder is synced the old file is at the temporary name",
         TRecord().Create(1, 10, "t").Write(10, 0, "new").Sync(10, false).Exchange(1, "t", 1, "old", 10, 2)
             .Sync(1, true).Add("unlink", 1, 0, 0, 0, "t").Sync(1, true),
         {"old=aaaa;sub=/", "old=new;sub=/;t=aaaa", "old=new;sub=/"}},
        {"a swap between folders counts once both are synced",
         TRecord().Create(3, 10, "s").Sync(3, true).Exchange(3, "s", 1, "old", 10, 2).Sync(1, true).Sync(3, true),
         {"old=aaaa;sub=/", "old=aaaa;sub/s=;sub=/", "old=;sub/s=aaaa;sub=/"}},
        {"an inode number used again by a new file starts empty",
         TRecord().Add("unlink", 1, 0, 0, 0, "old").Create(1, 2, "again").Sync(1, true),
         {"old=aaaa;sub=/", "again=;sub=/"}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const std::set<QByteArray> states = StatesOf(c.Record);
        // The message lists the states actually got, each cut to 80 characters, because some
        // states carry 1024-byte files.
        EXPECT_EQ(states, c.States) << [&] {
            std::string text;
            for (const QByteArray &state : states)
                text += state.toStdString().substr(0, 80) + "\n";
            return text;
        }();
    }
}

// A file the run removed, kept by the recorder under its inode number, comes
// back in the states that still name it with its own identity, as does a
// file still there after the run.
TEST(PowerLossReplayTest, FilesComeBackWithTheInodeTheyHadInTheRun)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("root"));
    const QString keep = dir.filePath(QStringLiteral("keep"));
    QDir().mkpath(root);
    QDir().mkpath(keep);
    TestSupport::WriteFile(root + QStringLiteral("/gone"), "gone");
    TestSupport::WriteFile(root + QStringLiteral("/stays"), "stays");
    // A failed lstat gives -1, which no real inode equals, so a missing file fails the inode
    // checks.
    const auto inodeOf = [](const QString &path) {
        struct stat info {};
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? qint64(info.st_ino) : qint64(-1);
    };
    const qint64 folder = inodeOf(root);
    const qint64 gone = inodeOf(root + QStringLiteral("/gone"));
    const qint64 stays = inodeOf(root + QStringLiteral("/stays"));
    // The run: "gone" removed (kept by the recorder), then its folder synced.
    ASSERT_EQ(::link(QFile::encodeName(root + QStringLiteral("/gone")).constData(),
                     QFile::encodeName(keep + QLatin1Char('/') + QString::number(gone)).constData()),
              0);
    QFile::remove(root + QStringLiteral("/gone"));
    TRecord record;
    // The default "/r" snapshot is dropped. This record describes the real folder with the real
    // inode numbers taken above.
    record.Text.clear();
    record.Add("root", folder, 0, 0755, 0, QFile::encodeName(root))
        .Add("snapfile", folder, gone, 0644, 0, "gone", "", "gone")
        .Add("snapfile", folder, stays, 0644, 0, "stays", "", "stays")
        .Add("unlink", folder, 0, 0, 0, "gone")
        .Sync(folder, true);
    TestSupport::WriteFile(dir.filePath(QStringLiteral("record")), record.Text);
    TPowerLossReplay replay(dir.filePath(QStringLiteral("record")));
    // With the keep folder known, the checks below expect a restored "gone" to be the linked file
    // itself, with the same inode, rather than a copy.
    replay.KeepIdentities(keep);
    int withGone = 0;
    // The root maps onto itself, so each state is written over the real folder, where "stays" must
    // keep its inode.
    replay.Replay({{root, root}}, [&](const TPowerLossState &) {
        EXPECT_EQ(inodeOf(root + QStringLiteral("/stays")), stays);
        if (QFileInfo::exists(root + QStringLiteral("/gone"))) {
            ++withGone;
            EXPECT_EQ(inodeOf(root + QStringLiteral("/gone")), gone);
            EXPECT_EQ(TestSupport::ReadFile(root + QStringLiteral("/gone")), "gone");
        }
    });
    // Only one replayed state may still name "gone"; once the synced unlink counts, it stays away.
    EXPECT_EQ(withGone, 1);
}
