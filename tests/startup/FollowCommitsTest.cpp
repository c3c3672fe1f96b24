// Two processes on one catalog: this test writes it (holding the writer's
// lock) while the main window of a second process (follow_probe) has it open
// read-only with every folder expanded and an old folder selected. The
// writer commits batches that relocate the root and that folder and then
// reuse their old blocks for new bookmarks. The reader must never show
// another record's fields (its details panel always shows the selected
// folder's own description), its tree must show either the old state or the
// new one whole, and within a moment the new one, with the folder still open
// and selected.
#include "StartupFixture.h"

#include "Catalog.h"
#include "CatalogEnvironment.h"

#include <QElapsedTimer>

#include <algorithm>
#include <ostream>

// Readable texts in failure messages.
static void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

const QString kCatalog = QStringLiteral("Shared Notes");

class FollowCommitsTest : public StartupTest
{
protected:
    FollowCommitsTest()
    {
        Environment.Private = PrivateFolder();
        Environment.Shared = Dir.filePath(QStringLiteral("shared/"));
        QDir().mkpath(Environment.Private);
        SetCatalogEnvironment(&Environment);
    }
    ~FollowCommitsTest() override { SetCatalogEnvironment(nullptr); }

    // The probe's answer to "show": the tree's lines and, last, the details.
    static QStringList Show(QProcess &probe)
    {
        probe.write("show\n");
        QStringList lines;
        for (QString line = ReadLine(probe); line != QLatin1String("end"); line = ReadLine(probe)) {
            if (line.isEmpty() && probe.state() != QProcess::Running)
                break;
            lines << line;
        }
        return lines;
    }

    // The tree as the reader should show it: the root and the old folder
    // open, folders first, then entries by name.
    static QStringList Listing(const QStringList &folderEntries, QStringList topEntries)
    {
        std::sort(topEntries.begin(), topEntries.end());
        QStringList lines{kCatalog + QStringLiteral(" [open]"), QStringLiteral("  Old Folder [open]")};
        for (const QString &entry : folderEntries)
            lines << QStringLiteral("    ") + entry;
        for (const QString &entry : topEntries)
            lines << QStringLiteral("  ") + entry;
        return lines;
    }

    // Adds bookmarks "<prefix> 00" ... to the root in one batch; their
    // descriptions say which they are.
    static QStringList AddBatch(TCatalog &writer, const QString &prefix, int count)
    {
        QStringList names;
        writer.BeginUpdate();
        for (int i = 0; i < count; ++i) {
            const QString name = prefix + QStringLiteral(" %1").arg(i, 2, 10, QLatin1Char('0'));
            writer.AddUrl(name.toUtf8(), "http://" + name.toUtf8().replace(' ', '-') + ".example/",
                          (name + QStringLiteral(" desc")).toUtf8(), "", 0);
            names << name;
        }
        EXPECT_TRUE(writer.EndUpdate());
        return names;
    }

    TDefaultCatalogEnvironment Environment;
};

} // namespace

TEST_F(FollowCommitsTest, AReaderInAnotherProcessFollowsTheWritersCommits)
{
    TCatalog writer(kCatalog, false);
    ASSERT_TRUE(writer.Open());
    ASSERT_FALSE(writer.IsReadOnly());
    const int32_t folder = writer.AddGroup("Old Folder", 0);
    writer.AddUrl("Old A", "http://a.example/", "a desc", "", folder);
    const int32_t oldB = writer.AddUrl("Old B", "http://b.example/", "b desc", "", folder);
    writer.AddUrl("Old Top", "http://top.example/", "top desc", "", 0);
    TGroup group;
    ASSERT_TRUE(writer.ReadGroup(folder, group));
    group.Description = "folder desc";
    ASSERT_EQ(writer.WriteGroup(folder, group), folder);

    QProcess probe;
    probe.setProcessEnvironment(Env);
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(QStringLiteral(VELMORA_FOLLOW_PROBE), {kCatalog});
    ASSERT_TRUE(probe.waitForStarted(10000));
    ASSERT_EQ(ReadLine(probe), QStringLiteral("ready read-only"));
    probe.write("select Old Folder\n");
    ASSERT_EQ(ReadLine(probe), QStringLiteral("selected"));
    const QStringList before = Listing({QStringLiteral("Old A"), QStringLiteral("Old B")}, {QStringLiteral("Old Top")});
    EXPECT_EQ(Show(probe), before + QStringList{QStringLiteral("details: folder desc")});

    // The first batch moves the folder and the root to new blocks and frees
    // their old ones; the second takes those blocks for its bookmarks.
    writer.BeginUpdate();
    ASSERT_TRUE(writer.DeleteChild(folder, oldB));
    EXPECT_TRUE(writer.EndUpdate());
    QStringList top = AddBatch(writer, QStringLiteral("New"), 30);
    top += AddBatch(writer, QStringLiteral("Next"), 30);
    top << QStringLiteral("Old Top");
    const QStringList after = Listing({QStringLiteral("Old A")}, top);

    // At once and until it has followed: one state or the other, and the
    // folder's own description.
    QElapsedTimer clock;
    clock.start();
    QStringList shown;
    do {
        shown = Show(probe);
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_EQ(shown.takeLast(), QStringLiteral("details: folder desc"));
        EXPECT_TRUE(shown == before || shown == after) << qPrintable(shown.join(QLatin1Char('\n')));
        if (shown == after)
            break;
        QThread::msleep(100);
    } while (clock.elapsed() < 10000);
    EXPECT_EQ(shown, after) << "the reader never showed the new state";
    EXPECT_LT(clock.elapsed(), 5000);

    // A change of the selected folder itself reaches its details.
    ASSERT_TRUE(writer.ReadGroup(folder, group));
    group.Description = "changed desc";
    writer.BeginUpdate();
    ASSERT_EQ(writer.WriteGroup(folder, group), folder);
    ASSERT_TRUE(writer.EndUpdate());
    AddBatch(writer, QStringLiteral("Last"), 5);
    clock.restart();
    QString details;
    do {
        const QStringList all = Show(probe);
        details = all.isEmpty() ? QString() : all.last();
        EXPECT_TRUE(details == QLatin1String("details: folder desc") || details == QLatin1String("details: changed desc"))
            << qPrintable(details);
        QThread::msleep(100);
    } while (details != QLatin1String("details: changed desc") && clock.elapsed() < 10000);
    EXPECT_EQ(details, QStringLiteral("details: changed desc"));

    probe.write("quit\n");
    ASSERT_TRUE(probe.waitForFinished(15000));
    EXPECT_EQ(probe.exitCode(), 0);
}
