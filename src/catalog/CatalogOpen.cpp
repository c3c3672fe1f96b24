// Making a catalog object, creating a new catalog's files, opening a catalog
// (read-write under an exclusive lock, else read-only), finding the
// passphrase of a protected catalog and switching protection on and off.
#include "Catalog.h"

#include "CatalogEnvironment.h"
#include "CatalogFileSteps.h"
#include "Coder.h"
#include "Index.h"
#include "platform/FilePrivacy.h"
#include "platform/LockHolder.h"
#include "platform/SafeWrite.h"
#include "platform/TextCodec.h"

#include <QCryptographicHash>
#include <QDir>
#include <QtEndian>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray KeyDigest(const QByteArray &dataKey)
{
    return QCryptographicHash::hash(dataKey, QCryptographicHash::Md5);
}

// Who holds the writer's lock, as the in-use message names them.
QString HolderText(const TLockHolder &holder)
{
    if (holder.Pid <= 0)
        return QString();
    if (holder.Pid == ::getpid())
        return QStringLiteral("another window of this program");
    if (!holder.UserKnown)
        return QStringLiteral("process %1").arg(holder.Pid);
    if (holder.Uid == ::geteuid())
        return QStringLiteral("another window of yours, process %1").arg(holder.Pid);
    return QStringLiteral("user %1, process %2").arg(holder.UserName).arg(holder.Pid);
}

} // namespace

QString TCatalog::FolderOf(bool shared)
{
    return shared ? CatalogEnvironment().SharedFolder() : CatalogEnvironment().PrivateFolder();
}

static QString SiblingFile(const QString &recordFile, const char *extension)
{
    QString base = recordFile;
    if (base.endsWith(QLatin1String(".vmc")))
        base.chop(4);
    return base + QLatin1String(extension);
}

QString TCatalog::IndexFileName() const
{
    return SiblingFile(FileName, ".vmx");
}

QString TCatalog::KeywordFileName() const
{
    return SiblingFile(FileName, ".vmk");
}

TCatalog::TCatalog(const QString &name, bool shared, const QByteArray &passphrase)
    : Name(name)
    , Shared(shared)
{
    using namespace CatalogFileSteps;
    const QString folder = FolderOf(shared);
    FileName = folder + name + QLatin1String(".vmc");
    // What a killed create, rename, move or delete left for this name is
    // finished or undone first.
    RecoverCatalogName(folder, name);
    const bool exists = NameTaken(FileName);
    // Anything of the catalog's names without its record file (a link
    // too, dangling or not) may belong to a catalog whose record file is
    // elsewhere (a folder move cut short), or was put there by someone else:
    // it is neither removed nor written through, and no catalog is made.
    QString blocking;
    if (!exists) {
        for (const QString &path : {IndexFileName(), KeywordFileName(), NewMarker(folder, name), MovingMarker(folder, name)}) {
            if (NameTaken(path)) {
                blocking = path;
                break;
            }
        }
    }
    Index = std::make_unique<TIndex>(IndexFileName());
    if (!exists && blocking.isEmpty())
        CreateFiles(passphrase);
    else if (!exists)
        CreateProblem = QStringLiteral("%1 is in the way of a new catalog of this name; it is left as it is.")
                            .arg(QDir::toNativeSeparators(blocking));
}

TCatalog::~TCatalog()
{
    if (UpdateDepth > 0) {
        UpdateDepth = 1;
        EndUpdate();
    }
    CloseStream();
}

// Protects the header in memory with a new data key under the passphrase
// and makes the record coder for it.
void TCatalog::NewProtection(const QByteArray &passphrase)
{
    const QByteArray dataKey = NewDataKey();
    const QByteArray digest = KeyDigest(dataKey);
    Header.Protected = 1;
    Header.KeyCheckLength = 16;
    std::memcpy(Header.KeyCheck.data(), digest.constData(), 16);
    EncryptKeyBlock(dataKey, passphrase, Header.WrappedKey.data());
    Coder = std::make_unique<TCoder>(dataKey);
}

// Writes a new catalog: the header, the index with id 0 and the root folder.
// The record file is written under a name no list shows (the marker of a
// catalog being made), synced, and gets its own name last: a kill before
// that leaves no catalog (the next start removes the index it wrote), after
// it the whole new one. Nothing is reported; files that could not be
// written whole, or whose name could not be synced, are removed again, so
// that the following Open says the catalog cannot be opened (and, for a
// failed sync, why).
void TCatalog::CreateFiles(const QByteArray &passphrase)
{
    const QString folder = FolderOfPath(FileName);
    const QString marker = CatalogFileSteps::NewMarker(folder, Name);
    CatalogFileSteps::TSteps steps;
    bool ok = false;
    QuietWrites = true;
    {
        TWriteScope scope(*this);
        Header = TCatalogHeader();
        Header.Magic = TCatalogHeader::kMagic;
        Header.Version = TCatalogHeader::kVersion;
        if (!passphrase.isEmpty())
            NewProtection(passphrase);
        // Owner-only in the private folder, the group's in the shared one,
        // before anything is written; the index and keyword files follow
        // the folder the same way when they are written.
        ok = steps.MakeMarker(marker);
        ReadOnly = false;
        if (ok && !steps.Died())
            AdoptStream(::dup(steps.Fd(marker)), true);
        ok = ok && WriteHeader();
        if (ok) {
            Index->Add(0);
            ok = SaveIndex();
        }
        if (ok) {
            TGroup root;
            root.ID = 0;
            root.Name = TextCodec::ToStored(Name);
            ok = WriteGroup(0, root) == 0;
        }
        if (ok && !steps.Died() && !SyncFileData(Stream.handle(), marker)) {
            NoteWriteError(QStringLiteral("%1: %2").arg(marker, QString::fromLocal8Bit(std::strerror(errno))));
            ok = false;
        }
        // The commit: the catalog is listed from here on, whole.
        if (ok && !steps.Rename(marker, FileName)) {
            NoteWriteError(steps.Error());
            ok = false;
        }
        // A failure takes back the index file it wrote (the write scope).
    }
    QuietWrites = false;
    CloseStream();
    Coder.reset();
    // The name counts only once its folder is synced. Should that fail, the
    // record file goes back to the marker's name (the marker's lock is
    // still held) and the files go, as after a failed write.
    if (ok && !steps.SyncFolder(folder)) {
        CreateProblem = steps.Error();
        ok = false;
        if (steps.Rename(FileName, marker)) {
            steps.Remove(IndexFileName());
            steps.Remove(KeywordFileName());
        }
    }
    if (ok)
        return;
    // Not reached after a kill: then the next start cleans up.
    if (!steps.Died())
        steps.DropMarkers();
    Index = std::make_unique<TIndex>(IndexFileName());
}

void TCatalog::CloseStream()
{
    DropReadWindow();
    Mapping.Unmap();
    if (LockFd >= 0) {
        ::flock(LockFd, LOCK_UN);
        LockFd = -1;
    }
    Stream.close();
}

void TCatalog::ShowCannotOpen(const QString &detail)
{
    if (!detail.isEmpty()) {
        CatalogEnvironment().ShowInformation(QLatin1String("Catalog ") + Name + QLatin1String(" cannot be opened. ") +
                                             detail);
        return;
    }
    ShowCannotOpen();
}

void TCatalog::ShowCannotOpen()
{
    CatalogEnvironment().ShowInformation(QLatin1String("Catalog ") + Name + QLatin1String(" cannot be opened. ") +
                                         QLatin1String("It might be in use by another user"));
}

bool TCatalog::AdoptStream(int fd, bool writable)
{
    CloseStream();
    if (fd < 0)
        return false;
    const QIODevice::OpenMode mode = (writable ? QIODevice::ReadWrite : QIODevice::ReadOnly) | QIODevice::Unbuffered;
    if (!Stream.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

// Opens FileName for reading and writing with the writer's lock. Only one
// process (and one catalog object) writes a catalog at a time; where the
// file system has no such locks, the open goes on without one. False (and
// closed) when the file cannot be opened so or another writer holds it. A
// link or anything but a regular file is never opened (OpenProblem says
// so), and a FIFO never makes the open wait.
bool TCatalog::OpenStreamForWriting()
{
    CloseStream();
    OpenProblem.clear();
    HeldElsewhere = false;
    Holder.clear();
    QString why;
    const int fd = OpenRegularFile(FileName, O_RDWR, nullptr, &why);
    if (fd < 0) {
        if (errno == ELOOP || errno == EINVAL || errno == ENXIO)
            OpenProblem = why;
        return false;
    }
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (!locked && errno == EWOULDBLOCK) {
        HeldElsewhere = true;
        Holder = HolderText(FindLockHolder(fd));
        ::close(fd);
        return false;
    }
    if (!AdoptStream(fd, true))
        return false;
    LockFd = locked ? Stream.handle() : -1;
    return true;
}

bool TCatalog::Open()
{
    if (OpenStreamForWriting()) {
        ReadOnly = false;
        // Holding the writer's lock: no save of the index or keyword file
        // runs, so what saves cut short left beside them goes.
        if (LockFd >= 0) {
            RemoveStaleSaveTemporaries(IndexFileName());
            RemoveStaleSaveTemporaries(KeywordFileName());
        }
        return FinishOpen();
    }
    // A record file refused as such is not read either.
    if (!OpenProblem.isEmpty()) {
        ShowCannotOpen(OpenProblem);
        return false;
    }
    // Only a file this user may not write is a matter of access rights.
    if (HeldElsewhere)
        return OpenReadOnlyInUse();
    return OpenReadOnly();
}

// Another process (or another catalog object of this one) writes the
// catalog: it is read as that writer commits, and becomes writable once the
// writer has let it go (TryBecomeWritable).
bool TCatalog::OpenReadOnlyInUse()
{
    if (!OpenStreamForReading())
        return false;
    const QString who = Holder.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(Holder);
    CatalogEnvironment().ShowInformation(QStringLiteral("Catalog %1 is in use by another window or user%2, so it is "
                                                        "opened read-only. It can be changed once it is closed there.")
                                             .arg(Name, who));
    return FinishOpen();
}

void TCatalog::BecomeWritableBeforeChange()
{
    if (ReadOnly && HeldElsewhere && WriteDepth == 0 && UpdateDepth == 0)
        TryBecomeWritable();
}

bool TCatalog::TryBecomeWritable()
{
    if (!Stream.isOpen())
        return false;
    if (!ReadOnly)
        return true;
    if (!HeldElsewhere || WriteDepth > 0 || UpdateDepth > 0)
        return false;
    const int fd = OpenRegularFile(FileName, O_RDWR, nullptr, nullptr);
    if (fd < 0)
        return false;
    // The lock of the file this object reads, not of one put under its
    // name since.
    struct stat now {};
    struct stat before {};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &now) != 0 || ::fstat(Stream.handle(), &before) != 0 ||
        now.st_dev != before.st_dev || now.st_ino != before.st_ino) {
        ::close(fd);
        return false;
    }
    // Kept to go back to when a check refuses.
    const int reading = ::fcntl(Stream.handle(), F_DUPFD_CLOEXEC, 0);
    if (reading < 0) {
        ::close(fd);
        return false;
    }
    if (!AdoptStream(fd, true)) {
        AdoptStream(reading, false);
        return false;
    }
    LockFd = Stream.handle();
    // No other process commits from here on: what the last writer committed
    // is read as a whole, then checked as an open for writing checks it.
    QString foreign;
    const bool sound = ReloadAfterCommit() && !ForeignFiles(foreign) &&
                       (Header.Protected != 1 || (Header.KeyCheckLength == 16 && Coder)) && WriteRefusal().isEmpty();
    if (!sound) {
        // The files, not the lock, keep it read-only now: no further tries.
        HeldElsewhere = false;
        AdoptStream(reading, false);
        return false;
    }
    ::close(reading);
    ReadOnly = false;
    HeldElsewhere = false;
    Holder.clear();
    RecoverCutShortChange();
    if (OnBecameWritable)
        OnBecameWritable();
    return true;
}

bool TCatalog::OpenReadOnly()
{
    if (!OpenStreamForReading())
        return false;
    CatalogEnvironment().ShowInformation(
        QLatin1String("Catalog ") + Name + QLatin1String(" can only be opened") +
        QLatin1String(" read-only. Please ask your administrator if you need higher access right for this catalog"));
    return FinishOpen();
}

bool TCatalog::OpenForReading()
{
    return OpenStreamForReading() && FinishOpen();
}

bool TCatalog::OpenStreamForReading()
{
    CloseStream();
    QString why;
    const int fd = OpenRegularFile(FileName, O_RDONLY, nullptr, &why);
    const int error = fd < 0 ? errno : 0;
    if (fd < 0 || !AdoptStream(fd, false)) {
        const bool refused = error == ELOOP || error == EINVAL || error == ENXIO;
        ShowCannotOpen(refused ? why : error == ENOENT ? CreateProblem : QString());
        return false;
    }
    ReadOnly = true;
    return true;
}

// Reads the header, finds the passphrase of a protected catalog and reads
// the root folder. A damaged catalog cannot be opened; a cancelled
// passphrase dialog closes it without a message. Nothing writes to the
// record file (nor cuts it) before its header was found a catalog's and its
// index its own; a record file that fails that is opened read-only.
bool TCatalog::FinishOpen()
{
    InvalidateTreeCache();
    Coder.reset();
    QString foreign;
    if (ForeignFiles(foreign)) {
        CloseStream();
        ShowCannotOpen(foreign);
        return false;
    }
    QByteArray bytes(TCatalogHeader::kSize, '\0');
    const bool readable = ReadAt(0, bytes.data(), bytes.size());
    const TCatalogHeader header = TCatalogHeader::FromBytes(bytes);
    // Without a full check value no passphrase could ever be accepted.
    if (!readable || (header.Protected == 1 && header.KeyCheckLength != 16)) {
        CloseStream();
        ShowCannotOpen();
        return false;
    }
    Header = header;
    if (!ReadOnly) {
        const QString refusal = WriteRefusal();
        if (!refusal.isEmpty()) {
            if (LockFd >= 0) {
                ::flock(LockFd, LOCK_UN);
                LockFd = -1;
            }
            ReadOnly = true;
            DropReadWindow();
            CatalogEnvironment().ShowInformation(QStringLiteral("Catalog %1 is opened read-only: %2 Nothing in its "
                                                                "files is changed.")
                                                     .arg(Name, refusal));
        }
    }
    if (Header.Protected == 1) {
        QByteArray dataKey;
        if (!FindPassphrase(dataKey)) {
            CloseStream();
            return false;
        }
        Coder = std::make_unique<TCoder>(dataKey);
    }
    ReadGroup(0, RootGroup);
    if (!ReadOnly)
        RecoverCutShortChange();
    return true;
}

bool TCatalog::ForeignFiles(QString &detail) const
{
    if (Index->LoadFailed()) {
        // A link or a special file is named; a damaged index is just that.
        const QString why = Index->ErrorString();
        if (why.contains(QLatin1String("not a regular file")))
            detail = why;
        return true;
    }
    if (!Index->DiskExists()) {
        detail = QStringLiteral("Its index file %1 is missing.").arg(QDir::toNativeSeparators(IndexFileName()));
        return true;
    }
    struct stat keywords {};
    if (::lstat(QFile::encodeName(KeywordFileName()).constData(), &keywords) == 0 && !S_ISREG(keywords.st_mode)) {
        detail = QStringLiteral("Its keyword file %1 is a link or not a regular file.")
                     .arg(QDir::toNativeSeparators(KeywordFileName()));
        return true;
    }
    return false;
}

QString TCatalog::WriteRefusal()
{
    const QString record = QDir::toNativeSeparators(FileName);
    struct stat info {};
    if (::fstat(Stream.handle(), &info) != 0 || info.st_nlink > 1)
        return QStringLiteral("its record file %1 has another name as well (a hard link), which every change "
                              "would change too.")
            .arg(record);
    if (Header.Magic != TCatalogHeader::kMagic || Header.Version != TCatalogHeader::kVersion)
        return QStringLiteral("%1 does not begin with the header of a catalog.").arg(record);
    if (!IndexBelongsToRecords())
        return QStringLiteral("its index file %1 does not belong to its record file %2.")
            .arg(QDir::toNativeSeparators(IndexFileName()), record);
    const qint64 hole = Commit.UnheldHole();
    if (hole >= 0)
        return QStringLiteral("its record file %1 has a gap at byte %2 that holds no data and belongs to no "
                              "record, which this program never writes.")
            .arg(record)
            .arg(hole);
    return QString();
}

// Every id the index names leads to a block inside the record file whose
// head has that id and a sound size; the root is there.
bool TCatalog::IndexBelongsToRecords()
{
    const qint64 length = FileLength();
    if (Index->Count() < 1 || Index->GetOffset(0) <= 0)
        return false;
    for (int32_t id = 0; id < Index->Count(); ++id) {
        const int32_t offset = Index->GetOffset(id);
        if (offset == 0)
            continue;
        if (offset < TCatalogHeader::kSize || qint64(offset) + 16 > length)
            return false;
        const char *head = ReadView(offset, 12);
        if (!head)
            return false;
        const int32_t size = qFromLittleEndian<int32_t>(head + 8);
        if (qFromLittleEndian<int32_t>(head) != id || qFromLittleEndian<int32_t>(head + 4) == 255 || size < 12 ||
            qint64(offset) + size > length)
            return false;
    }
    return true;
}

// A passphrase fits when the key it unwraps has exactly the stored digest.
bool TCatalog::PassphraseFits(const QByteArray &candidate, QByteArray &dataKey) const
{
    if (Header.KeyCheckLength != 16)
        return false;
    const QByteArray key = DecryptKeyBlock(Header.WrappedKey.data(), candidate);
    if (KeyDigest(key) != QByteArray(Header.KeyCheck.data(), 16))
        return false;
    dataKey = key;
    return true;
}

bool TCatalog::FindPassphrase(QByteArray &dataKey)
{
    TCatalogEnvironment &environment = CatalogEnvironment();
    if (PassphraseFits(environment.MainPassphrase(), dataKey))
        return true;
    for (const QByteArray &remembered : environment.RememberedPassphrases()) {
        if (PassphraseFits(remembered, dataKey))
            return true;
    }
    const QString prompt =
        QLatin1String("Catalog ") + Name + QLatin1String(" is protected. Please enter the passphrase.");
    const std::optional<QByteArray> answer = environment.AskCatalogPassphrase(
        prompt, QByteArray(Header.WrappedKey.data(), int(Header.WrappedKey.size())), Header.KeyCheckText());
    // The dialog accepts only a fitting passphrase; anything else counts as
    // cancelled, so a wrong key never deciphers a record.
    if (!answer || !PassphraseFits(*answer, dataKey))
        return false;
    environment.AddRememberedPassphrase(*answer);
    return true;
}

// Reads and writes back every live record, so that each is stored as the
// header now says (enciphered or plain). Records that cannot be read are
// left as they are.
bool TCatalog::RewriteRecords()
{
    for (int32_t id = 0; id < Index->Count(); ++id) {
        const int32_t type = GetRecType(id);
        if (type == 1 || type == 4) {
            TGroup group;
            if (ReadGroup(id, group) && group.ID == id && WriteGroup(id, group) != id)
                return false;
        } else if (type == 2 || type == 5) {
            TUrl url;
            if (ReadUrl(id, url) && url.ID == id && WriteUrl(id, url) != id)
                return false;
        }
    }
    return true;
}

// The header, which says whether the catalog is protected and holds the
// wrapped key, lies in place at the start of the record file and cannot
// join the index file's commit; the records are rewritten as one batch
// (new copies in blocks nothing on disk names, the old ones freed and
// zeroed after the commit), so that every record is stored the old way
// before the commit and the new way after it. The header goes first when
// protecting: the batch's sync before the commit makes it durable with the
// records; a catalog whose header says protected reads plain records too.
bool TCatalog::SetPassphrase(const QByteArray &passphrase)
{
    const TCatalogHeader before = Header;
    std::unique_ptr<TCoder> previous;
    {
        TWriteScope scope(*this);
        if (!CheckWritable() || IsProtected())
            return false;
        previous = std::move(Coder);
        NewProtection(passphrase);
        if (!WriteHeader()) {
            // The write scope puts the header back.
            Coder = std::move(previous);
            return false;
        }
    }
    BeginUpdate();
    const bool rewritten = RewriteRecords();
    // No plain text of deleted records stays in the free blocks (those the
    // batch frees are zeroed when they are freed).
    const bool zeroed = rewritten && ZeroFreeBlocks();
    if (!zeroed)
        AbandonUpdate();
    if (zeroed && EndUpdate())
        return true;
    // The batch is taken back (its error shown): every record is plain as
    // before. The header goes back too, synced: the user was told the switch
    // failed. Should that fail, the catalog stays protected with the new key
    // (the scope takes the header in memory back to it), its records plain.
    TWriteScope scope(*this);
    Header = before;
    if (WriteHeader() && SyncRecordFile())
        Coder = std::move(previous);
    return false;
}

// The records first, as one batch of plain copies, and the header last:
// until it is written the catalog still asks for its passphrase, and every
// record says how it is stored.
bool TCatalog::RemovePassphrase()
{
    {
        TWriteScope scope(*this);
        if (!CheckWritable())
            return false;
        if (!IsProtected())
            return true;
    }
    Unprotecting = true;
    BeginUpdate();
    const bool rewritten = RewriteRecords();
    if (!rewritten)
        AbandonUpdate();
    const bool committed = rewritten && EndUpdate();
    Unprotecting = false;
    if (!committed)
        return false;
    TWriteScope scope(*this);
    Header.Protected = 0;
    Header.KeyCheckLength = 0;
    // A failure is taken back by the scope: the header still says
    // protected, over records that are plain now; removing the protection
    // again finishes the switch.
    return WriteHeader() && SyncRecordFile();
}

// The protection switches write the header in place: the switch is done
// only once it is synced; a failed sync is noted, and the write scope then
// puts the old bytes back.
bool TCatalog::SyncRecordFile()
{
    if (SyncFileData(Stream.handle(), FileName))
        return true;
    NoteWriteFailure(SystemReason(errno));
    return false;
}
