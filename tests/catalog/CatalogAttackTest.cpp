// Another local user plants links, hard links and FIFOs among the catalog
// files of the shared folder (group-writable, set-group-id) before a victim
// creates, opens, changes or moves catalogs there. Nothing the victim owns
// elsewhere is written, cut, copied or opened to the group; nothing hangs;
// the victim is told which file is in the way. Run as root, the test acts as
// two users with no accounts: an attacker and a victim sharing one group.
#include "CatalogStoreSupport.h"
#include "FileAccessSupport.h"

#include "CatalogFileSteps.h"
#include "CatalogFolderMove.h"

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace TestSupport;

constexpr uid_t kAttacker = 47011;
constexpr uid_t kVictim = 47012;

struct TFileState
{
    bool Exists = false;
    QByteArray Bytes;
    mode_t Mode = 0;
    gid_t Group = 0;
    bool operator==(const TFileState &other) const
    {
        return Exists == other.Exists && Bytes == other.Bytes && Mode == other.Mode && Group == other.Group;
    }
};

TFileState StateOf(const QString &path)
{
    TFileState state;
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return state;
    state.Exists = true;
    state.Bytes = ReadWholeFile(path);
    state.Mode = st.st_mode;
    state.Group = st.st_gid;
    return state;
}

class CatalogAttackTest : public CatalogStoreTest
{
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to act as two users";
        CatalogStoreTest::SetUp();
        Group = UsersGroupId() != gid_t(-1) ? UsersGroupId() : gid_t(47010);
        ASSERT_EQ(chmod(QFile::encodeName(Dir.path()).constData(), 0755), 0);
        // The victim's home with its private catalog folder.
        Home = Dir.path() + QStringLiteral("/victim/");
        Env.Private = Home + QStringLiteral("priv/");
        ASSERT_TRUE(QDir().mkpath(Env.Private));
        for (const QString &folder : {Home, Env.Private})
            ASSERT_EQ(chown(QFile::encodeName(folder).constData(), kVictim, kVictim), 0);
        ASSERT_EQ(chmod(QFile::encodeName(Home).constData(), 0755), 0);
        ASSERT_EQ(chmod(QFile::encodeName(Env.Private).constData(), 0700), 0);
        MakeVictimFile(".bash_login", "echo welcome\n", 0644);
        MakeVictimFile("important.txt", "the victim's own words\n", 0600);
        // The shared folder as the program makes it.
        ASSERT_EQ(chown(QFile::encodeName(Env.Shared).constData(), 0, Group), 0);
        ASSERT_EQ(chmod(QFile::encodeName(Env.Shared).constData(), 02775), 0);
        // The victim's private catalog.
        ASSERT_EQ(AsVictim([this] {
                      QStringList problems;
                      TCatalog catalog(QStringLiteral("Priv"), false);
                      if (!catalog.Open())
                          problems << "Priv cannot be made";
                      for (int i = 0; i < 50; ++i)
                          catalog.AddUrl("secret " + QByteArray::number(i), "http://s/", QByteArray(300, 's'), "mine", 0);
                      return problems;
                  }),
                  QString());
    }

    void MakeVictimFile(const char *name, const QByteArray &bytes, mode_t mode)
    {
        const QString path = Home + QLatin1String(name);
        ASSERT_TRUE(WriteWholeFile(path, bytes));
        ASSERT_EQ(chown(QFile::encodeName(path).constData(), kVictim, kVictim), 0);
        ASSERT_EQ(chmod(QFile::encodeName(path).constData(), mode), 0);
    }

    QString AsVictim(const std::function<QStringList()> &probe)
    {
        return RunAsUser(kVictim, {kVictim, Group}, probe);
    }

    // The attacker plants in the shared folder (as that user where a user
    // can; a hard link to another's file needs the rights protected hard
    // links withhold, so root plants it for the test).
    void Plant(const std::function<QStringList()> &plant)
    {
        ASSERT_EQ(RunAsUser(kAttacker, {kAttacker, Group}, plant), QString());
    }
    static QStringList Symlink(const QString &target, const QString &link)
    {
        if (::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) != 0)
            return {QStringLiteral("cannot plant ") + link};
        return {};
    }
    static QStringList Fifo(const QString &path)
    {
        if (::mkfifo(QFile::encodeName(path).constData(), 0666) != 0)
            return {QStringLiteral("cannot plant ") + path};
        return {};
    }
    void HardLink(const QString &target, const QString &link)
    {
        ASSERT_EQ(::link(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    }

    // The victim's files outside the shared folder, to compare.
    QMap<QString, TFileState> VictimFiles() const
    {
        QMap<QString, TFileState> files;
        for (const QString &path : {Home + ".bash_login", Home + ".bash_profile", Home + "important.txt",
                                    Env.Private + "Priv.vmc", Env.Private + "Priv.vmx", Env.Private + "Priv.vmk"})
            files.insert(path, StateOf(path));
        return files;
    }

    // What the victim was told, as the probe's report when nothing names the
    // file (empty when the message names it).
    QStringList ToldAbout(const QString &file) const
    {
        for (const QString &text : Env.Infos + Env.Errors)
            if (text.contains(file))
                return {};
        return {QStringLiteral("no message names ") + file + QStringLiteral(": ") + (Env.Infos + Env.Errors).join(" | ")};
    }

    gid_t Group = 0;
    QString Home;
};

} // namespace

// Links to an existing and to a missing file, a hard link and a FIFO at the
// index or keyword name of a catalog the victim is about to create.
TEST_F(CatalogAttackTest, FilesPlantedBeforeACreateAreNeitherWrittenThroughNorTakenOver)
{
    const QString shared = Env.Shared;
    Plant([&] {
        return Symlink(Home + ".bash_login", shared + "Team.vmx") + Symlink(Home + ".bash_profile", shared + "Team.vmk") +
               Symlink(Home + ".bash_profile", shared + "Dangling.vmx") + Fifo(shared + "Piped.vmx") +
               Fifo(shared + "Piped2.vmk");
    });
    HardLink(Home + ".bash_login", shared + "Linked.vmx");
    const auto before = VictimFiles();
    const QString report = AsVictim([&] {
        QStringList problems;
        for (const char *name : {"Team", "Dangling", "Piped", "Piped2", "Linked"}) {
            Env.Infos.clear();
            Env.Errors.clear();
            TCatalog catalog(QLatin1String(name), true);
            if (catalog.Open()) {
                problems << QStringLiteral("%1 was made over a planted file").arg(QLatin1String(name));
                catalog.AddUrl("page", "http://page/", "", "some, words", 0);
            }
            // One of the planted files is named.
            problems << ToldAbout(shared + QLatin1String(name) + ".vm");
        }
        return problems;
    });
    EXPECT_TRUE(report.isEmpty()) << report.toStdString();
    EXPECT_EQ(VictimFiles(), before);
    EXPECT_FALSE(QFile::exists(Home + ".bash_profile"));
    // The plants are where they were; no record file came beside them.
    EXPECT_TRUE(QFileInfo(shared + "Team.vmx").isSymLink());
    EXPECT_EQ(QDir(shared).entryList({"*.vmc"}, QDir::Files | QDir::System | QDir::Hidden), QStringList());
}

// A link swapped in for the index or keyword file of a catalog the victim
// already uses: the open refuses it, and a save while open replaces the
// name itself, never the file behind it.
TEST_F(CatalogAttackTest, LinksSwappedInForAnIndexOrKeywordFileAreNeverWrittenThrough)
{
    const QString shared = Env.Shared;
    ASSERT_EQ(AsVictim([&] {
                  TCatalog catalog(QStringLiteral("Work"), true);
                  return catalog.Open() && catalog.AddUrl("a", "http://a/", "", "alpha", 0) > 0
                             ? QStringList()
                             : QStringList{"Work cannot be made"};
              }),
              QString());
    const auto before = VictimFiles();
    // Swapped while the victim has the catalog open (done in the victim's
    // process here, at that very moment): the saves refuse.
    const QString report = AsVictim([&] {
        QStringList problems;
        TCatalog catalog(QStringLiteral("Work"), true);
        if (!catalog.Open())
            return QStringList{"Work cannot be opened"};
        for (const char *extension : {".vmk", ".vmx"}) {
            QFile::remove(shared + "Work" + extension);
            problems << Symlink(Home + ".bash_login", shared + "Work" + extension);
        }
        Env.Errors.clear();
        if (catalog.AddUrl("b", "http://b/", "", "beta", 0) >= 0)
            problems << "a change was saved through a link";
        problems << ToldAbout(shared + "Work.vmk");
        // Opened anew: refused, naming the file.
        Env.Infos.clear();
        TCatalog again(QStringLiteral("Work"), true);
        if (again.Open())
            problems << "Work opened with a link for its index";
        problems << ToldAbout(shared + "Work.vmx");
        return problems;
    });
    EXPECT_TRUE(report.isEmpty()) << report.toStdString();
    EXPECT_EQ(VictimFiles(), before);
}

// A record file planted as a link to (or a hard link of) the victim's
// private catalog, with an index naming one block: before, opening it cut
// the private catalog to 388 bytes. A FIFO never makes the open wait.
TEST_F(CatalogAttackTest, ALureToTheVictimsPrivateCatalogIsNeverCut)
{
    const QString shared = Env.Shared;
    const QString priv = Env.Private + "Priv.vmc";
    const QByteArray oneBlock = LE32(1) + LE32(260);
    Plant([&] {
        QStringList problems = Symlink(priv, shared + "Lure.vmc") + Fifo(shared + "Piped.vmc");
        for (const char *name : {"Lure.vmx", "Linked.vmx", "Piped.vmx"})
            if (!WriteWholeFile(shared + name, oneBlock))
                problems << QStringLiteral("cannot plant ") + name;
        return problems;
    });
    HardLink(priv, shared + "Linked.vmc");
    const auto before = VictimFiles();
    ASSERT_GT(before.value(priv).Bytes.size(), 10000);
    const QString report = AsVictim([&] {
        QStringList problems;
        for (const char *name : {"Lure", "Piped", "Linked"}) {
            Env.Infos.clear();
            TCatalog catalog(QLatin1String(name), true);
            const bool opened = catalog.Open();
            if (opened && !catalog.IsReadOnly())
                problems << QStringLiteral("%1 opened for writing").arg(QLatin1String(name));
            if (opened && catalog.AddGroup("x", 0) >= 0)
                problems << QStringLiteral("%1 took a change").arg(QLatin1String(name));
            problems << ToldAbout(shared + QLatin1String(name) + ".vmc");
        }
        return problems;
    });
    EXPECT_TRUE(report.isEmpty()) << report.toStdString();
    EXPECT_EQ(VictimFiles(), before);
}

// Moving the shared folder (across file systems: the files are copied)
// copies no file a planted link or hard link leads to, and grants the group
// nothing of it; the real catalogs move.
TEST_F(CatalogAttackTest, MovingTheSharedFolderCopiesNothingALinkLeadsTo)
{
    QTemporaryDir memory(QStringLiteral("/dev/shm/velmora-XXXXXX"));
    struct stat here {}, there {};
    const bool across = memory.isValid() && ::stat(QFile::encodeName(Dir.path()).constData(), &here) == 0 &&
                        ::stat(QFile::encodeName(memory.path()).constData(), &there) == 0 && here.st_dev != there.st_dev;
    const QString target = across ? memory.path() + QStringLiteral("/shared/") : Dir.path() + QStringLiteral("/new shared/");
    ASSERT_EQ(chmod(QFile::encodeName(across ? memory.path() : Dir.path()).constData(), 0777), 0);
    const QString shared = Env.Shared;
    ASSERT_EQ(AsVictim([&] {
                  TCatalog catalog(QStringLiteral("Good"), true);
                  return catalog.Open() ? QStringList() : QStringList{"Good cannot be made"};
              }),
              QString());
    Plant([&] {
        return Symlink(Home + "important.txt", shared + "Evil.vmc") + Fifo(shared + "Piped.vmc") +
               (WriteWholeFile(shared + "Evil.vmx", LE32(1) + LE32(260)) ? QStringList() : QStringList{"no Evil.vmx"});
    });
    HardLink(Home + "important.txt", shared + "Linked.vmc");
    const auto before = VictimFiles();
    const QString report = AsVictim([&] {
        TFolderMoveRequest request;
        request.From = shared;
        request.To = target;
        request.Shared = true;
        request.JournalFile = Env.Private + ".folder-move.journal";
        request.Store = [](bool, const TFolderSetting &) { return true; };
        const TCatalogFolderMove moved = MoveCatalogFolder(request);
        return moved.Moved ? QStringList() : QStringList{"the real catalogs did not move"};
    });
    EXPECT_TRUE(report.isEmpty()) << report.toStdString();
    EXPECT_EQ(VictimFiles(), before);
    EXPECT_EQ(QDir(target).entryList(QDir::Files | QDir::System | QDir::Hidden),
              (QStringList{"Good.vmc", "Good.vmx"}));
    const QByteArray secret = before.value(Home + "important.txt").Bytes;
    for (const QString &file : QDir(target).entryList(QDir::Files))
        EXPECT_NE(ReadWholeFile(target + file), secret) << file.toStdString();
    // The plants stay where they were.
    EXPECT_TRUE(QFileInfo(shared + "Evil.vmc").isSymLink());
}

// Markers another user planted beside the victim's shared catalog (in a
// shared folder with the sticky bit too, where that user cannot remove the
// victim's files): a leaving marker naming the catalog's own record file by
// another spelling, and a being-made marker. The victim's start removes
// nothing, leaves the markers where they are and names each once.
TEST_F(CatalogAttackTest, MarkersOfAnotherUserAreLeftAloneAndNamedOnce)
{
    const QString shared = Env.Shared;
    for (const bool sticky : {true, false}) {
        SCOPED_TRACE(sticky ? "sticky shared folder" : "shared folder");
        ASSERT_EQ(chmod(QFile::encodeName(shared).constData(), sticky ? 03775 : 02775), 0);
        ASSERT_EQ(AsVictim([&] {
                      TCatalog catalog(QStringLiteral("Vic"), true);
                      return catalog.Open() && catalog.AddUrl("team page", "http://team/", "", "team", 0) > 0
                                 ? QStringList()
                                 : QStringList{"Vic cannot be made"};
                  }),
                  QString());
        QMap<QString, TFileState> before;
        for (const char *extension : {".vmc", ".vmx", ".vmk"})
            before.insert(shared + "Vic" + extension, StateOf(shared + "Vic" + extension));
        const QString moving = shared + ".Vic.vmc.moving";
        const QString made = shared + ".Vic.vmc.new";
        Plant([&] {
            QStringList problems;
            if (!WriteWholeFile(moving, QFile::encodeName(shared + "./Vic.vmc")) || !WriteWholeFile(made, ""))
                problems << "cannot plant the markers";
            return problems;
        });
        const QString report = AsVictim([&] {
            QStringList problems;
            // Twice, as at two starts of one run, and for the one name.
            RecoverCatalogFiles({Env.Private, shared});
            RecoverCatalogFiles({Env.Private, shared});
            CatalogFileSteps::RecoverCatalogName(shared, QStringLiteral("Vic"));
            for (const QString &marker : {moving, made}) {
                int naming = 0;
                for (const QString &text : Env.Infos + Env.Errors)
                    naming += text.contains(marker) ? 1 : 0;
                if (naming != 1)
                    problems << QStringLiteral("%1 named %2 times").arg(marker).arg(naming);
            }
            TCatalog catalog(QStringLiteral("Vic"), true);
            if (!catalog.Open() || catalog.ChildCount(0) != 1)
                problems << "Vic is not whole";
            return problems;
        });
        EXPECT_TRUE(report.isEmpty()) << report.toStdString();
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            EXPECT_EQ(StateOf(it.key()), it.value()) << it.key().toStdString();
        EXPECT_TRUE(QFile::exists(moving));
        EXPECT_TRUE(QFile::exists(made));
        for (const QString &file : QDir(shared).entryList(QDir::Files | QDir::Hidden | QDir::System))
            QFile::remove(shared + file);
    }
}

// Moving a catalog from the shared folder to the private one gives the
// victim new files of their own, owner-only: a descriptor another user
// opened on the shared files while they were shared reads nothing written
// after the move, and a catalog another user made ends as the victim's own
// files. The shared files are gone.
TEST_F(CatalogAttackTest, UnsharingGivesTheVictimFilesOfTheirOwn)
{
    const QString shared = Env.Shared;
    const QString priv = Env.Private;
    ASSERT_EQ(AsVictim([&] {
                  TCatalog catalog(QStringLiteral("Ours"), true);
                  return catalog.Open() && catalog.AddUrl("team page", "http://team/", "", "team", 0) > 0
                             ? QStringList()
                             : QStringList{"Ours cannot be made"};
              }),
              QString());
    Plant([&] {
        TCatalog catalog(QStringLiteral("Theirs"), true);
        return catalog.Open() && catalog.AddUrl("their page", "http://their/", "", "their", 0) > 0
                   ? QStringList()
                   : QStringList{"Theirs cannot be made"};
    });
    // The other user's descriptors, opened while the files are shared (the
    // group may read them); opened by the test for that user.
    QList<int> held;
    for (const char *file : {"Ours.vmc", "Ours.vmx", "Ours.vmk", "Theirs.vmc", "Theirs.vmx", "Theirs.vmk"}) {
        held << ::open(QFile::encodeName(shared + QLatin1String(file)).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held.back(), 0) << file;
    }
    const QString report = AsVictim([&] {
        QStringList problems;
        for (const char *name : {"Ours", "Theirs"}) {
            TCatalog catalog(QLatin1String(name), true);
            if (!catalog.Open() || catalog.IsReadOnly() || !catalog.SetShared(QLatin1String(name), false)) {
                problems << QStringLiteral("%1 was not unshared").arg(QLatin1String(name));
                continue;
            }
            if (catalog.AddUrl("secret after the move", "http://secret/", "", "hidden", 0) <= 0)
                problems << QStringLiteral("%1 took no change after the move").arg(QLatin1String(name));
        }
        return problems;
    });
    EXPECT_TRUE(report.isEmpty()) << report.toStdString();
    for (const int fd : held) {
        QByteArray seen;
        char buffer[65536];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            seen.append(buffer, n);
        EXPECT_FALSE(seen.contains("secret")) << "read through a descriptor of the shared files";
        EXPECT_FALSE(seen.contains("hidden")) << "read through a descriptor of the shared files";
        ::close(fd);
    }
    for (const char *name : {"Ours", "Theirs"}) {
        for (const char *extension : {".vmc", ".vmx", ".vmk"}) {
            const QString file = QLatin1String(name) + QLatin1String(extension);
            struct stat st {};
            ASSERT_EQ(::lstat(QFile::encodeName(priv + file).constData(), &st), 0) << file.toStdString();
            EXPECT_EQ(st.st_uid, kVictim) << file.toStdString();
            EXPECT_EQ(st.st_mode & 077, 0u) << file.toStdString();
            EXPECT_EQ(st.st_nlink, 1u) << file.toStdString();
            EXPECT_FALSE(QFile::exists(shared + file)) << file.toStdString();
        }
    }
    EXPECT_TRUE(QDir(priv).entryList({".*"}, QDir::Files | QDir::Hidden | QDir::System).isEmpty());
}

// A delete whose folder cannot be synced (a folder the user may write but
// not read, whose sync cannot be opened) keeps the catalog and says so.
TEST_F(CatalogAttackTest, ADeleteThatCannotSyncItsFolderKeepsTheCatalogAndSaysSo)
{
    const QString priv = Env.Private;
    const QString report = AsVictim([&] {
        QStringList problems;
        {
            TCatalog catalog(QStringLiteral("Kept"), false);
            if (!catalog.Open())
                return QStringList{"Kept cannot be made"};
        }
        if (::chmod(QFile::encodeName(priv).constData(), 0300) != 0)
            return QStringList{"cannot take the folder's read right"};
        Env.Errors.clear();
        DeleteCatalogFiles(priv + "Kept.vmc");
        ::chmod(QFile::encodeName(priv).constData(), 0700);
        if (!QFile::exists(priv + "Kept.vmc") || !QFile::exists(priv + "Kept.vmx"))
            problems << "the catalog went although its delete could not be made durable";
        if (Env.Errors.size() != 1 || !Env.Errors.front().contains(QStringLiteral("Kept")))
            problems << QStringLiteral("told: ") + Env.Errors.join(" | ");
        return problems;
    });
    EXPECT_TRUE(report.isEmpty()) << report.toStdString();
    EXPECT_TRUE(QDir(priv).entryList({".*"}, QDir::Files | QDir::Hidden | QDir::System).isEmpty());
}
