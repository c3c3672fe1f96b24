#include "Autostart.h"
#include "SafeWrite.h"
#include "SyncFailureSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

namespace {

// Points the autostart folder into a temporary folder for one test.
class AutostartTest : public ::testing::Test
{
protected:
    AutostartTest()
        : m_had(qEnvironmentVariableIsSet("VELMORA_AUTOSTART_DIR")), m_old(qgetenv("VELMORA_AUTOSTART_DIR"))
    {
        SetFolder(Folder());
    }
    ~AutostartTest() override
    {
        if (m_had)
            qputenv("VELMORA_AUTOSTART_DIR", m_old);
        else
            qunsetenv("VELMORA_AUTOSTART_DIR");
    }

    QString Folder() const { return m_dir.path() + QStringLiteral("/autostart"); }
    static void SetFolder(const QString &folder) { qputenv("VELMORA_AUTOSTART_DIR", QFile::encodeName(folder)); }

    static QByteArray Content()
    {
        QFile file(Autostart::FilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
    bool m_had;
    QByteArray m_old;
};

} // namespace

TEST_F(AutostartTest, EntryIsWrittenQueriedAndRemoved)
{
    EXPECT_EQ(Autostart::FilePath(), Folder() + QStringLiteral("/Velmora.desktop"));
    EXPECT_FALSE(Autostart::Exists());

    // The folder is created when missing.
    ASSERT_TRUE(Autostart::Write(QStringLiteral("/opt/velmora/bin/velmora"), true));
    EXPECT_TRUE(Autostart::Exists());
    EXPECT_EQ(Content(), QByteArray("[Desktop Entry]\n"
                                    "Type=Application\n"
                                    "Name=Velmora\n"
                                    "Exec=\"/opt/velmora/bin/velmora\" -m\n"
                                    "Icon=org.tarvik.Velmora\n"
                                    "Terminal=false\n"));

    // Rewriting replaces the file whole: a second name of the old file keeps
    // the old content.
    const QString oldLink = m_dir.path() + QStringLiteral("/old.desktop");
    ASSERT_EQ(::link(QFile::encodeName(Autostart::FilePath()).constData(), QFile::encodeName(oldLink).constData()), 0);
    ASSERT_TRUE(Autostart::Write(QStringLiteral("/opt/velmora/bin/velmora"), false));
    EXPECT_TRUE(Content().contains("Exec=\"/opt/velmora/bin/velmora\"\n"));
    QFile old(oldLink);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_TRUE(old.readAll().contains(" -m\n"));
    EXPECT_EQ(QDir(Folder()).entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral("Velmora.desktop")});

    EXPECT_TRUE(Autostart::Remove());
    EXPECT_FALSE(Autostart::Exists());
    // Removing what is not there is no failure.
    EXPECT_TRUE(Autostart::Remove());
}

TEST_F(AutostartTest, ProgramPathIsQuotedByTheDesktopEntryRules)
{
    struct Case { QString path; bool minimized; QByteArray exec; } cases[] = {
        {QStringLiteral("/usr/bin/velmora"), false, "\"/usr/bin/velmora\""},
        {QStringLiteral("/home/a b/velmora"), true, "\"/home/a b/velmora\" -m"},
        // '"', '`' and '$' get a backslash inside the quotes.
        {QStringLiteral("/x/\"q\"/`c`/$HOME/v"), false, "\"/x/\\\\\"q\\\\\"/\\\\`c\\\\`/\\\\$HOME/v\""},
        // A backslash is escaped for the quotes and again for the string
        // value: four in the file.
        {QStringLiteral("/x\\y"), false, "\"/x\\\\\\\\y\""},
        // '%' would start a field code.
        {QStringLiteral("/100%/v"), false, "\"/100%%/v\""},
        // A line break cannot end the line early.
        {QStringLiteral("/a\nb"), false, "\"/a\\nb\""},
        {QStringLiteral("/caf\u00e9/v"), false, "\"/caf\xC3\xA9/v\""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Autostart::ExecLine(c.path, c.minimized), c.exec) << c.path.toStdString();
}

TEST_F(AutostartTest, UnwritableFolderFailsTheWrite)
{
    QFile blocker(m_dir.path() + QStringLiteral("/blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SetFolder(blocker.fileName() + QStringLiteral("/autostart"));
    EXPECT_FALSE(Autostart::Write(QStringLiteral("/usr/bin/velmora"), false));
    EXPECT_FALSE(Autostart::Exists());
}

// Turning the entry on or off lasts through a power loss: the new folder is
// synced into its parent, the entry's name into the folder, and a removal
// is followed by a sync of the folder. A failed sync is a failed change.
TEST_F(AutostartTest, EntryAndItsFolderAreDurableAndSoIsTheRemoval)
{
    const auto has = [](const std::vector<TSyncRecord> &log, const QString &folder) {
        return std::any_of(log.begin(), log.end(), [&](const TSyncRecord &r) {
            return r.Step == TSyncStep::FolderSync && QDir::cleanPath(r.Path) == QDir::cleanPath(folder);
        });
    };
    std::vector<TSyncRecord> log;
    SetSyncLog(&log);
    const bool written = Autostart::Write(QStringLiteral("/opt/velmora/bin/velmora"), false);
    SetSyncLog(nullptr);
    ASSERT_TRUE(written);
    EXPECT_TRUE(has(log, m_dir.path())) << "the new folder's parent";
    EXPECT_TRUE(has(log, Folder())) << "the entry's folder";

    log.clear();
    SetSyncLog(&log);
    const bool removed = Autostart::Remove();
    SetSyncLog(nullptr);
    ASSERT_TRUE(removed);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(has(log, Folder()));

    ASSERT_TRUE(Autostart::Write(QStringLiteral("/opt/velmora/bin/velmora"), false));
    QString error;
    SetSyncFailure(1);
    const bool failed = !Autostart::Remove(&error);
    SetSyncFailure(0);
    EXPECT_TRUE(failed);
    EXPECT_TRUE(error.contains(Autostart::FilePath())) << error.toStdString();
}

// Each sync of turning the entry on (into a new folder, or over an entry
// that starts minimized) and off fails in turn (EIO): the change says it
// failed, naming the entry or its folder, and the entry is as before; only
// a removal whose folder sync failed has its name gone already (an unlink
// cannot be taken back), and it says it failed all the same.
TEST_F(AutostartTest, EachFailedSyncFailsTheChange)
{
    const QString program = QStringLiteral("/opt/velmora/bin/velmora");
    struct TCase
    {
        const char *What;
        bool Folder;    // the autostart folder is there before
        bool Minimized; // the entry before starts minimized (else: there is none)
        bool On;        // turning on (without -m), else off
    };
    const TCase cases[] = {
        {"on, into a new folder", false, false, true},
        {"on, replacing an entry", true, true, true},
        {"off", true, true, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.What);
        const auto prepare = [&] {
            ASSERT_TRUE(QDir(Folder()).removeRecursively());
            if (c.Folder) {
                ASSERT_TRUE(QDir().mkpath(Folder()));
            }
            if (c.Minimized) {
                ASSERT_TRUE(Autostart::Write(program, true));
            }
        };
        const auto change = [&](QString *error) {
            return c.On ? Autostart::Write(program, false, error) : Autostart::Remove(error);
        };
        prepare();
        const QByteArray before = Content();
        const int syncs = TestSupport::CountSyncSteps([&] { ASSERT_TRUE(change(nullptr)); });
        const QByteArray after = Content();
        ASSERT_NE(before, after);
        ASSERT_GT(syncs, 0);
        for (int failing = 1; failing <= syncs; ++failing) {
            SCOPED_TRACE("sync step " + std::to_string(failing) + " fails");
            prepare();
            QString error;
            {
                TestSupport::TFailingSync failure(failing);
                EXPECT_FALSE(change(&error));
            }
            EXPECT_TRUE(error.contains(Folder())) << error.toStdString();
            if (c.On)
                EXPECT_EQ(Content(), before);
            else
                EXPECT_TRUE(Content() == before || Content() == after);
        }
    }
}
