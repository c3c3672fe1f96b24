// The add-bookmark queue's handler: worker threads copy each message's texts
// into a list that the main thread empties into the tree, applying the same
// settings rules as bookmarking the current page.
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
#include <QStringList>
#include <QTimer>

#include <cstring>
#include <deque>
#include <mutex>

namespace {

// Longest stretch of adding in one turn of the event loop, so that the
// window stays responsive while a flood of messages arrives.
constexpr int kSliceMs = 20;
constexpr int kModalRetryMs = 200;

std::mutex gPendingLock;
std::deque<TAddBookmarkFields> gPending;
bool gDraining = false; // main thread only

QString FieldText(const char *field, size_t size)
{
    const void *nul = std::memchr(field, 0, size);
    const size_t length = nul ? size_t(static_cast<const char *>(nul) - field) : size;
    return TextCodec::FromStored(QByteArray(field, int(length)));
}

bool TakePending(TAddBookmarkFields &fields)
{
    std::lock_guard<std::mutex> guard(gPendingLock);
    if (gPending.empty())
        return false;
    fields = std::move(gPending.front());
    gPending.pop_front();
    return true;
}

void PostDrain()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &AddQueuedBookmarks, Qt::QueuedConnection);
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

void AddBookmarkIpcCallback(const QString &, const char *messageBuf, uint32_t, char *answerBuf, uint32_t answerLen)
{
    if (answerBuf && answerLen >= 4)
        std::memset(answerBuf, 0xFF, 4); // -1, whatever the message holds
    // The layer hands over a whole message buffer (missing bytes are NUL).
    TAddBookmarkMessage message;
    std::memcpy(&message, messageBuf, sizeof message);
    TAddBookmarkFields fields = DecodeAddBookmarkMessage(message);
    bool first = false;
    {
        std::lock_guard<std::mutex> guard(gPendingLock);
        first = gPending.empty();
        gPending.push_back(std::move(fields));
    }
    if (first)
        PostDrain();
}

void CreateAddBookmarkQueue()
{
    const QString name = QString::fromLatin1(AddBookmarkQueueName);
    CreateIpcQueue(name, AddBookmarkIpcCallback, 16, 4096, int(sizeof(TAddBookmarkMessage)), 4);
}

void DestroyAddBookmarkQueue()
{
    DestroyIpcQueue(QString::fromLatin1(AddBookmarkQueueName));
}

void AddQueuedBookmarks()
{
    // A message box below runs its own event loop; the outer call goes on
    // with whatever arrives meanwhile.
    if (gDraining || !frmMainNew || !frmMainNew->AcceptsQueuedBookmarks)
        return;
    // A dialog in progress may hold on to nodes of the tree: the messages
    // wait until it has closed.
    if (QApplication::activeModalWidget()) {
        QTimer::singleShot(kModalRetryMs, QCoreApplication::instance(), &AddQueuedBookmarks);
        return;
    }
    gDraining = true;
    QElapsedTimer slice;
    slice.start();
    // The bookmarks of one turn go into the catalogs as one batch: the index
    // file is written once at its end, not after each of them.
    QStringList batch;
    for (const auto &desc : frmMainNew->OpenCatalogs) {
        desc->Catalog->BeginUpdate();
        batch << desc->Name;
    }
    TAddBookmarkFields fields;
    while (frmMainNew && frmMainNew->AcceptsQueuedBookmarks && TakePending(fields)) {
        if (frmMainNew->OpenCatalogs.empty()) {
            // Everything waiting now is answered already and cannot be
            // added: one notice for all of it.
            while (TakePending(fields)) {
            }
            ShowMessageBox(QStringLiteral("Bookmark cannot be added because no catalog is open"), mkError);
            continue;
        }
        frmMainNew->AddBookmarkFromQueue(fields.Url, fields.Title, fields.Description, fields.Keywords);
        if (slice.elapsed() >= kSliceMs) {
            // The rest in a later turn, after input and painting.
            QTimer::singleShot(0, QCoreApplication::instance(), &AddQueuedBookmarks);
            break;
        }
    }
    // A catalog closed meanwhile has ended its batch on closing.
    for (const QString &name : batch)
        if (frmMainNew)
            for (const auto &desc : frmMainNew->OpenCatalogs)
                if (desc->Name == name && desc->Catalog->InUpdate())
                    desc->Catalog->EndUpdate();
    gDraining = false;
}

void TfrmMainNew::AcceptQueuedBookmarks()
{
    AcceptsQueuedBookmarks = true;
    AddQueuedBookmarks();
}

void TfrmMainNew::AddBookmarkFromQueue(QString Url, QString Title, QString Description, QString Keywords)
{
    ApplyPageSettings(Url, Title, Description, Keywords);
    AddBookmarkFromFields(Url, Title, Description, Keywords);
}
