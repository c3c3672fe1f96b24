// Whole-file rewrites: the new contents go to a temporary file that replaces
// the old one only when every byte was written, so a crash or a full disk
// never leaves a half-written file behind.
//
// Every write of the catalog store (record file writes and resizes, index
// and keyword files) first asks NextWriteFault(), so that tests can make
// one of them fail or stop the program's writes at any point.
#pragma once

#include <QByteArray>
#include <QString>

// Who may read a file written whole.
enum class TFileAccess {
    AsBefore, // a replaced file keeps its mode and group; a new one follows its folder (FilePrivacy.h)
    OwnerOnly // owner-only, also where the file it replaces was readable by others
};

// Writes data to path through a temporary file and a rename. On failure the
// old file stays as it was, *error (when given) says why, and the result is
// false. The rights are set before the first byte is written.
bool SaveFileAtomically(const QString &path, const QByteArray &data, QString *error = nullptr,
                        TFileAccess access = TFileAccess::AsBefore);

enum class TWriteFault {
    None, // write as usual
    Fail, // fail this write with ENOSPC (a data write may have written a part first)
    Drop  // report success without writing: the program died before this write
};

// What the next write is to do; counts the writes while a plan is set.
TWriteFault NextWriteFault();

// Test hook. Write number `target` (counted from 1 after this call) fails;
// with `crash`, it and every later write are dropped instead. 0 turns the
// plan off.
void SetWriteFaultPlan(int target, bool crash = false);
// Writes counted since the plan was set, and whether a crash plan has struck.
int WriteFaultCount();
bool WriteCrashHappened();
