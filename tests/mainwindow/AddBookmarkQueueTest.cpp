// The add-bookmark queue end to end: sender processes write messages to the
// program's queue, the window adds the bookmarks with the settings rules;
// messages (and their senders) wait for the window, a missing catalog is
// told once, a flood from several senders arrives whole, once each, in order
// per sender, and a sender has its answer only once its bookmark is on disk:
// one that could not be stored, or was still waiting when the queue ended,
// gets none.
#include "MainWindowFixture.h"

#include "AddBookmarkQueue.h"
#include "QueueSender.h"
#include "SyncFailureSupport.h"
#include "platform/IpcQueue.h"
#include "platform/SafeWrite.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTimer>

#include <algorithm>
#include <cstring>

namespace {

QByteArray Field(const QByteArray &text, int size)
{
    QByteArray field(size, '\0');
    std::memcpy(field.data(), text.constData(), size_t(std::min<int>(size, int(text.size()))));
    return field;
}

QByteArray Message(const QByteArray &url, const QByteArray &title, const QByteArray &description,
                   const QByteArray &keywords)
{
    const QByteArray bytes = Field(url, 261) + Field(title, 261) + Field(description, 1025) + Field(keywords, 1025);
    EXPECT_EQ(bytes.size(), int(sizeof(TAddBookmarkMessage)));
    return bytes;
}

class AddBookmarkQueueTest : public MainWindowTest
{
protected:
    AddBookmarkQueueTest()
        : m_suffix("VELMORA_INSTANCE_SUFFIX", "-queue-test-" + QByteArray::number(getpid()))
    {
    }

    void SetUp() override
    {
        MainWindowTest::SetUp();
        Prefs.FetchDesc = true;
        Prefs.FetchKeyw = true;
        Prefs.UseTitle = false;
        Prefs.GenKey = false;
        MakeCatalog(QStringLiteral("Inbox"));
        CreateAddBookmarkQueue();
        Window();
        frmMainNew->OpenCatalog(QStringLiteral("Inbox"), QByteArray());
        frmMainNew->RefreshTree(false);
        frmMainNew->AcceptQueuedBookmarks();
    }

    void TearDown() override
    {
        DestroyAddBookmarkQueue();
        // Whatever a failed test left waiting goes with its window.
        if (frmMainNew)
            AddQueuedBookmarks();
        MainWindowTest::TearDown();
    }

    static QString Path() { return TIpcQueue::PathFor(QString::fromLatin1(AddBookmarkQueueName)); }

    TCatalog &Inbox() { return *frmMainNew->OpenCatalogs.front()->Catalog; }

    // Runs the event loop until the sender has done all its connections:
    // the answer bytes of its last one, or -2 when it was still waiting.
    static int Answered(Sender &sender, int timeoutMs = 10000)
    {
        if (!QTest::qWaitFor([&] { return sender.Finished(); }, timeoutMs)) {
            sender.Kill();
            return -2;
        }
        return sender.AnswerBytes;
    }

    // The bookmarks in the root folder of the catalog's files on disk.
    static int CountOnDisk()
    {
        TCatalog onDisk(QStringLiteral("Inbox"), false);
        EXPECT_TRUE(onDisk.OpenReadOnly());
        return onDisk.ChildCount(0);
    }

    // True when the root folder of the files on disk holds a bookmark of
    // that address.
    static bool OnDisk(const QByteArray &address)
    {
        TCatalog onDisk(QStringLiteral("Inbox"), false);
        if (!onDisk.OpenReadOnly())
            return false;
        TUrl url;
        for (int i = 0; i < onDisk.ChildCount(0); ++i)
            if (onDisk.ReadUrl(onDisk.GetChild(0, i), url) && url.Url == address)
                return true;
        return false;
    }

    // The catalog's record, index and keyword files as they are on disk.
    QList<QByteArray> InboxFiles()
    {
        const QString base = Inbox().FileName.chopped(4);
        return {TestSupport::ReadFile(base + ".vmc"), TestSupport::ReadFile(base + ".vmx"),
                TestSupport::ReadFile(base + ".vmk")};
    }

    // Waits until the root folder of the catalog holds count entries.
    bool WaitForCount(int count, int timeoutMs = 10000)
    {
        return QTest::qWaitFor([&] { return Inbox().ChildCount(0) >= count; }, timeoutMs) &&
               Inbox().ChildCount(0) == count;
    }

    TUrl Entry(int i)
    {
        TUrl url;
        EXPECT_TRUE(Inbox().ReadUrl(Inbox().GetChild(0, i), url));
        return url;
    }

    QByteArray KeywordsOf(const TUrl &url)
    {
        QByteArray text;
        Inbox().GetKeywordText(url.KeywordIds, text);
        return text;
    }

private:
    TestSupport::ScopedEnv m_suffix;
};

} // namespace

// The settings rules, in their order: the description takes the title
// before a blank title becomes the URL.
TEST_F(AddBookmarkQueueTest, SettingsRulesShapeTheBookmark)
{
    struct Case
    {
        const char *name;
        bool fetchDesc, fetchKeyw, useTitle;
        QByteArray title, description, keywords;
        QByteArray wantName, wantDescription, wantKeywords;
        bool genKey = false;
    };
    const Case cases[] = {
        {"as sent", true, true, false, "Title", "Desc", "one, two", "Title", "Desc", "one, two"},
        {"blank title", true, true, true, "   ", "", "", "http://site/", "   ", ""},
        {"description off, title used", false, true, true, "Title", "Desc", "k", "Title", "Title", "k"},
        {"keywords off", true, false, false, "Title", "Desc", "k", "Title", "Desc", ""},
        {"empty description stays without the title rule", true, true, false, "T", "", "", "T", "", ""},
        // Keywords sent are dropped, then made from the title as sent.
        {"keywords off, generated", true, false, false, "Great Page", "", "sent", "Great Page", "", "Great, Page",
         true},
        {"keywords sent win over generated", true, true, false, "Great Page", "", "sent", "Great Page", "", "sent",
         true},
    };
    int count = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Prefs.FetchDesc = c.fetchDesc;
        Prefs.FetchKeyw = c.fetchKeyw;
        Prefs.UseTitle = c.useTitle;
        Prefs.GenKey = c.genKey;
        Sender sender(Path(), {Message("http://site/", c.title, c.description, c.keywords)});
        EXPECT_EQ(Answered(sender), 4);
        EXPECT_EQ(sender.Answer, -1);
        ASSERT_TRUE(WaitForCount(++count));
        const TUrl url = Entry(count - 1);
        EXPECT_EQ(url.Url, QByteArray("http://site/"));
        EXPECT_EQ(url.Name, c.wantName);
        EXPECT_EQ(url.Description, c.wantDescription);
        EXPECT_EQ(KeywordsOf(url), c.wantKeywords);
        // Added where the selection is, selected, shown in the panel.
        ASSERT_EQ(frmMainNew->SelectedNodes().size(), 1);
        EXPECT_EQ(frmMainNew->SelectedNodes().front()->Data.Id, Inbox().GetChild(0, count - 1));
        EXPECT_EQ(frmMainNew->edtRemarks->toPlainText(), TextCodec::FromStored(c.wantDescription));
    }
}

// Fields filled to their full width with no NUL keep every byte; a short
// message counts its missing bytes as NUL.
TEST_F(AddBookmarkQueueTest, FullWidthAndShortMessages)
{
    QByteArray keywords;
    for (int i = 0; keywords.size() < 1025; ++i)
        keywords += QByteArray("k") + QByteArray::number(i).rightJustified(4, '0') + ';';
    keywords.truncate(1025); // ends with "k0170", no separator
    const QByteArray full = QByteArray(261, 'u') + QByteArray(261, 't') + QByteArray(1025, 'd') + keywords;
    Sender sender(Path(), {full});
    EXPECT_EQ(Answered(sender), 4);
    ASSERT_TRUE(WaitForCount(1));
    const TUrl url = Entry(0);
    EXPECT_EQ(url.Url, QByteArray(261, 'u'));
    EXPECT_EQ(url.Name, QByteArray(261, 't'));
    EXPECT_EQ(url.Description, QByteArray(1025, 'd'));
    const QByteArray stored = KeywordsOf(url);
    EXPECT_EQ(stored.count(','), 170);
    EXPECT_TRUE(stored.endsWith("k0170")) << stored.right(20).constData();

    // Only the URL and half of the title arrived.
    Sender shortSender(Path(), {Message("http://short/", "", "", "").left(261) + "Half"});
    EXPECT_EQ(Answered(shortSender), 4); // read after the time-out, then answered
    ASSERT_TRUE(WaitForCount(2));
    EXPECT_EQ(Entry(1).Url, QByteArray("http://short/"));
    EXPECT_EQ(Entry(1).Name, QByteArray("Half"));
}

// Before the window takes bookmarks they wait, in order, and so do their
// senders (no answer yet); with no catalog open they are answered and the
// user is told once.
TEST_F(AddBookmarkQueueTest, MessagesWaitForTheWindowAndNeedACatalog)
{
    frmMainNew->AcceptsQueuedBookmarks = false;
    std::vector<SenderPlan> plans;
    for (const char *name : {"first", "second", "third"})
        plans.push_back({Message("http://x/", name, "", "")});
    Sender sender(Path(), plans);
    QTest::qWait(300);
    EXPECT_FALSE(sender.Finished()) << "answered before the bookmark was added";
    EXPECT_EQ(Inbox().ChildCount(0), 0);
    frmMainNew->AcceptQueuedBookmarks();
    EXPECT_EQ(Answered(sender), 4);
    EXPECT_EQ(sender.MinusOnes, 3);
    EXPECT_EQ(CountOnDisk(), 3);
    EXPECT_EQ(Captions(Model().Root(0)), (QStringList{"first", "second", "third"}));

    frmMainNew->CloseAllCatalogs();
    frmMainNew->RefreshTree(false);
    MessageBoxTestHook::Reset();
    MessageBoxTestHook::SetEnabled(true);
    Sender lost(Path(), std::vector<SenderPlan>(5, SenderPlan{Message("http://lost/", "Lost", "", "")}));
    EXPECT_EQ(Answered(lost), 4);
    EXPECT_EQ(lost.MinusOnes, 5);
    EXPECT_TRUE(QTest::qWaitFor([] { return !MessageBoxTestHook::ShownTexts().isEmpty(); }, 3000));
    QTest::qWait(50);
    const QStringList shown = MessageBoxTestHook::ShownTexts();
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_LE(shown.size(), 5);
    for (const QString &text : shown)
        EXPECT_EQ(text, QStringLiteral("Bookmark cannot be added because no catalog is open"));
    TCatalog inbox(QStringLiteral("Inbox"), false);
    ASSERT_TRUE(inbox.Open());
    EXPECT_EQ(inbox.ChildCount(0), 3);
}

// Several senders at once, each sending one message after the other: every
// message is added exactly once, and each sender's in the order it sent them.
TEST_F(AddBookmarkQueueTest, FloodFromManySendersArrivesWholeAndInOrder)
{
    constexpr int kSenders = 8;
    constexpr int kEach = 25;
    std::vector<std::unique_ptr<Sender>> senders;
    for (int s = 0; s < kSenders; ++s) {
        std::vector<SenderPlan> plans;
        for (int i = 0; i < kEach; ++i) {
            const QByteArray name = "s" + QByteArray::number(s) + "-" + QByteArray::number(i);
            plans.push_back({Message("http://flood/" + name, name, "", "")});
        }
        senders.push_back(std::make_unique<Sender>(Path(), plans));
    }
    // The moment the last sender has its answer, the files on disk hold
    // every bookmark: nothing is answered before it is stored.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::all_of(senders.begin(), senders.end(), [](auto &s) { return s->Finished(); }); }, 30000));
    TCatalog onDisk(QStringLiteral("Inbox"), false);
    ASSERT_TRUE(onDisk.OpenReadOnly());
    ASSERT_EQ(onDisk.ChildCount(0), kSenders * kEach);
    TUrl url;
    for (int i = 0; i < kSenders * kEach; ++i)
        EXPECT_TRUE(onDisk.ReadUrl(onDisk.GetChild(0, i), url)) << i;
    for (auto &sender : senders) {
        EXPECT_EQ(sender->AnswerBytes, 4);
        EXPECT_EQ(sender->MinusOnes, kEach);
    }

    ASSERT_EQ(Inbox().ChildCount(0), kSenders * kEach);
    std::vector<int> next(kSenders, 0);
    for (int i = 0; i < kSenders * kEach; ++i) {
        const QByteArray name = Entry(i).Name;
        const int dash = name.indexOf('-');
        const int s = name.mid(1, dash - 1).toInt();
        ASSERT_TRUE(s >= 0 && s < kSenders) << name.constData();
        EXPECT_EQ(name.mid(dash + 1).toInt(), next[size_t(s)]) << name.constData();
        ++next[size_t(s)];
    }
    for (int s = 0; s < kSenders; ++s)
        EXPECT_EQ(next[size_t(s)], kEach);
}

// A dialog in progress may hold on to the tree's nodes: messages wait until
// it has closed, and their senders have no answer meanwhile.
TEST_F(AddBookmarkQueueTest, MessagesWaitWhileADialogIsOpen)
{
    QDialog dialog(frmMainNew);
    Sender sender(Path(), {Message("http://modal/", "Modal", "", "")});
    int countWhileOpen = -1;
    bool answeredWhileOpen = true;
    QTimer::singleShot(0, &dialog, [&] {
        QTest::qWait(300);
        countWhileOpen = Inbox().ChildCount(0);
        answeredWhileOpen = sender.Finished();
        dialog.accept();
    });
    dialog.exec();
    EXPECT_EQ(countWhileOpen, 0);
    EXPECT_FALSE(answeredWhileOpen);
    EXPECT_EQ(Answered(sender), 4);
    EXPECT_EQ(Inbox().ChildCount(0), 1);
}

// A bookmark that could not be stored gets no answer: a failed write at
// each point of one queued add (keywords, record, folder, the batch's index)
// leaves the sender without one, the user told and the catalog's files as
// they were; the queue goes on with the next message. Only a write after
// the batch's commit (freeing the folder's old block) may fail and still
// leave the bookmark stored and answered.
TEST_F(AddBookmarkQueueTest, NoAnswerWhenTheBookmarkCannotBeStored)
{
    const QByteArray message = Message("http://fail/", "Fail", "about it", "fresh, words");
    // How many writes one add makes (into a catalog that already holds one).
    Sender first(Path(), {Message("http://first/", "First", "", "older")});
    ASSERT_EQ(Answered(first), 4);
    SetWriteFaultPlan(1000000);
    Sender counted(Path(), {message});
    ASSERT_EQ(Answered(counted), 4);
    const int writes = WriteFaultCount();
    SetWriteFaultPlan(0);
    ASSERT_GT(writes, 0);
    int refused = 0;
    for (int target = 1; target <= writes; ++target) {
        SCOPED_TRACE(target);
        const QByteArray address = "http://fail/" + QByteArray::number(target);
        MessageBoxTestHook::Reset();
        MessageBoxTestHook::SetEnabled(true);
        const QList<QByteArray> before = InboxFiles();
        SetWriteFaultPlan(target);
        Sender failing(Path(), {Message(address, "Fail", "about it", "fresh, words")});
        const int answer = Answered(failing);
        SetWriteFaultPlan(0);
        if (answer == 4) {
            EXPECT_TRUE(OnDisk(address)) << "answered, but not stored";
        } else {
            ++refused;
            EXPECT_EQ(answer, 0);
            EXPECT_FALSE(MessageBoxTestHook::ShownTexts().isEmpty()) << "the failure was not shown";
            EXPECT_EQ(InboxFiles(), before) << "a failed batch changed the files";
        }
        // The tree shows what the catalog holds: a refused bookmark has no node.
        TBookmarkNode *root = frmMainNew->TreeModel->Root(0);
        frmMainNew->TreeModel->LoadChildren(root);
        EXPECT_EQ(int(root->Children.size()), Inbox().ChildCount(0));
        // The tree as the files are, then the next message is stored and answered.
        frmMainNew->RefreshTree(false);
        const QByteArray next = "http://next/" + QByteArray::number(target);
        Sender after(Path(), {Message(next, "Next", "", "")});
        EXPECT_EQ(Answered(after), 4);
        EXPECT_TRUE(OnDisk(next));
    }
    EXPECT_GT(refused, 2);
}

// A sync of the batch that fails (EIO) at any step of one queued add is a
// failed add: no answer, the user told and the catalog's files as they
// were, as for a failed write; the queue goes on with the next message.
TEST_F(AddBookmarkQueueTest, NoAnswerWhenASyncOfTheBatchFails)
{
    Sender first(Path(), {Message("http://first/", "First", "", "older")});
    ASSERT_EQ(Answered(first), 4);
    // How many syncs one add makes.
    const int syncs = TestSupport::CountSyncSteps([&] {
        Sender counted(Path(), {Message("http://counted/", "Counted", "", "fresh, words")});
        ASSERT_EQ(Answered(counted), 4);
    });
    ASSERT_GT(syncs, 0);
    for (int failing = 1; failing <= syncs; ++failing) {
        SCOPED_TRACE("sync step " + std::to_string(failing) + " fails");
        const QByteArray address = "http://sync/" + QByteArray::number(failing);
        MessageBoxTestHook::Reset();
        MessageBoxTestHook::SetEnabled(true);
        const QList<QByteArray> before = InboxFiles();
        {
            TestSupport::TFailingSync failure(failing);
            Sender failed(Path(), {Message(address, "Sync", "", "new" + QByteArray::number(failing))});
            EXPECT_EQ(Answered(failed), 0) << "answered, although a sync failed";
        }
        EXPECT_FALSE(OnDisk(address));
        EXPECT_FALSE(MessageBoxTestHook::ShownTexts().isEmpty()) << "the failure was not shown";
        EXPECT_EQ(InboxFiles(), before) << "a failed batch changed the files";
        frmMainNew->RefreshTree(false);
        const QByteArray next = "http://next/" + QByteArray::number(failing);
        Sender after(Path(), {Message(next, "Next", "", "")});
        EXPECT_EQ(Answered(after), 4);
        EXPECT_TRUE(OnDisk(next));
    }
}

// Senders waiting when the queue ends are dropped, not answered, and the
// queue ends at once: more of them than the queue has workers, so that some
// wait on the main thread and the rest for a worker.
TEST_F(AddBookmarkQueueTest, EndingTheQueueDropsWaitingSenders)
{
    frmMainNew->AcceptsQueuedBookmarks = false;
    std::vector<std::unique_ptr<Sender>> senders;
    for (int i = 0; i < 24; ++i) // more than the queue's worker threads
        senders.push_back(std::make_unique<Sender>(Path(), SenderPlan{Message("http://w/", "Waiting", "", "")}));
    QTest::qWait(300);
    QElapsedTimer timer;
    timer.start();
    DestroyAddBookmarkQueue();
    EXPECT_LT(timer.elapsed(), 2000);
    for (auto &sender : senders) {
        ASSERT_TRUE(sender->Finished(5000));
        EXPECT_EQ(sender->AnswerBytes, 0);
    }
    frmMainNew->AcceptQueuedBookmarks();
    QTest::qWait(100);
    EXPECT_EQ(Inbox().ChildCount(0), 0);
    EXPECT_EQ(CountOnDisk(), 0);
}
