// The current-page grabber: finds the web page a running browser shows, for
// "Bookmark current web page". Main thread only; not reentrant.
//
// GrabIEPage reads a page straight from the browser's document object; that
// object has no counterpart on this desktop, so it finds the window but
// never the document and returns false with its outputs untouched.
// GrabBrowserPage scans the windows: an address bar in the window structure
// the grabber knows, else it asks a visible Mozilla-family browser or Opera
// over DDE ("WWW_GetWindowInfo"); it may start a page content fetch whose
// result arrives later through OnPageContent.
#pragma once

#include "DesktopWindows.h"

#include <QString>

#include <functional>

class TContentThread;

// The handler every fetch started by the grabber runs on the main thread
// when it ends (empty: nothing runs).
extern std::function<void(TContentThread *)> OnPageContent;

// Results of the last window scan.
extern QString FoundUrl;
extern QString FoundTitle;
extern bool OperaFound;
extern bool MozillaFound;

// The settings that decide whether a found page's content is fetched (the
// caller reads them): HTTP allowed, and the description or the keywords wanted.
struct TPageFetchOptions
{
    bool UseHttp = false;
    bool FetchDesc = false;
    bool FetchKeyw = false;
};

// Url/Title/Description/Keywords are in/out: Description and Keywords keep
// what the caller passed unless the page has them.
bool GrabIEPage(QString &Url, QString &Title, QString &Description, QString &Keywords);
// True when a non-empty URL was found; the page fetch starts when Fetch asks
// for it.
bool GrabBrowserPage(QString &Url, QString &Title, const TPageFetchOptions &Fetch);

// One DDE request of "WWW_GetWindowInfo", item "0xFFFFFFFF"; '' on any failure.
QString RequestBrowserWindowInfo(const QString &Service);
// Url := the first field without quotes, Title := the rest (the part in
// square brackets when it has one), without quotes.
void ParseWindowInfoReply(const QString &Reply, QString &Url, QString &Title);
QString GetWindowClassName(TWindowHandle Window);
