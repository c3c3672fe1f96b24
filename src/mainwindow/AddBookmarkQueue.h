// The add-bookmark queue "VelmoraAddBookmark": other programs of the user
// send the URL, title, description and keywords of a page, and the main
// window adds the bookmark under its current selection; a sender is
// answered once its bookmark is on disk. The wire form is in
// docs/ADD-BOOKMARK-QUEUE.md.
#pragma once

#include <QString>

#include <cstdint>

constexpr const char *AddBookmarkQueueName = "VelmoraAddBookmark";

// One message: four text fields of fixed width in the stored 8-bit
// encoding, each running to its first NUL or over the whole field.
struct TAddBookmarkMessage
{
    char Url[261];
    char Title[261];
    char Description[1025];
    char Keywords[1025];
};
static_assert(sizeof(TAddBookmarkMessage) == 2572, "the message layout is fixed");

// The four texts of a message, as the main thread receives them.
struct TAddBookmarkFields
{
    QString Url;
    QString Title;
    QString Description;
    QString Keywords;
};

TAddBookmarkFields DecodeAddBookmarkMessage(const TAddBookmarkMessage &message);

// The queue's handler, on a worker thread: copies the fields, hands them to
// the main thread and waits until it has dealt with them. True (answer -1)
// once the bookmark is on disk, or when no catalog was open to take it;
// false (no answer) when it could not be stored or the queue is going away.
// It touches no window and no catalog.
bool AddBookmarkIpcCallback(const QString &name, const char *messageBuf, uint32_t messageLen, char *answerBuf,
                            uint32_t answerLen);

// Start and end of the main-window module: the queue exists in between.
// Ending it drops the messages still waiting: their senders get no answer.
void CreateAddBookmarkQueue();
void DestroyAddBookmarkQueue();

// Main thread: adds what has arrived, one batch per call, when the main
// window takes bookmarks (TfrmMainNew::AcceptQueuedBookmarks); until then
// messages wait, and so do their senders.
void AddQueuedBookmarks();
