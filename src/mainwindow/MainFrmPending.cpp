// Smallest bodies of the frame, tray and filter handlers until their own
// files (MainFrmFrame.cpp, MainFrmFilter.cpp) replace them.
#include "MainFrm.h"

#include <QCoreApplication>
#include <QStringList>

// --- frame, painting and tray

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
