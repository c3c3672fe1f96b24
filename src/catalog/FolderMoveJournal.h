// The written plan of a catalog-folder move. It is on disk before the first
// catalog file moves and goes only when the move is finished and the
// settings name the new folder, so a start after a crash finds it and can
// bring every catalog back together (CatalogFolderMove.h).
//
// File: a small JSON object written through a temporary file and a rename:
//   {"folderMove":1, "phase":"moving"|"moved", "from":..., "to":...,
//    "shared":bool, "before":{"custom":bool,"path":...},
//    "after":{"custom":bool,"path":...}, "files":[file names in "from"]}
// "moving": files may be in either folder, the settings still name "from";
// "moved": every file is in "to" (the commit point); the settings may name
// either folder until the plan is removed.
#pragma once

#include <QString>
#include <QStringList>

// What the settings hold for one catalog folder: the custom flag and the
// custom path (PrivCustom/CustomPath or SharedCustom/Shared).
struct TFolderSetting
{
    bool Custom = false;
    QString Path;
    bool operator==(const TFolderSetting &other) const { return Custom == other.Custom && Path == other.Path; }
};

struct TFolderMovePlan
{
    QString From;      // with a trailing '/'
    QString To;        // with a trailing '/'
    bool Shared = false;
    TFolderSetting Before;
    TFolderSetting After;
    QStringList Files; // the catalog files to move, by name
    bool Moved = false; // the phase: every file is in To

    // The catalogs of the plan: the base names of its record files.
    QStringList Catalogs() const;
};

// The fault seam (SafeWrite.h) in front of one file operation of a move:
// Skip when the process died before it (the operation then reports success
// and does nothing), Fail for a failure (errno ENOSPC), Go to do it.
enum class TFileStep { Go, Skip, Fail };
TFileStep NextFileStep();

namespace FolderMoveJournal {

// Writes the plan (through the fault seam, as every store write) and makes
// its folder entry durable. False when it could not be written.
bool Write(const QString &journalFile, const TFolderMovePlan &plan);

enum class TRead { Missing, Read, Damaged };
// Reads a plan. A file that is not a sound plan (bad JSON, a relative
// folder, a file name with a '/' or of another kind) reads as Damaged.
TRead Read(const QString &journalFile, TFolderMovePlan &plan);

// Removes the plan (through the fault seam). True when it is gone.
bool Remove(const QString &journalFile);

// Removes what writes of the plan cut short left beside it (the temporary
// files of its atomic writes).
void RemoveLeftovers(const QString &journalFile);

// Moves a damaged plan aside (journal + ".damaged"), so that it is kept for
// a person to look at and no start reads it again.
void SetAside(const QString &journalFile);

// Only one process at a time moves catalogs or recovers a plan: a lock on
// the folder that holds the journal, for the lifetime of this object.
class TGuard
{
public:
    explicit TGuard(const QString &journalFile);
    ~TGuard();
    TGuard(const TGuard &) = delete;
    TGuard &operator=(const TGuard &) = delete;
    // False when another process holds it.
    bool Held() const { return m_held; }

private:
    int m_fd = -1;
    bool m_held = false;
};

} // namespace FolderMoveJournal
