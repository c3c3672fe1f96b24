#include "ContThread.h"

#include "FastStrings.h"
#include "TextCodec.h"

#include <QCoreApplication>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

int TContentThread::TimeoutMs = 20000;

namespace {

std::mutex g_liveMutex;
std::set<TContentThread *> g_live;
std::set<const TContentThread *> g_aborted;

// Stops what is left at the very end of the process, after the application
// object is gone (static destruction), so no fetch outlives the program.
struct TExitGuard
{
    ~TExitGuard() { TContentThread::AbortAll(); }
};
TExitGuard g_exitGuard;

bool IsAborted(const TContentThread *thread)
{
    std::lock_guard<std::mutex> lock(g_liveMutex);
    return g_aborted.count(thread) != 0;
}

struct TTransfer
{
    const TContentThread *Thread = nullptr;
    QByteArray Body;
};

size_t WriteBody(char *data, size_t size, size_t count, void *user)
{
    auto *transfer = static_cast<TTransfer *>(user);
    const size_t bytes = size * count;
    const size_t room = size_t(TContentThread::kMaxBytes) - size_t(transfer->Body.size());
    transfer->Body.append(data, qsizetype(std::min(bytes, room)));
    // Returning less than was offered ends the transfer: the cap is reached.
    return bytes <= room ? bytes : 0;
}

int Progress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return IsAborted(static_cast<TTransfer *>(user)->Thread) ? 1 : 0;
}

// Appends the text between two 1-based positions (exclusive) of the page.
QByteArray Between(const QByteArray &text, int32_t first, int32_t end)
{
    return text.mid(first - 1, end - first);
}

// The content value of the first content="..." after the name attribute.
QByteArray MetaContent(const QByteArray &text, const QByteArray &nameAttribute)
{
    static const QByteArray content("content=\"");
    const int32_t name = FindNoCase(text, nameAttribute);
    if (name == 0)
        return QByteArray();
    const int32_t value = FindNoCase(text, content, name + 1);
    if (value == 0)
        return QByteArray();
    const int32_t first = value + int32_t(content.size());
    const int32_t close = FindNoCase(text, QByteArray("\""), first);
    if (close == 0)
        return QByteArray();
    return Between(text, first, close);
}

} // namespace

void ExtractPageContent(const QByteArray &Body, QByteArray &Title, QByteArray &Description,
                        QByteArray &Keywords)
{
    // The page text: the body's lines, each ended by CR LF; a NUL ends it.
    QByteArray text;
    text.reserve(Body.size() + Body.size() / 16 + 2);
    const char *p = Body.constData();
    const char *const end = p + Body.size();
    bool open = false; // a line has characters not yet ended
    while (p < end && *p != '\0') {
        const char *next = p;
        while (next < end && *next != '\r' && *next != '\n' && *next != '\0')
            ++next;
        text.append(p, next - p);
        open = next > p;
        if (next < end && (*next == '\r' || *next == '\n')) {
            text.append("\r\n", 2);
            open = false;
            if (*next == '\r' && next + 1 < end && next[1] == '\n')
                ++next;
            ++next;
        }
        p = next;
    }
    if (open)
        text.append("\r\n", 2);

    static const QByteArray titleOpen("<title>");
    static const QByteArray titleClose("</title>");
    const int32_t titleAt = FindNoCase(text, titleOpen);
    if (titleAt != 0) {
        const int32_t closeAt = FindNoCase(text, titleClose, titleAt + 1);
        if (closeAt != 0)
            Title = Between(text, titleAt + int32_t(titleOpen.size()), closeAt);
    }
    Description = MetaContent(text, QByteArray("meta name=\"description\""));
    Keywords = MetaContent(text, QByteArray("meta name=\"keywords\""));
}

TContentThread::TContentThread(QObject *parent)
    : QThread(parent)
{
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        if (QCoreApplication *app = QCoreApplication::instance()) {
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { TContentThread::AbortAll(); });
            qAddPostRoutine([] { TContentThread::AbortAll(); });
        }
    });
    {
        std::lock_guard<std::mutex> lock(g_liveMutex);
        g_live.insert(this);
    }
    // finished is emitted on the worker thread; the handler runs on the
    // thread this object lives on (the main thread).
    connect(this, &QThread::finished, this, [this] { Finished(); }, Qt::QueuedConnection);
}

TContentThread::~TContentThread()
{
    wait();
    std::lock_guard<std::mutex> lock(g_liveMutex);
    g_live.erase(this);
    g_aborted.erase(this);
}

int TContentThread::LiveCount()
{
    std::lock_guard<std::mutex> lock(g_liveMutex);
    return int(g_live.size());
}

void TContentThread::AbortAll()
{
    std::set<TContentThread *> threads;
    {
        std::lock_guard<std::mutex> lock(g_liveMutex);
        threads = g_live;
        g_aborted.insert(threads.begin(), threads.end());
    }
    for (TContentThread *thread : threads)
        thread->wait();
    // Self-deleting threads would be deleted by a handler that no longer
    // runs: they go now (their queued notifications go with them).
    for (TContentThread *thread : threads) {
        if (thread->FreeOnTerminate)
            delete thread;
    }
}

void TContentThread::Finished()
{
    wait(); // finished is emitted just before the thread has fully ended
    if (!IsAborted(this) && OnTerminate)
        OnTerminate(this);
    if (FreeOnTerminate)
        deleteLater();
}

void TContentThread::run()
{
    const QByteArray url = Url.toUtf8();
    const QByteArray range = "1-2048";
    TTransfer transfer;
    transfer.Thread = this;

    CURL *curl = curl_easy_init();
    if (!curl)
        return;
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_PROXY, ""); // no proxy, whatever the environment says
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_RANGE, range.constData());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(TimeoutMs));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(TimeoutMs));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    // Neither the outcome nor the status matters: whatever body arrived is read.
    curl_easy_perform(curl);
    curl_easy_cleanup(curl);

    QByteArray title, description, keywords;
    ExtractPageContent(transfer.Body, title, description, keywords);
    Title = TextCodec::FromStored(title);
    Description = TextCodec::FromStored(description);
    Keywords = TextCodec::FromStored(keywords);
}
