/*
 * Finds the web page a browser on the desktop is showing, and shares each scan's results through
 * the global variables below. GrabBrowserPage first looks for a browser frame whose address bar
 * can be read. If none is found, it asks a visible Mozilla-family browser or Opera over DDE and
 * splits the reply with ParseWindowInfoReply. When a URL is found and the options ask for it, it
 * starts a self-deleting content fetch that reports through OnPageContent. GrabIEPage only locates
 * the frame's page window and returns false on every path.
 */
#include "Grabber.h"

#include "ContThread.h"
#include "Dde.h"
#include "TextCodec.h"

// Each fetch copies this handler when it starts, so replacing it later does not change fetches
// already running.
std::function<void(TContentThread *)> OnPageContent;
QString FoundUrl;
QString FoundTitle;
bool OperaFound = false;
bool MozillaFound = false;

QString GetWindowClassName(TWindowHandle Window)
{
    // A class name longer than 255 characters is cut to its first 255.
    return DesktopWindows().ClassName(Window).left(255);
}

bool GrabIEPage(QString &Url, QString &Title, QString &Description, QString &Keywords)
{
    Q_UNUSED(Description);
    Q_UNUSED(Keywords);
    TDesktopWindows &windows = DesktopWindows();
    const TWindowHandle frame = windows.FindWindow(QStringLiteral("IEFrame"));
    if (frame == 0)
        return false;
    const TWindowHandle view = windows.FindChildWindow(frame, QStringLiteral("Shell DocObject View"));
    const TWindowHandle server = windows.FindChildWindow(view, QStringLiteral("Internet Explorer_Server"));
    if (server == 0)
        return false;
    // The page would be read from the browser's document object, which this
    // desktop does not offer: the window is found, the page is not.
    if (!BrowserDocumentAvailable(server) && Title.isEmpty())
        Title = Url;
    // Every path returns false; the only output it can change is Title, which is set to Url when
    // the page window was found and Title was empty.
    return false;
}

bool GrabBrowserPage(QString &Url, QString &Title, const TPageFetchOptions &Fetch)
{
    TDesktopWindows &windows = DesktopWindows();
    // These are reset so a scan that finds nothing leaves no earlier result behind. FoundTitle is
    // not reset: every frame found overwrites it, even a frame without an address bar.
    FoundUrl.clear();
    OperaFound = false;
    MozillaFound = false;

    // First scan: a browser frame whose address bar can be read.
    const std::vector<TWindowHandle> topLevel = windows.TopLevelWindows();
    for (TWindowHandle window : topLevel) {
        const QString caption = windows.Text(window);
        const TWindowHandle frame = windows.FindWindow(QStringLiteral("IEFrame"), caption);
        if (frame == 0)
            continue;
        FoundTitle = windows.Text(frame);
        const TWindowHandle worker = windows.FindChildWindow(frame, QStringLiteral("WorkerW"));
        const TWindowHandle rebar = windows.FindChildWindow(worker, QStringLiteral("ReBarWindow32"));
        const TWindowHandle address = windows.FindChildWindow(rebar, QStringLiteral("ComboBoxEx32"));
        if (address == 0)
            continue;
        // The first frame that has an address bar ends the scan.
        FoundUrl = windows.Text(address);
        break;
    }

    if (!FoundUrl.isEmpty()) {
        Url = FoundUrl;
        Title = FoundTitle;
    } else {
        // Second scan: which browsers show a window.
        for (TWindowHandle window : topLevel) {
            if (!windows.IsVisible(window))
                continue;
            const QString className = GetWindowClassName(window);
            if (className == QLatin1String("OpWindow"))
                OperaFound = true;
            else if (className == QLatin1String("MozillaWindowClass"))
                MozillaFound = true;
        }
        QString reply;
        // A visible Mozilla window takes precedence over Opera. The three Mozilla service names
        // are tried in order until one gives a non-empty reply.
        if (MozillaFound) {
            reply = RequestBrowserWindowInfo(QStringLiteral("Netscape6"));
            if (reply.isEmpty())
                reply = RequestBrowserWindowInfo(QStringLiteral("Mozilla"));
            if (reply.isEmpty())
                reply = RequestBrowserWindowInfo(QStringLiteral("Mozilla Firebird"));
        } else if (OperaFound) {
            reply = RequestBrowserWindowInfo(QStringLiteral("Opera"));
        }
        // FoundUrl keeps the whole raw reply, not only its URL field.
        FoundUrl = reply;
        ParseWindowInfoReply(reply, Url, Title);
    }

    if (Title.isEmpty())
        Title = Url;
    const bool found = !Url.isEmpty();
    if (found && Fetch.UseHttp && (Fetch.FetchDesc || Fetch.FetchKeyw)) {
        // The thread deletes itself after its handler has run, and no pointer to it is kept here.
        auto *thread = new TContentThread;
        thread->Url = Url;
        thread->OnTerminate = OnPageContent;
        thread->FreeOnTerminate = true;
        thread->start();
    }
    return found;
}

QString RequestBrowserWindowInfo(const QString &Service)
{
    return TextCodec::FromStored(
        Dde::Request(Service, QStringLiteral("WWW_GetWindowInfo"), QStringLiteral("0xFFFFFFFF")));
}

void ParseWindowInfoReply(const QString &Reply, QString &Url, QString &Title)
{
    // Example: for the reply "u","[Home]",x the comma is at index 3. Url becomes u once its quotes
    // are removed. Title starts as "[Home]",x, and the text between the brackets gives Home. A
    // reply with no comma leaves Url empty, and a ']' before the '[' gives an empty Title.
    const qsizetype comma = Reply.indexOf(QLatin1Char(','));
    Url = comma < 0 ? QString() : Reply.left(comma);
    Url.remove(QLatin1Char('"'));
    Title = comma < 0 ? Reply : Reply.mid(comma + 1);
    const qsizetype open = Title.indexOf(QLatin1Char('['));
    const qsizetype close = Title.indexOf(QLatin1Char(']'));
    if (open >= 0 && close >= 0)
        Title = close > open ? Title.mid(open + 1, close - open - 1) : QString();
    Title.remove(QLatin1Char('"'));
}
