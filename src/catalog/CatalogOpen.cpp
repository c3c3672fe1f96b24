// Making a catalog object, creating a new catalog's files, opening a catalog
// (read-write under an exclusive lock, else read-only), finding the
// passphrase of a protected catalog and switching protection on and off.
#include "Catalog.h"

#include "CatalogEnvironment.h"
#include "Coder.h"
#include "Index.h"
#include "platform/FilePrivacy.h"
#include "platform/TextCodec.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <sys/file.h>

namespace {

QByteArray KeyDigest(const QByteArray &dataKey)
{
    return QCryptographicHash::hash(dataKey, QCryptographicHash::Md5);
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
    FileName = FolderOf(shared) + name + QLatin1String(".vmc");
    const bool exists = QFileInfo::exists(FileName);
    // An index or keyword file without its record file may belong to a
    // catalog whose record file is elsewhere (a folder move cut short): it
    // is neither removed nor taken over by a new catalog, which then is not
    // made (and does not open).
    const bool leftovers = !exists && (QFileInfo::exists(IndexFileName()) || QFileInfo::exists(KeywordFileName()));
    Index = std::make_unique<TIndex>(IndexFileName());
    if (!exists && !leftovers)
        CreateFiles(passphrase);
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
// Nothing is reported; files that could not be written whole are removed
// again, so that the following Open says the catalog cannot be opened.
void TCatalog::CreateFiles(const QByteArray &passphrase)
{
    bool created = false;
    bool ok = false;
    QuietWrites = true;
    {
        TWriteScope scope(*this);
        Header = TCatalogHeader();
        Header.Magic = TCatalogHeader::kMagic;
        Header.Version = TCatalogHeader::kVersion;
        if (!passphrase.isEmpty())
            NewProtection(passphrase);
        Stream.setFileName(FileName);
        created = Stream.open(QIODevice::ReadWrite | QIODevice::NewOnly | QIODevice::Unbuffered);
        // Owner-only in the private folder, the group's in the shared one,
        // before anything is written; the index and keyword files follow
        // the folder the same way when they are written.
        ReadOnly = false;
        ok = created && SetFileAccess(Stream.handle(), FileName) && WriteHeader();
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
    }
    QuietWrites = false;
    CloseStream();
    Coder.reset();
    if (!ok && created) {
        QFile::remove(FileName);
        QFile::remove(IndexFileName());
        Index = std::make_unique<TIndex>(IndexFileName());
    }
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

void TCatalog::ShowCannotOpen()
{
    CatalogEnvironment().ShowInformation(QLatin1String("Catalog ") + Name + QLatin1String(" cannot be opened. ") +
                                         QLatin1String("It might be in use by another user"));
}

// Opens FileName for reading and writing with the writer's lock. Only one
// process (and one catalog object) writes a catalog at a time; where the
// file system has no such locks, the open goes on without one. False (and
// closed) when the file cannot be opened so or another writer holds it.
bool TCatalog::OpenStreamForWriting()
{
    CloseStream();
    Stream.setFileName(FileName);
    if (!Stream.open(QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered))
        return false;
    const int fd = Stream.handle();
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (!locked && errno == EWOULDBLOCK) {
        CloseStream();
        return false;
    }
    LockFd = locked ? fd : -1;
    return true;
}

bool TCatalog::Open()
{
    if (OpenStreamForWriting()) {
        ReadOnly = false;
        return FinishOpen();
    }
    return OpenReadOnly();
}

bool TCatalog::OpenReadOnly()
{
    if (!OpenStreamForReading())
        return false;
    CatalogEnvironment().ShowInformation(
        QLatin1String("Catalog ") + Name + QLatin1String(" can only be opened ") +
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
    Stream.setFileName(FileName);
    if (!Stream.open(QIODevice::ReadOnly | QIODevice::ExistingOnly | QIODevice::Unbuffered)) {
        ShowCannotOpen();
        return false;
    }
    ReadOnly = true;
    return true;
}

// Reads the header, finds the passphrase of a protected catalog and reads
// the root folder. A damaged catalog cannot be opened; a cancelled
// passphrase dialog closes it without a message.
bool TCatalog::FinishOpen()
{
    InvalidateTreeCache();
    Coder.reset();
    QByteArray bytes(TCatalogHeader::kSize, '\0');
    const bool readable = !Index->LoadFailed() && ReadAt(0, bytes.data(), bytes.size());
    const TCatalogHeader header = TCatalogHeader::FromBytes(bytes);
    // Without a full check value no passphrase could ever be accepted.
    if (!readable || (header.Protected == 1 && header.KeyCheckLength != 16)) {
        CloseStream();
        ShowCannotOpen();
        return false;
    }
    Header = header;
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

bool TCatalog::SetPassphrase(const QByteArray &passphrase)
{
    TWriteScope scope(*this);
    if (!CheckWritable() || IsProtected())
        return false;
    const TCatalogHeader before = Header;
    std::unique_ptr<TCoder> previous = std::move(Coder);
    NewProtection(passphrase);
    if (!WriteHeader()) {
        Header = before;
        Coder = std::move(previous);
        return false;
    }
    // A failure half-way is undone: the records and the header go back to
    // what they were.
    const bool rewritten = RewriteRecords();
    // No plain text of deleted records stays in the file.
    const bool zeroed = ZeroFreeBlocks();
    if (!rewritten || !zeroed || scope.Failed()) {
        // The write scope puts every record and the header back.
        Coder = std::move(previous);
        return false;
    }
    return true;
}

bool TCatalog::RemovePassphrase()
{
    TWriteScope scope(*this);
    if (!CheckWritable())
        return false;
    if (!IsProtected())
        return true;
    // Records first, header last: until the header is written the catalog
    // still asks for its passphrase, and every record says how it is stored.
    Unprotecting = true;
    const bool rewritten = RewriteRecords();
    Unprotecting = false;
    if (!rewritten)
        return false;
    const TCatalogHeader before = Header;
    Header.Protected = 0;
    Header.KeyCheckLength = 0;
    if (!WriteHeader()) {
        Header = before;
        return false;
    }
    return true;
}
