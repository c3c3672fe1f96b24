/*
 * Stores and recovers the plan of a catalog-folder move as a JSON file, and keeps two processes
 * from working on it at once. Write builds the object from a TFolderMovePlan and saves it through
 * SaveFileAtomically once the journal's folder exists. Read checks every field before it fills the
 * caller's plan. Remove and NextFileStep go through the write-fault seam of SafeWrite.
 * RemoveLeftovers clears files that cut-short saves left beside the journal, and SetAside renames
 * a damaged journal out of the way. TGuard holds an flock on the journal's folder for as long as
 * it lives.
 */
#include "FolderMoveJournal.h"

#include "SafeWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The record, index and keyword file kinds a plan may list; SoundFileName accepts only names
// ending in one of them.
const char *const kExtensions[] = {".vmc", ".vmx", ".vmk"};
// A journal larger than 16 MiB is reported as Damaged without being parsed.
constexpr qint64 kMaxJournalSize = 16 * 1024 * 1024;

QJsonObject SettingToJson(const TFolderSetting &setting)
{
    return {{QStringLiteral("custom"), setting.Custom}, {QStringLiteral("path"), setting.Path}};
}

// Fails unless the value is an object with a bool "custom" and a string "path"; setting is written
// only after both checks pass.
bool SettingFromJson(const QJsonValue &value, TFolderSetting &setting)
{
    const QJsonObject object = value.toObject();
    if (!value.isObject() || !object.value(QStringLiteral("custom")).isBool() ||
        !object.value(QStringLiteral("path")).isString())
        return false;
    setting.Custom = object.value(QStringLiteral("custom")).toBool();
    setting.Path = object.value(QStringLiteral("path")).toString();
    return true;
}

// The form From and To must take: absolute and ending in '/'. A bare "/" passes.
bool SoundFolder(const QString &folder)
{
    return folder.startsWith(QLatin1Char('/')) && folder.endsWith(QLatin1Char('/'));
}

// A bare name with no '/' or NUL, a known extension and more than 4 characters: ".vmc" alone
// fails, "a.vmc" passes.
bool SoundFileName(const QString &name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QChar(0)))
        return false;
    for (const char *extension : kExtensions) {
        if (name.endsWith(QLatin1String(extension)) && name.size() > 4)
            return true;
    }
    return false;
}

QString FolderOfFile(const QString &file)
{
    // The absolute folder holding the file; the journal's folder is created, locked and synced
    // through this.
    return QFileInfo(file).absolutePath();
}

} // namespace

TFileStep NextFileStep()
{
    // Drop becomes Skip. Fail sets errno to ENOSPC, so callers report it the way they would report
    // a full disk.
    switch (NextWriteFault()) {
    case TWriteFault::Drop:
        return TFileStep::Skip;
    case TWriteFault::Fail:
        errno = ENOSPC;
        return TFileStep::Fail;
    case TWriteFault::None:
        break;
    }
    return TFileStep::Go;
}

QStringList TFolderMovePlan::Catalogs() const
{
    // Each ".vmc" name loses its 4-character extension, so "news.vmc" gives "news"; ".vmx" and
    // ".vmk" names add nothing.
    QStringList names;
    for (const QString &file : Files) {
        if (file.endsWith(QLatin1String(".vmc")))
            names.append(file.chopped(4));
    }
    return names;
}

namespace FolderMoveJournal {

bool Write(const QString &journalFile, const TFolderMovePlan &plan)
{
    QJsonArray files;
    for (const QString &file : plan.Files)
        files.append(file);
    // The phase string comes from Moved, and Read maps it back, so only "moving" and "moved" are
    // ever written.
    const QJsonObject object{
        {QStringLiteral("folderMove"), 1},
        {QStringLiteral("phase"), plan.Moved ? QStringLiteral("moved") : QStringLiteral("moving")},
        {QStringLiteral("from"), plan.From},
        {QStringLiteral("to"), plan.To},
        {QStringLiteral("shared"), plan.Shared},
        {QStringLiteral("before"), SettingToJson(plan.Before)},
        {QStringLiteral("after"), SettingToJson(plan.After)},
        {QStringLiteral("files"), files},
    };
    // The save syncs the plan and its folder; a failed sync fails it.
    return MakeFolderDurably(FolderOfFile(journalFile), 0777, nullptr, nullptr, TFolderLink::Follow) &&
           SaveFileAtomically(journalFile, QJsonDocument(object).toJson(QJsonDocument::Indented));
}

TRead Read(const QString &journalFile, TFolderMovePlan &plan)
{
    QFile file(journalFile);
    if (!file.exists())
        return TRead::Missing;
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxJournalSize)
        return TRead::Damaged;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return TRead::Damaged;
    const QJsonObject object = document.object();
    const QString phase = object.value(QStringLiteral("phase")).toString();
    // Fields go into a local plan, and plan is assigned only on success, so a Damaged result
    // leaves the caller's plan as it was.
    TFolderMovePlan read;
    read.From = object.value(QStringLiteral("from")).toString();
    read.To = object.value(QStringLiteral("to")).toString();
    read.Moved = phase == QLatin1String("moved");
    // A version other than 1 (a missing or non-numeric one reads as 0), an unknown phase, a
    // relative folder, equal folders, or a missing or mistyped field makes the whole file Damaged.
    if (object.value(QStringLiteral("folderMove")).toInt() != 1 ||
        (phase != QLatin1String("moving") && !read.Moved) || !SoundFolder(read.From) || !SoundFolder(read.To) ||
        read.From == read.To || !object.value(QStringLiteral("shared")).isBool() ||
        !SettingFromJson(object.value(QStringLiteral("before")), read.Before) ||
        !SettingFromJson(object.value(QStringLiteral("after")), read.After) ||
        !object.value(QStringLiteral("files")).isArray())
        return TRead::Damaged;
    read.Shared = object.value(QStringLiteral("shared")).toBool();
    const QJsonArray files = object.value(QStringLiteral("files")).toArray();
    for (const QJsonValue &value : files) {
        const QString name = value.toString();
        // A non-string entry, a name that is not a catalog file, or a name seen twice makes the
        // plan Damaged.
        if (!value.isString() || !SoundFileName(name) || read.Files.contains(name))
            return TRead::Damaged;
        read.Files.append(name);
    }
    plan = read;
    return TRead::Read;
}

bool Remove(const QString &journalFile)
{
    // Skip reports success with the file still in place; Fail returns false with errno already
    // set.
    const TFileStep step = NextFileStep();
    if (step != TFileStep::Go)
        return step == TFileStep::Skip;
    // A remove that failed because the file was already gone still counts as removed.
    if (!QFile::remove(journalFile) && QFileInfo::exists(journalFile))
        return false;
    // Gone only once its folder is synced.
    return ::SyncFolder(FolderOfFile(journalFile));
}

void RemoveLeftovers(const QString &journalFile)
{
    const QFileInfo journal(journalFile);
    const QDir folder = journal.absoluteDir();
    const QString prefix = journal.fileName() + QLatin1Char('.');
    // Only names made of the journal's name, a dot and exactly six more characters are removed; a
    // failed removal is ignored.
    const QStringList entries = folder.entryList({prefix + QStringLiteral("??????")}, QDir::Files | QDir::Hidden);
    for (const QString &entry : entries)
        QFile::remove(folder.filePath(entry));
}

void SetAside(const QString &journalFile)
{
    // Any earlier .damaged copy is removed first so the rename can take its name; neither result
    // is checked.
    const QString aside = journalFile + QStringLiteral(".damaged");
    QFile::remove(aside);
    QFile::rename(journalFile, aside);
}

TGuard::TGuard(const QString &journalFile)
{
    const QString folder = FolderOfFile(journalFile);
    // The folder is created first so there is something to open and lock; the result is not
    // checked here.
    MakeFolderDurably(folder, 0777, nullptr, nullptr, TFolderLink::Follow);
    m_fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0) {
        // No folder to lock: nothing can be written there either, and the
        // move finds out when it writes its plan.
        m_held = true;
        return;
    }
    // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK instead of waiting for it.
    if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
        m_held = true;
        return;
    }
    // A file system without such locks leaves the guard open.
    m_held = errno != EWOULDBLOCK;
    // The descriptor is closed only when another process holds the lock; otherwise it stays open
    // until the destructor.
    if (!m_held) {
        ::close(m_fd);
        m_fd = -1;
    }
}

TGuard::~TGuard()
{
    // Closing the descriptor also releases the flock taken in the constructor.
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace FolderMoveJournal
