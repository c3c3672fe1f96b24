// Every writer of a catalog's files with each of its syncs failing in turn
// (EIO, as a disk that cannot write): the failure is told, and what the next
// start finds is the state before the operation, with the operation saying
// it was not done, or (a sync after the step that switches, which cannot be
// taken back) the whole state after it, the failure still told. Never a
// silent "done" for what a power loss could undo.
//
// The writers covered elsewhere: a change of a catalog's records and its
// keyword dictionary (CatalogCommitTest, AFailedSyncFailsTheChange) and the
// catalog-folder move (CatalogFolderMoveTest, AFailedFolderSyncStopsTheMove).
#include "CatalogStoreSupport.h"

#include "CatalogFileSteps.h"
#include "SafeWrite.h"
#include "SyncFailureSupport.h"

#include <functional>

namespace {

const QByteArray kPassphrase = "sync secret";

class CatalogSyncFailureTest : public CatalogStoreTest
{
protected:
    void Clear()
    {
        for (const QString &folder : {Env.Private, Env.Shared})
            for (const QString &file : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
                QFile::remove(folder + file);
    }

    void MakeFilled(const QString &name, bool shared, const QByteArray &passphrase = QByteArray())
    {
        TCatalog catalog(name, shared, passphrase);
        Env.Answers = {passphrase};
        ASSERT_TRUE(catalog.Open());
        Env.Answers.clear();
        for (int i = 0; i < 6; ++i)
            ASSERT_GE(catalog.AddUrl("Page " + QByteArray::number(i), "http://page" + QByteArray::number(i) + "/", "",
                                     "word" + QByteArray::number(i % 3) + ", common", 0),
                      0);
    }

    // What the next start finds: the files of both folders by name after its
    // recovery, and each listed catalog as it reads (protected or not, its
    // tree with keyword texts).
    QString State()
    {
        RecoverCatalogFiles({Env.Private, Env.Shared});
        QString state;
        for (const bool shared : {false, true}) {
            const QString folder = TCatalog::FolderOf(shared);
            const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
            state += (shared ? "shared: " : "private: ") + files.join(' ') + '\n';
            for (const QString &file : files) {
                if (!file.endsWith(".vmc") || file.startsWith('.'))
                    continue;
                TCatalog catalog(file.chopped(4), shared);
                Env.Answers = {kPassphrase};
                if (!catalog.Open()) {
                    state += file + " cannot be opened\n";
                    continue;
                }
                state += file + (catalog.IsProtected() ? " protected\n" : "\n") + QString::fromUtf8(Outline(catalog));
            }
        }
        Env.Answers.clear();
        Env.Errors.clear();
        Env.Infos.clear();
        return state;
    }
};

struct TWriter
{
    const char *What;
    std::function<void()> Prepare;
    // Runs the operation; whether it says it was done.
    std::function<bool(TStoreTestEnvironment &)> Run;
};

// Opens a catalog for writing as the window does (a protected one with its
// passphrase) and runs the operation on it.
std::function<bool(TStoreTestEnvironment &)> OnCatalog(const QString &name, bool shared,
                                                       const std::function<bool(TCatalog &)> &operation)
{
    return [=](TStoreTestEnvironment &env) {
        TCatalog catalog(name, shared);
        env.Answers = {kPassphrase};
        const bool open = catalog.Open();
        env.Answers.clear();
        return open && !catalog.IsReadOnly() && operation(catalog);
    };
}

} // namespace

TEST_F(CatalogSyncFailureTest, EachFailedSyncOfAWriterIsToldAndLeavesTheStateBeforeOrAfter)
{
    const std::vector<TWriter> writers = {
        {"create", [] {},
         [](TStoreTestEnvironment &) {
             TCatalog catalog(QStringLiteral("Fresh"), false);
             return catalog.Open();
         }},
        {"rename", [this] { MakeFilled("Old", false); },
         OnCatalog("Old", false, [](TCatalog &c) { return c.RenameCatalog(QStringLiteral("New")); })},
        {"share", [this] { MakeFilled("Old", false); },
         OnCatalog("Old", false, [](TCatalog &c) { return c.SetShared(QStringLiteral("Old"), true); })},
        {"unshare", [this] { MakeFilled("Old", true); },
         OnCatalog("Old", true, [](TCatalog &c) { return c.SetShared(QStringLiteral("Old"), false); })},
        {"delete", [this] { MakeFilled("Old", false); },
         [this](TStoreTestEnvironment &env) {
             DeleteCatalogFiles(Vmc("Old"));
             return env.Errors.isEmpty();
         }},
        {"keyword rename by file", [this] { MakeFilled("Old", false); },
         [this](TStoreTestEnvironment &) { return RenameKeyword(Vmk("Old"), "word1", "renamed"); }},
        {"keyword delete by file", [this] { MakeFilled("Old", false); },
         [this](TStoreTestEnvironment &) { return DeleteKeyword(Vmk("Old"), "word2"); }},
        {"protect", [this] { MakeFilled("Old", false); },
         OnCatalog("Old", false, [](TCatalog &c) { return c.SetPassphrase(kPassphrase); })},
        {"unprotect", [this] { MakeFilled("Old", false, kPassphrase); },
         OnCatalog("Old", false, [](TCatalog &c) { return c.RemovePassphrase(); })},
    };
    for (const TWriter &writer : writers) {
        SCOPED_TRACE(writer.What);
        // The state before and after, and the syncs of an undisturbed run.
        Clear();
        writer.Prepare();
        ASSERT_FALSE(HasFatalFailure());
        const QString before = State();
        const int syncs = TestSupport::CountSyncSteps([&] {
            ASSERT_TRUE(writer.Run(Env)) << Env.Errors.join('\n').toStdString() << Env.Infos.join('\n').toStdString();
        });
        ASSERT_TRUE(Env.Errors.isEmpty()) << Env.Errors.join('\n').toStdString();
        const QString after = State();
        ASSERT_NE(before, after);
        EXPECT_GT(syncs, 0) << "nothing of it is synced";
        int undone = 0;
        for (int failing = 1; failing <= syncs; ++failing) {
            SCOPED_TRACE("sync step " + std::to_string(failing) + " of " + std::to_string(syncs) + " fails");
            Clear();
            writer.Prepare();
            ASSERT_FALSE(HasFatalFailure());
            Env.Errors.clear();
            Env.Infos.clear();
            bool claimed = false;
            {
                TestSupport::TFailingSync failure(failing);
                claimed = writer.Run(Env);
            }
            const QStringList told = Env.Errors + Env.Infos;
            EXPECT_FALSE(told.isEmpty()) << "a failed sync was not told";
            const QString state = State();
            if (state == before) {
                ++undone;
                EXPECT_FALSE(claimed) << "done was claimed for what did not happen";
            } else {
                EXPECT_EQ(state, after) << "neither the state before nor after";
            }
        }
        // The syncs before the switch take the operation back.
        EXPECT_GT(undone, 0);
    }
}
