#include "Index.h"

#include <QByteArray>
#include <QFile>
#include "SafeWrite.h"
#include <QtEndian>

TIndex::TIndex(const QString &FileName)
    : FFileName(FileName)
{
    if (!Load()) {
        FOffsets.clear();
        FLoadFailed = true;
    }
}

bool TIndex::Load()
{
    QFile file(FFileName);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        FError = QStringLiteral("Cannot open %1: %2").arg(FFileName, file.errorString());
        return false;
    }
    const qint64 fileSize = file.size();
    if (fileSize == 0)
        return true; // nothing was ever written: an empty table

    char head[4];
    if (file.read(head, 4) != 4) {
        FError = QStringLiteral("%1 is damaged: no complete id count").arg(FFileName);
        return false;
    }
    const int32_t count = qFromLittleEndian<int32_t>(head);
    const qint64 present = (fileSize - 4) / 4;
    if (count < 0 || count > present + MaxMissingIds) {
        FError = QStringLiteral("%1 is damaged: it claims %2 ids but holds %3")
                     .arg(FFileName)
                     .arg(count)
                     .arg(present);
        return false;
    }

    // Offsets the file lacks stay 0, so those ids read as deleted.
    const qint64 toRead = qMin<qint64>(count, present) * 4;
    QByteArray bytes(toRead, Qt::Uninitialized);
    const qint64 got = toRead > 0 ? file.read(bytes.data(), toRead) : 0;
    if (got < 0) {
        FError = QStringLiteral("Cannot read %1: %2").arg(FFileName, file.errorString());
        return false;
    }
    FOffsets.assign(size_t(count), 0);
    for (qint64 i = 0; i < got / 4; ++i)
        FOffsets[size_t(i)] = qFromLittleEndian<int32_t>(bytes.constData() + i * 4);
    return true;
}

int32_t TIndex::Add(int32_t Offset)
{
    FOffsets.push_back(Offset);
    return Count() - 1;
}

void TIndex::Delete(int32_t Id)
{
    SetOffset(Id, 0);
}

int32_t TIndex::GetOffset(int32_t Id) const
{
    if (Id < 0 || Id >= Count())
        return -1;
    return FOffsets[size_t(Id)];
}

void TIndex::SetOffset(int32_t Id, int32_t Offset)
{
    if (Id >= 0 && Id < Count())
        FOffsets[size_t(Id)] = Offset;
}

bool TIndex::Save()
{
    QByteArray bytes((qsizetype(FOffsets.size()) + 1) * 4, Qt::Uninitialized);
    qToLittleEndian<int32_t>(Count(), bytes.data());
    for (size_t i = 0; i < FOffsets.size(); ++i)
        qToLittleEndian<int32_t>(FOffsets[i], bytes.data() + 4 + i * 4);

    if (!SaveFileAtomically(FFileName, bytes, &FError))
        return false;
    FError.clear();
    return true;
}
