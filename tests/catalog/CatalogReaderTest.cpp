// A catalog open read-only while a writer commits to it, read the way the
// export and the search read it: without asking to follow. Every read gives
// the state before or after a commit, the root included, whether the record
// file is mapped or read through the page cache.
#include "CatalogStoreSupport.h"
#include "MappedFile.h"

#include <fcntl.h>
#include <ostream>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

// Readable texts in failure messages.
static void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Reads go through the page cache while it lives.
struct TNoMapping
{
    explicit TNoMapping(bool on)
        : On(on)
    {
        TFileMapping::RefuseAll(On);
    }
    ~TNoMapping() { TFileMapping::RefuseAll(false); }
    TNoMapping(const TNoMapping &) = delete;
    TNoMapping &operator=(const TNoMapping &) = delete;
    bool On;
};

const struct
{
    const char *What;
    bool NoMapping;
} kReadPaths[] = {{"mapped", false}, {"page cache", true}};

class CatalogReaderTest : public CatalogStoreTest
{
protected:
    // The catalog "Busy": a folder with two bookmarks and one at the top.
    // Every bookmark's description is its name and " desc".
    void BuildBusy()
    {
        auto catalog = Make("Busy");
        const int32_t old = catalog->AddGroup("Old", 0);
        ASSERT_GT(catalog->AddUrl("Old A", "http://a.example/", "Old A desc", "", old), 0);
        ASSERT_GT(catalog->AddUrl("Old B", "http://b.example/", "Old B desc", "", old), 0);
        ASSERT_GT(catalog->AddUrl("Top", "http://top.example/", "Top desc", "", 0), 0);
    }

    // Walks the whole tree; the first thing that is not a sound state, or
    // empty. Counts the bookmarks.
    static QString WalkProblem(TCatalog &catalog, int &bookmarks)
    {
        bookmarks = 0;
        TGroup root;
        if (!catalog.ReadGroup(0, root))
            return QStringLiteral("the root cannot be read");
        if (root.Name != "Busy")
            return QStringLiteral("the root is named \"%1\"").arg(QString::fromUtf8(root.Name));
        if (root.Children.count() < 2)
            return QStringLiteral("the root lists %1 entries").arg(root.Children.count());
        std::vector<int32_t> pending;
        for (int32_t i = 0; i < root.Children.count(); ++i)
            pending.push_back(root.Children.Get(i));
        while (!pending.empty()) {
            const int32_t id = pending.back();
            pending.pop_back();
            TBaseRec base;
            if (!catalog.ReadBaseRec(id, base))
                return QStringLiteral("entry %1 cannot be read").arg(id);
            if (base.RecType == 4) {
                TGroup folder;
                if (!catalog.ReadGroup(id, folder) || folder.ID != id)
                    return QStringLiteral("folder %1 cannot be read").arg(id);
                for (int32_t i = 0; i < folder.Children.count(); ++i)
                    pending.push_back(folder.Children.Get(i));
                continue;
            }
            TUrl url;
            if (!catalog.ReadUrl(id, url) || url.ID != id)
                return QStringLiteral("bookmark %1 cannot be read").arg(id);
            if (url.Description != url.Name + " desc")
                return QStringLiteral("bookmark %1 is \"%2\" with \"%3\"")
                    .arg(id)
                    .arg(QString::fromUtf8(url.Name), QString::fromUtf8(url.Description));
            ++bookmarks;
        }
        return QString();
    }
};

} // namespace

// Another process commits an import of 100 bookmarks and then 150 bookmarks
// one batch each (as the add-bookmark queue does) while this one walks the
// tree again and again: every walk finds a sound state, and the last one the
// writer's.
TEST_F(CatalogReaderTest, AReaderThatNeverFollowsSeesOnlyWholeStates)
{
    constexpr int kImported = 100;
    constexpr int kQueued = 150;
    for (const auto &path : kReadPaths) {
        SCOPED_TRACE(path.What);
        QDir(Env.Private).removeRecursively();
        QDir().mkpath(Env.Private);
        BuildBusy();
        int ready[2];
        int go[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(go), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            close(go[1]);
            bool ok = false;
            {
                TCatalog writer("Busy", false);
                char c = writer.Open() && !writer.IsReadOnly() ? 'R' : 'F';
                if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1)
                    _exit(3);
                writer.BeginUpdate();
                const int32_t folder = writer.AddGroup("Imported", 0);
                for (int i = 0; i < kImported; ++i) {
                    const QByteArray name = "Imported " + QByteArray::number(i);
                    writer.AddUrl(name, "http://imported.example/", name + " desc", "", folder);
                }
                ok = writer.EndUpdate();
                for (int i = 0; ok && i < kQueued; ++i) {
                    const QByteArray name = "Queued " + QByteArray::number(i);
                    ok = writer.AddUrl(name, "http://queued.example/", name + " desc", "", 0) > 0;
                }
            }
            _exit(ok ? 0 : 1);
        }
        close(ready[1]);
        close(go[0]);
        char state = 0;
        ASSERT_EQ(read(ready[0], &state, 1), 1);
        ASSERT_EQ(state, 'R');

        TNoMapping noMapping(path.NoMapping);
        TCatalog reader("Busy", false);
        ASSERT_TRUE(reader.Open());
        ASSERT_TRUE(reader.IsReadOnly());
        ASSERT_EQ(write(go[1], "G", 1), 1);
        int walks = 0;
        int bookmarks = 0;
        QStringList problems;
        for (;;) {
            // The writer's end of the pipe closes when it exits.
            struct pollfd done = {ready[0], POLLIN, 0};
            const bool finished = poll(&done, 1, 0) > 0;
            const QString problem = WalkProblem(reader, bookmarks);
            ++walks;
            if (!problem.isEmpty() && problems.size() < 5)
                problems << problem;
            if (finished)
                break;
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        close(ready[0]);
        close(go[1]);
        EXPECT_TRUE(problems.isEmpty()) << walks << " walks: " << problems.join('\n').toStdString();
        EXPECT_EQ(WalkProblem(reader, bookmarks), QString());
        EXPECT_EQ(bookmarks, 3 + kImported + kQueued);
        EXPECT_GT(walks, 1);
    }
}

// Cases of one commit, read by a reader that loaded its index before it.
TEST_F(CatalogReaderTest, AReaderBehindOneCommitReadsTheNewState)
{
    for (const auto &path : kReadPaths) {
        SCOPED_TRACE(path.What);
        QDir(Env.Private).removeRecursively();
        QDir().mkpath(Env.Private);
        BuildBusy();
        // The free list is empty (its blocks left unused): the root's old
        // block, freed, names the list's end, 0, where a record has its id:
        // the root's.
        QByteArray vmc = ReadWholeFile(Vmc("Busy"));
        SetLE32At(vmc, 12, 0);
        ASSERT_TRUE(WriteWholeFile(Vmc("Busy"), vmc));
        auto writer = Make("Busy");
        ASSERT_EQ(writer->Header.FreeHead, 0);
        TNoMapping noMapping(path.NoMapping);

        // The reader reads the root, the writer adds to it (the root moves
        // and its old block is freed), the reader reads without following.
        {
            TCatalog reader("Busy", false);
            ASSERT_TRUE(reader.Open());
            ASSERT_TRUE(reader.IsReadOnly());
            int bookmarks = 0;
            ASSERT_EQ(WalkProblem(reader, bookmarks), QString());
            ASSERT_GT(writer->AddUrl("Later", "http://later.example/", "Later desc", "", 0), 0);
            EXPECT_EQ(WalkProblem(reader, bookmarks), QString());
            EXPECT_EQ(bookmarks, 4);
            EXPECT_EQ(reader.FollowCount(), 1u);
        }
        // The reader's object is made (its index loaded), then the writer
        // commits before the reader first looks: its open and first
        // FollowCommits take the commit in.
        {
            TCatalog reader("Busy", false);
            ASSERT_GT(writer->AddUrl("Latest", "http://latest.example/", "Latest desc", "", 0), 0);
            ASSERT_TRUE(reader.Open());
            reader.FollowCommits();
            EXPECT_FALSE(reader.FollowCommits());
            int bookmarks = 0;
            EXPECT_EQ(WalkProblem(reader, bookmarks), QString());
            EXPECT_EQ(bookmarks, 5);
            EXPECT_EQ(reader.Index->Count(), writer->Index->Count());
            TGroup root;
            ASSERT_TRUE(writer->ReadGroup(0, root));
            EXPECT_EQ(reader.RootGroup.Children.count(), root.Children.count());
        }
    }
}
