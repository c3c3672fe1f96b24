/*
 * Keeps the id-to-offset table in memory beside a copy of the file's bytes as last loaded or
 * saved, so callers can compare the two through DiskOffset and DiskBytes. The constructor calls
 * Load once. Add, Delete and SetOffset change only memory, while Save and WriteFile turn the table
 * into its file form and replace the file. BeginUndo, Undo and EndUndo bracket a batch of changes:
 * SetOffset logs the old offset of each id that existed at BeginUndo, and Undo truncates the table
 * and replays that log.
 */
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
    // Never through a link, never waiting on a FIFO: only a regular file of
    // that name is the index. An index holds 4 bytes per id: a file beyond
    // what the largest count could need is damaged.
    QByteArray bytes;
    // The cap allows 4 bytes for each of the 2^31 ids an int32 count can reach. Refused still
    // marks the file as existing.
    switch (ReadRegularFile(FFileName, (qint64(INT32_MAX) + 1) * 4, bytes, &FError)) {
    case TReadFile::Missing:
        return true;
    case TReadFile::Refused:
        FDiskExists = true;
        return false;
    case TReadFile::Read:
        break;
    }
    FDiskExists = true;
    const qint64 fileSize = bytes.size();
    if (fileSize == 0)
        return true; // nothing was ever written: an empty table
    FDiskBytes = bytes;
    if (FDiskBytes.size() < 4) {
        FError = QStringLiteral("%1 is damaged: no complete id count").arg(FFileName);
        return false;
    }
    const int32_t count = qFromLittleEndian<int32_t>(FDiskBytes.constData());
    const qint64 present = (fileSize - 4) / 4;
    // Example: a 12-byte file holds 2 offsets. A count of 5 loads, with ids 2 to 4 read as
    // deleted; a count above 4098 is damaged.
    if (count < 0 || count > present + MaxMissingIds) {
        FError = QStringLiteral("%1 is damaged: it claims %2 ids but holds %3")
                     .arg(FFileName)
                     .arg(count)
                     .arg(present);
        return false;
    }

    // Offsets the file lacks stay 0, so those ids read as deleted.
    const qint64 got = qMin<qint64>(count, present);
    FOffsets.assign(size_t(count), 0);
    for (qint64 i = 0; i < got; ++i)
        FOffsets[size_t(i)] = qFromLittleEndian<int32_t>(FDiskBytes.constData() + 4 + i * 4);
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
    if (Id >= 0 && Id < Count()) {
        // Only ids below FUndoCount are logged; ids added after BeginUndo disappear anyway when
        // Undo truncates.
        if (FRecording && Id < FUndoCount)
            FUndo.emplace_back(Id, FOffsets[size_t(Id)]);
        FOffsets[size_t(Id)] = Offset;
    }
}

int32_t TIndex::DiskOffset(int32_t Id) const
{
    if (Id < 0 || FDiskBytes.size() < 4)
        return 0;
    const int32_t count = qFromLittleEndian<int32_t>(FDiskBytes.constData());
    // Bounded by the count stored in the bytes rather than Count(), and by the slot actually lying
    // inside the bytes.
    if (Id >= count || 4 + (qsizetype(Id) + 1) * 4 > FDiskBytes.size())
        return 0;
    return qFromLittleEndian<int32_t>(FDiskBytes.constData() + 4 + qsizetype(Id) * 4);
}

QByteArray TIndex::ToBytes(int32_t count, int32_t liveBelow) const
{
    QByteArray bytes((qsizetype(qMax(count, 0)) + 1) * 4, '\0');
    qToLittleEndian<int32_t>(count, bytes.data());
    const size_t live = size_t(qBound(0, qMin(liveBelow, count), Count()));
    if (live > 0)
        qToLittleEndian<int32_t>(FOffsets.data(), live, bytes.data() + 4);
    return bytes;
}

bool TIndex::WriteFile(const QByteArray &bytes, bool exists)
{
    if (!exists) {
        const TWriteFault fault = NextWriteFault();
        // When removing, a Fail fault or a failed remove of an existing file is an error. A Drop
        // fault skips the removal and still records the file as gone.
        if (fault == TWriteFault::Fail ||
            (fault == TWriteFault::None && QFile::exists(FFileName) && !QFile::remove(FFileName))) {
            FError = QStringLiteral("Cannot remove %1").arg(FFileName);
            return false;
        }
    } else if (!SaveFileAtomically(FFileName, bytes, &FError)) {
        return false;
    }
    FDiskBytes = exists ? bytes : QByteArray();
    FDiskExists = exists;
    FError.clear();
    return true;
}

bool TIndex::Save()
{
    return WriteFile(ToBytes(Count(), Count()));
}

void TIndex::BeginUndo()
{
    FRecording = true;
    FUndoCount = Count();
    FUndo.clear();
}

void TIndex::Undo()
{
    if (FRecording) {
        FOffsets.resize(size_t(FUndoCount));
        // Replayed newest first, so an id changed twice ends with the value it had before its
        // first change.
        for (auto it = FUndo.rbegin(); it != FUndo.rend(); ++it)
            FOffsets[size_t(it->first)] = it->second;
    }
    EndUndo();
}

void TIndex::EndUndo()
{
    FRecording = false;
    FUndo.clear();
}
