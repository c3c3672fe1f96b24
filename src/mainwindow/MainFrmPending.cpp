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
