// The files of catalogs on disk: renaming a catalog, moving it between the
// private and the shared folder, deleting and counting catalogs. Moving a
// whole folder of catalogs is CatalogFolderMove.cpp.
//
// A catalog's files (.vmc records, .vmx index, .vmk keywords) move as a set:
// no existing file is ever overwritten, all targets are checked before the
// first move, and when one file cannot be moved the ones already moved go
// back. A missing keyword or index file is simply not moved.
#include "Catalog.h"

#include "CatalogEnvironment.h"
#include "Index.h"
#include "platform/AccessGrant.h"
#include "platform/FilePrivacy.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const kExtensions[] = {".vmc", ".vmx", ".vmk"};

struct TFileMove
{
    QString From;
    QString To;
};

enum class TSetMove { Moved, Clash, Failed };

bool PathTaken(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Copies a file to a new name in another file system and removes the
// source. A copy that cannot be completed is removed again. The copy is
// owner-only while it is written and then gets the source's mode and (where
// this user may give it) its group, as a rename would keep them.
bool CopyAcross(const QString &from, const QString &to)
{
    QFile in(from);
    QFile out(to);
    struct stat source {};
    if (!in.open(QIODevice::ReadOnly) || ::fstat(in.handle(), &source) != 0)
        return false;
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    bool ok = ::fchmod(out.handle(), S_IRUSR | S_IWUSR) == 0;
    char buffer[64 * 1024];
    for (;;) {
        const qint64 read = in.read(buffer, sizeof buffer);
        if (read <= 0) {
            ok = read == 0;
            break;
        }
        if (out.write(buffer, read) != read) {
            ok = false;
            break;
        }
    }
    ok = ok && out.flush() && ::fsync(out.handle()) == 0;
    if (ok)
        (void)::fchown(out.handle(), static_cast<uid_t>(-1), source.st_gid);
    ok = ok && ::fchmod(out.handle(), source.st_mode & 0777) == 0;
    out.close();
    ok = ok && out.error() == QFileDevice::NoError;
    if (!ok || !QFile::remove(from)) {
        QFile::remove(to);
        return false;
    }
    return true;
}

// Moves one file; an existing target is never replaced.
bool MoveOneFile(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EINVAL || errno == ENOSYS) // a file system without that flag
        return !PathTaken(to) && ::rename(source.constData(), target.constData()) == 0;
    return errno == EXDEV && CopyAcross(from, to);
}

// Moves the files that exist among the sources.
TSetMove MoveFileSet(const QList<TFileMove> &moves)
{
    QList<TFileMove> present;
    for (const TFileMove &move : moves) {
        if (PathTaken(move.From))
            present.append(move);
    }
    for (const TFileMove &move : present) {
        if (PathTaken(move.To))
            return TSetMove::Clash;
    }
    for (qsizetype i = 0; i < present.size(); ++i) {
        if (!MoveOneFile(present[i].From, present[i].To)) {
            for (qsizetype k = i - 1; k >= 0; --k)
                MoveOneFile(present[k].To, present[k].From);
            return TSetMove::Failed;
        }
    }
    return TSetMove::Moved;
}

QList<TFileMove> CatalogMoves(const QString &fromBase, const QString &toBase)
{
    QList<TFileMove> moves;
    for (const char *extension : kExtensions)
        moves.append({fromBase + QLatin1String(extension), toBase + QLatin1String(extension)});
    return moves;
}

// Gives a catalog's files the rights of the folder they moved into: in the
// shared folder the group reads and writes them, in the private one they are
// the owner's alone.
void FitCatalogFiles(const QString &base, bool shared)
{
    for (const char *extension : kExtensions) {
        const QString file = base + QLatin1String(extension);
        if (!PathTaken(file))
            continue;
        if (shared)
            AccessGrant::GrantFileAccess(file);
        else
            RestrictToOwner(file);
    }
}

} // namespace

// Opens the record file read-write under the writer's lock and loads the
// index beside it. False leaves the catalog without a stream.
bool TCatalog::OpenStreamAt(const QString &fileName)
{
    CloseStream();
    FileName = fileName;
    if (!OpenStreamForWriting())
        return false;
    auto index = std::make_unique<TIndex>(IndexFileName());
    if (index->LoadFailed()) {
        CloseStream();
        return false;
    }
    Index = std::move(index);
    return true;
}

// Moves the catalog's files to folder + name and opens them there. On
// failure the catalog stays open under its old name and the error is shown.
bool TCatalog::MoveCatalog(const QString &folder, const QString &name, bool shared, const QString &failure,
                           const QString &clash)
{
    TWriteScope scope(*this);
    if (!CheckWritable())
        return false;
    const QString oldFile = FileName;
    const QString oldBase = oldFile.endsWith(QLatin1String(".vmc")) ? oldFile.chopped(4) : oldFile;
    const QString newBase = folder + name;
    if (folder.isEmpty() || name.isEmpty()) {
        NoteWriteError(failure);
        return false;
    }
    if (newBase == oldBase) {
        Name = name;
        Shared = shared;
        return true;
    }
    const TSetMove moved = MoveFileSet(CatalogMoves(oldBase, newBase));
    if (moved == TSetMove::Clash) {
        NoteWriteError(clash);
        return false;
    }
    InvalidateTreeCache();
    if (moved == TSetMove::Moved) {
        if (shared != Shared)
            FitCatalogFiles(newBase, shared);
        if (OpenStreamAt(newBase + QLatin1String(".vmc"))) {
            Name = name;
            Shared = shared;
            return true;
        }
        if (MoveFileSet(CatalogMoves(newBase, oldBase)) == TSetMove::Moved && shared != Shared)
            FitCatalogFiles(oldBase, Shared);
    }
    // Moved back across file systems, the files are copies of those the
    // stream had open: open them again.
    OpenStreamAt(oldFile);
    NoteWriteError(failure);
    return false;
}

bool TCatalog::RenameCatalog(const QString &newName)
{
    // In the folder the catalog is in, which the folder setting need not
    // name (a folder move the user declined).
    return MoveCatalog(
        QFileInfo(FileName).absolutePath() + QLatin1Char('/'), newName, Shared,
        QStringLiteral("Catalog %1 could not be renamed to %2. It keeps its old name.").arg(Name, newName),
        QStringLiteral("Catalog %1 cannot be renamed to %2 because files of that name already exist.")
            .arg(Name, newName));
}

bool TCatalog::SetShared(const QString &name, bool shared)
{
    if (shared == Shared)
        return true;
    const QString where = shared ? QStringLiteral("shared") : QStringLiteral("private");
    return MoveCatalog(
        FolderOf(shared), name, shared,
        QStringLiteral("Catalog %1 could not be moved to the %2 catalogs folder. It stays where it was.")
            .arg(Name, where),
        QStringLiteral("Catalog %1 cannot be moved to the %2 catalogs folder because files of that name "
                       "already exist there.")
            .arg(Name, where));
}

void DeleteCatalogFiles(const QString &recordFile)
{
    if (!recordFile.endsWith(QLatin1String(".vmc")) || !PathTaken(recordFile))
        return;
    // The record file goes last: until it does, the catalog is listed and
    // can be deleted again; index or keyword files are never removed where
    // their record file is not.
    const QString base = recordFile.chopped(4);
    QFile::remove(base + QLatin1String(".vmk"));
    QFile::remove(base + QLatin1String(".vmx"));
    QFile::remove(recordFile);
}

void DeleteCatalogFiles(const QString &name, bool shared)
{
    const QString folder = TCatalog::FolderOf(shared);
    if (!folder.isEmpty() && !name.isEmpty())
        DeleteCatalogFiles(folder + name + QLatin1String(".vmc"));
}

int CountCatalogs(const QString &folder)
{
    if (folder.isEmpty())
        return 0;
    const QDir dir(folder);
    return static_cast<int>(
        dir.entryList({QStringLiteral("*.vmc")}, QDir::Files | QDir::Hidden | QDir::System | QDir::CaseSensitive)
            .size());
}
