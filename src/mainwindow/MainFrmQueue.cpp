// The add-bookmark queue's handler: a worker thread hands each message to
// the main thread and waits; the main thread adds what has arrived in one
// batch per turn of the event loop, applying the same settings rules as
// bookmarking the current page, and releases the workers once the batch is
// on disk: they answer the senders whose bookmarks it holds and close the
// others' connections without an answer.
#include "AddBookmarkQueue.h"
#include "MainFrm.h"

#include "Catalog.h"

#include "app/Preferences.h"
#include "app/WindowHelpers.h"
#include "platform/IpcQueue.h"
#include "platform/TextCodec.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Longest stretch of adding in one turn of the event loop, so that the
// window stays responsive while a flood of messages arrives.
constexpr int kSliceMs = 20;
constexpr int kRetryMs = 200;
// Worker threads of the queue: the most messages handed to the main thread
// at once (each worker waits for its own), and connections held in all.
constexpr int kWorkers = 16;
constexpr int kMaxWaiting = 4096;

// One message on its way into a catalog. Its worker waits on Settled: true
// sends the answer, false closes the connection without one.
struct TQueuedBookmark
{
    TAddBookmarkFields Fields;
    std::promise<bool> Settled;
};
using TQueuedPtr = std::shared_ptr<TQueuedBookmark>;

// Messages handed over and not yet taken by the main thread: at most one
// per worker. While the queue is not open, messages are refused at once.
std::mutex gPendingLock;
std::deque<TQueuedPtr> gPending;
bool gOpen = false;
bool gDraining = false; // main thread only

QString FieldText(const char *field, size_t size)
{
    const void *nul = std::memchr(field, 0, size);
    const size_t length = nul ? size_t(static_cast<const char *>(nul) - field) : size;
    return TextCodec::FromStored(QByteArray(field, int(length)));
}

// The oldest message waiting, left in place (only the main thread takes
// messages, so it is still the oldest when PopPending runs).
TQueuedPtr PeekPending()
{
    std::lock_guard<std::mutex> guard(gPendingLock);
    return gPending.empty() ? nullptr : gPending.front();
}

void PopPending()
{
    std::lock_guard<std::mutex> guard(gPendingLock);
    gPending.pop_front();
}

void PostDrain()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &AddQueuedBookmarks, Qt::QueuedConnection);
}

bool Contains(const std::vector<TCatalog *> &catalogs, const TCatalog *catalog)
{
    return std::find(catalogs.begin(), catalogs.end(), catalog) != catalogs.end();
}

// A message taken into the batch, and where it went.
struct TBatchEntry
{
    TQueuedPtr Item;
    TCatalog *Catalog = nullptr; // the catalog it was added to; null when not added
    bool NoCatalog = false;      // nothing was open: answered without storing
    TBookmarkNode *Node = nullptr; // its node; valid until the batch ends
};

// One batch on the main thread: the messages of one slice go into their
// catalogs between BeginUpdate and EndUpdate; a sender is answered only when
// its catalog's EndUpdate has put the batch on disk. False when the next
// message has to wait for another operation's batch to end.
bool AddBatch()
{
    QElapsedTimer slice;
    slice.start();
    std::vector<TCatalog *> begun; // catalogs whose batch this is
    std::vector<TBatchEntry> taken;
    bool retryLater = false;
    while (frmMainNew && frmMainNew->AcceptsQueuedBookmarks && slice.elapsed() < kSliceMs) {
        TQueuedPtr item = PeekPending();
        if (!item)
            break;
        if (frmMainNew->OpenCatalogs.empty()) {
            PopPending();
            taken.push_back({item, nullptr, true});
            continue;
        }
        TCatalog *catalog = frmMainNew->QueueTargetCatalog();
        // A batch of some other operation in that catalog would end after
        // this one: its messages wait until it has ended.
        if (catalog && catalog->InUpdate() && !Contains(begun, catalog)) {
            retryLater = true;
            break;
        }
        PopPending();
        if (catalog && !Contains(begun, catalog)) {
            catalog->BeginUpdate();
            begun.push_back(catalog);
        }
        const TAddBookmarkFields &f = item->Fields;
        TBookmarkNode *node = frmMainNew->AddBookmarkFromQueue(f.Url, f.Title, f.Description, f.Keywords);
        const bool added = node && node->Data.Catalog == catalog;
        taken.push_back({item, added ? catalog : nullptr, false, added ? node : nullptr});
    }

    // The folders that got nodes, by catalog and id: a batch taken back
    // takes its nodes with it.
    QList<QPair<TCatalog *, int32_t>> folders;
    for (const TBatchEntry &entry : taken)
        if (entry.Node && entry.Node->Parent && !folders.contains({entry.Catalog, entry.Node->Parent->Data.Id}))
            folders.append({entry.Catalog, entry.Node->Parent->Data.Id});

    // The batch is committed in each catalog still open (one closed
    // meanwhile has ended the batch on closing; its senders get no answer).
    std::vector<TCatalog *> stored;
    std::vector<TCatalog *> failed;
    for (TCatalog *catalog : begun) {
        bool open = false;
        if (frmMainNew)
            for (const auto &desc : frmMainNew->OpenCatalogs)
                open = open || desc->Catalog.get() == catalog;
        if (open && catalog->InUpdate())
            (catalog->EndUpdate() ? stored : failed).push_back(catalog);
    }
    if (frmMainNew && !failed.empty()) {
        TBookmarkTreeModel &model = *frmMainNew->TreeModel;
        for (TBookmarkNode *node = model.FirstNode(); node; node = model.NextNode(node))
            if (Contains(failed, node->Data.Catalog) && folders.contains({node->Data.Catalog, node->Data.Id}))
                model.AppendNewChildren(node);
    }
    bool noCatalog = false;
    for (TBatchEntry &entry : taken) {
        noCatalog = noCatalog || entry.NoCatalog;
        entry.Item->Settled.set_value(entry.NoCatalog || (entry.Catalog && Contains(stored, entry.Catalog)));
    }
    // The senders have their answers; the user is told once.
    if (noCatalog)
        ShowMessageBox(QStringLiteral("Bookmark cannot be added because no catalog is open"), mkError);
    return !retryLater;
}

} // namespace

TAddBookmarkFields DecodeAddBookmarkMessage(const TAddBookmarkMessage &message)
{
    TAddBookmarkFields fields;
    fields.Url = FieldText(message.Url, sizeof message.Url);
    fields.Title = FieldText(message.Title, sizeof message.Title);
    fields.Description = FieldText(message.Description, sizeof message.Description);
    fields.Keywords = FieldText(message.Keywords, sizeof message.Keywords);
    return fields;
}

bool AddBookmarkIpcCallback(const QString &, const char *messageBuf, uint32_t, char *answerBuf, uint32_t answerLen)
{
    if (answerBuf && answerLen >= 4)
        std::memset(answerBuf, 0xFF, 4); // -1, whatever the message holds
    // The layer hands over a whole message buffer (missing bytes are NUL).
    TAddBookmarkMessage message;
    std::memcpy(&message, messageBuf, sizeof message);
    auto item = std::make_shared<TQueuedBookmark>();
    item->Fields = DecodeAddBookmarkMessage(message);
    std::future<bool> settled = item->Settled.get_future();
    bool first = false;
    {
        std::lock_guard<std::mutex> guard(gPendingLock);
        if (!gOpen)
            return false;
        first = gPending.empty();
        gPending.push_back(std::move(item));
    }
    if (first)
        PostDrain();
    return settled.get();
}

void CreateAddBookmarkQueue()
{
    {
        std::lock_guard<std::mutex> guard(gPendingLock);
        gOpen = true;
    }
    const QString name = QString::fromLatin1(AddBookmarkQueueName);
    CreateIpcQueue(name, AddBookmarkIpcCallback, kWorkers, kMaxWaiting, int(sizeof(TAddBookmarkMessage)), 4);
}

void DestroyAddBookmarkQueue()
{
    // The workers waiting for the main thread are released first: their
    // messages are dropped, the senders get no answer.
    std::deque<TQueuedPtr> dropped;
    {
        std::lock_guard<std::mutex> guard(gPendingLock);
        gOpen = false;
        dropped.swap(gPending);
    }
    for (const TQueuedPtr &item : dropped)
        item->Settled.set_value(false);
    DestroyIpcQueue(QString::fromLatin1(AddBookmarkQueueName));
}

void AddQueuedBookmarks()
{
    // A message box below runs its own event loop; what arrives meanwhile
    // waits for the next batch.
    if (gDraining || !frmMainNew || !frmMainNew->AcceptsQueuedBookmarks)
        return;
    // A dialog in progress may hold on to nodes of the tree: the messages
    // wait until it has closed.
    if (QApplication::activeModalWidget()) {
        QTimer::singleShot(kRetryMs, QCoreApplication::instance(), &AddQueuedBookmarks);
        return;
    }
    gDraining = true;
    const bool free = AddBatch();
    gDraining = false;
    // The rest in a later turn, after input and painting.
    if (!free)
        QTimer::singleShot(kRetryMs, QCoreApplication::instance(), &AddQueuedBookmarks);
    else if (PeekPending())
        QTimer::singleShot(0, QCoreApplication::instance(), &AddQueuedBookmarks);
}

void TfrmMainNew::AcceptQueuedBookmarks()
{
    AcceptsQueuedBookmarks = true;
    AddQueuedBookmarks();
}

TBookmarkNode *TfrmMainNew::AddBookmarkFromQueue(QString Url, QString Title, QString Description, QString Keywords)
{
    ApplyPageSettings(Url, Title, Description, Keywords);
    return AddBookmarkFromFields(Url, Title, Description, Keywords);
}

TCatalog *TfrmMainNew::QueueTargetCatalog() const
{
    TCatalog *catalog = nullptr;
    int32_t parentId = 0;
    TBookmarkNode *treeParent = nullptr;
    return AddTarget(FirstSelectedNode(), catalog, parentId, treeParent) ? catalog : nullptr;
}
