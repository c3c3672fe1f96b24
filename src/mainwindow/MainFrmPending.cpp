// Smallest bodies of the frame, tray and filter handlers until their own
// files (MainFrmFrame.cpp, MainFrmFilter.cpp) replace them.
#include "MainFrm.h"

#include <QCoreApplication>
#include <QStringList>

// --- frame, painting and tray

void TfrmMainNew::FormResize()
{
}

void TfrmMainNew::LayoutToolbar()
{
}

void TfrmMainNew::FormPaint()
{
}

void TfrmMainNew::SetTrayState(bool)
{
}

void TfrmMainNew::ShowMainForm()
{
    show();
    raise();
    activateWindow();
}

void TfrmMainNew::HideMainForm()
{
    hide();
}

void TfrmMainNew::CoolTrayIcon1Click()
{
    mnuRestoreClick();
}

void TfrmMainNew::mnuRestoreClick()
{
    if (isVisible())
        HideMainForm();
    else
        ShowMainForm();
}

void TfrmMainNew::mnuExitClick()
{
    Exiting = true;
    close();
}

void TfrmMainNew::CoolTrayIcon1MinimizeToTray()
{
}

bool TfrmMainNew::CoolTrayIcon1Startup()
{
    const QStringList arguments = QCoreApplication::arguments();
    return !(arguments.size() > 1 && arguments.at(1) == QLatin1String("-m"));
}

void TfrmMainNew::pmnTrayPopup()
{
}

void TfrmMainNew::mnuStayOnTopClick()
{
}

void TfrmMainNew::Tree1Collapsing(TBookmarkNode *)
{
}

void TfrmMainNew::pnlKeywordsMouseDown(const QPoint &)
{
}

void TfrmMainNew::pnlKeywordsMouseMove(const QPoint &)
{
}

void TfrmMainNew::pnlKeywordsMouseUp()
{
}

bool TfrmMainNew::vtKeywordsKeyDown(QKeyEvent *)
{
    return false;
}

// --- tree filter

void TfrmMainNew::NodeMatches(TBookmarkNode *)
{
}

bool TfrmMainNew::MatchesKeywords(const TIntegerList &, const TIntegerList &)
{
    return false;
}

bool TfrmMainNew::MatchesText(TCatalog *)
{
    return false;
}

bool TfrmMainNew::FolderMatchesText()
{
    return false;
}

void TfrmMainNew::ShowMatchPath(TBookmarkNode *)
{
}
