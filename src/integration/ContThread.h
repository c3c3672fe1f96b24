// The page content fetch: a worker thread that downloads the beginning of a
// page with libcurl and takes the page's title, meta description and meta
// keywords from it. The request is one GET, HTTP/1.0, no proxy, with the
// header "Range: bytes=1-2048"; a server that ignores the range is read up
// to 64 KiB, and the whole transfer has a time-out. Only http and https
// addresses are fetched.
//
// Life cycle: the creator sets Url, OnTerminate and FreeOnTerminate and
// calls start(). When the body has ended, OnTerminate runs on the main
// thread with the thread as its argument; afterwards the thread deletes
// itself when FreeOnTerminate is set. Several fetches may run at once. At
// program exit every fetch still running is stopped and waited for, and no
// handler runs any more.
#pragma once

#include <QByteArray>
#include <QString>
#include <QThread>

#include <functional>

class TContentThread : public QThread
{
    Q_OBJECT

public:
    explicit TContentThread(QObject *parent = nullptr);
    ~TContentThread() override;

    // Set by the creator before start().
    QString Url;
    std::function<void(TContentThread *)> OnTerminate;
    bool FreeOnTerminate = false;

    // Filled by the fetch; empty when the page did not have them.
    QString Title;
    QString Description;
    QString Keywords;

    // Limits of every fetch (tests shorten the time-out).
    static constexpr int kMaxBytes = 64 * 1024;
    static int TimeoutMs;

    // Stops every fetch still running and waits for it; their handlers do
    // not run. Called at program exit (also on its own through the
    // application's shutdown).
    static void AbortAll();
    // Number of fetch threads alive (started and not yet deleted).
    static int LiveCount();

protected:
    void run() override;

private:
    void Finished();
};

// The three searches over a fetched body (case-insensitive): the text of
// the first <title> element, and the content value following
// meta name="description" and meta name="keywords". The body is read as
// lines (a NUL byte ends it) joined with CR LF, as the page text. Outputs
// are stored bytes; a value that is not found is left empty.
void ExtractPageContent(const QByteArray &Body, QByteArray &Title, QByteArray &Description,
                        QByteArray &Keywords);
