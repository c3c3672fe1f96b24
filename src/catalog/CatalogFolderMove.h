// Moving every catalog of a folder to another folder as one change that
// survives a crash, and the start-up recovery of a move cut short.
//
// The move writes its plan (FolderMoveJournal.h) before the first file
// moves. Each file is renamed into the new folder; across file systems it
// is copied to a temporary name there, flushed, renamed into place, and only
// then is the source removed. With every file there, the plan is marked
// "moved" (the commit point), the settings are made to name the new folder
// and the plan goes. A failure before the commit point brings the files
// back. A start that finds a plan brings every catalog together again before
// the catalog list is read: back into the old folder before the commit
// point, into the new one after it, and has the settings name that folder.
//
// Catalogs another process holds open (the writer's lock on the record
// file) are not moved: the move refuses and nothing changes. The locks of
// every catalog of the move are held while it runs.
//
// Every file operation, every plan write and removal asks the fault seam
// (SafeWrite.h) first, so tests can stop the move at each point.
#pragma once

#include "FolderMoveJournal.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>

// Makes the settings name a catalog folder (the private one, or the shared
// one when shared) and stores them. False when they could not be stored.
using TStoreFolderSetting = std::function<bool(bool shared, const TFolderSetting &setting)>;

struct TFolderMoveRequest
{
    QString From;
    QString To;             // made when missing
    bool Shared = false;    // which folder setting names the folder
    TFolderSetting Before;  // the setting now
    TFolderSetting After;   // the setting that names To
    QString JournalFile;    // where the plan is written
    TStoreFolderSetting Store;
    // Told as the files move: the bytes moved so far of all of them (a
    // rename moves a whole file at once, a copy goes 64 KiB at a time).
    // False cancels the move: the files moved so far go back, as after a
    // failure.
    std::function<bool(qint64 done, qint64 total)> Progress;
};

struct TCatalogFolderMove
{
    bool Moved = false;   // every catalog is in the new folder and the settings name it
    QStringList Clashing; // names whose files exist in the new folder already
    QStringList Busy;     // names another process holds open
    QStringList Failed;   // names whose files could not be moved
    QStringList Stranded; // names that could not be moved back after a failure
    bool NotStored = false; // the settings could not be made to name the new folder
    bool Running = false;   // another move or recovery is under way
    bool Cancelled = false; // the progress cancelled it (Failed stays empty)
    QString Problem;        // why the new folder could not be made, where it could not
    // Catalog files that stay in the old folder although the rest moved
    // (links, special files, files another name shares), each with why:
    // "Name.vmc (a link)".
    QStringList LeftBehind;
};

// Moves the catalogs of From (each with its index and keyword files) into
// To; catalogs that are no catalog to move (CatalogFileSets) stay and are
// named in LeftBehind. Nothing is overwritten: when any catalog clashes or is held open,
// nothing moves; when a file fails to move, or the settings cannot be
// stored, the files moved so far go back. Stray index or keyword files
// without a record file stay where they are. Catalogs that cannot be moved
// back keep the plan on disk, so the next start tries again.
TCatalogFolderMove MoveCatalogFolder(const TFolderMoveRequest &request);

enum class TFolderMoveRecovery {
    None,       // no plan
    RolledBack, // the catalogs are back in the old folder, which the settings name
    Finished,   // the catalogs are in the new folder, which the settings name
    Postponed,  // another process holds the plan or a catalog of it: left for a later start
    Failed,     // the files could be brought together in neither folder: the plan is kept
    NotStored,  // the files are together in one folder (InNewFolder says which), but the
                // settings could not be made to name it: the plan is kept for the next start
    Damaged     // the plan could not be read: set aside, nothing moved
};

struct TFolderMoveRecovered
{
    TFolderMoveRecovery Outcome = TFolderMoveRecovery::None;
    TFolderMovePlan Plan;
    bool InNewFolder = false; // NotStored: the catalogs are in Plan.To (else in Plan.From)
};

// Finishes or rolls back a plan left by a move that did not end; store
// makes the settings name the folder the catalogs end in.
TFolderMoveRecovered RecoverFolderMove(const QString &journalFile, const TStoreFolderSetting &store);

// The catalog file sets of a folder by base name (only the exact lower-case
// extensions count), and whether two paths are one folder. A set with a
// link, a special file or a file another name shares among its files is no
// catalog to move: it is left out, and its files are listed in *leftBehind
// (when given) with why, as in TCatalogFolderMove::LeftBehind.
QMap<QString, QStringList> CatalogFileSets(const QString &folder, QStringList *leftBehind = nullptr);
bool SameFolder(const QString &from, const QString &to);

// Test hook: every file is copied, as between two file systems.
void SetFolderMoveCopiesForTests(bool copy);
