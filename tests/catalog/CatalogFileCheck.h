// An independent reading of a catalog's record and index files, by their
// byte layout alone (no TCatalog): every record the index names, its head
// and, for a folder, its children; the free list; and what breaks the
// rules a sound catalog keeps:
//   - every record the index names lies whole in the file, its head names
//     its id, and no two blocks (records or free ones) overlap;
//   - the root (id 0) is a folder; every other record is listed exactly
//     once, by exactly one folder, and is reached from the root; a folder
//     lists only ids of records;
//   - the free list holds only blocks marked free, inside the file, none
//     twice, and ends with 0.
// A protected catalog's records are deciphered with the data key the
// passphrase unwraps from the header.
#pragma once

#include "Coder.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QStringList>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace CatalogFileCheck {

struct TRecord
{
    int32_t Offset = 0;
    int32_t Size = 0;
    int32_t Type = 0;
    bool Enciphered = false;
    QByteArray Name;
    QList<int32_t> Children; // a folder's
};

struct TReport
{
    QStringList Problems;
    int32_t Count = 0;                  // ids the index holds
    QMap<int32_t, TRecord> Records;     // by id, the live ones
    QList<QPair<int32_t, int32_t>> Free; // offset, size, in list order
    qint64 NeededLength = 260;          // the end of the last record or free block
    qint64 Unaccounted = 0;             // bytes before it in no record and no free block
    bool Sound() const { return Problems.isEmpty(); }
    QString Text() const { return Problems.join(QLatin1Char('\n')); }
};

namespace Detail {

inline int32_t Le32(const QByteArray &bytes, qint64 at)
{
    return qFromLittleEndian<int32_t>(bytes.constData() + at);
}

// The reader's rules: a text ends at its NUL or one byte before the
// payload's end; a list whose count claims more than is left reads empty.
inline void SkipText(const QByteArray &payload, qint64 &pos)
{
    const qint64 limit = payload.size() - 1;
    while (pos < limit && payload[pos] != '\0')
        ++pos;
    ++pos;
}

inline QByteArray Text(const QByteArray &payload, qint64 &pos)
{
    const qint64 from = pos;
    SkipText(payload, pos);
    return from < payload.size() ? payload.mid(from, qMax<qint64>(0, pos - 1 - from)) : QByteArray();
}

inline QList<int32_t> List(const QByteArray &payload, qint64 &pos)
{
    QList<int32_t> items;
    if (pos < 0 || pos + 4 > payload.size())
        return items;
    const int32_t count = Le32(payload, pos);
    pos += 4;
    if (count < 0 || qint64(count) * 4 > payload.size() - pos)
        return items;
    for (int32_t i = 0; i < count; ++i)
        items.append(Le32(payload, pos + 4 * qint64(i)));
    pos += 4 * qint64(count);
    return items;
}

} // namespace Detail

inline TReport Check(const QByteArray &vmc, const QByteArray &vmx, const QByteArray &passphrase = QByteArray())
{
    using namespace Detail;
    TReport report;
    QStringList &problems = report.Problems;
    const qint64 length = vmc.size();
    if (length < 260) {
        problems << QStringLiteral("the record file has no whole header (%1 bytes)").arg(length);
        return report;
    }
    if (vmx.size() < 4 || (vmx.size() - 4) % 4 != 0 || Le32(vmx, 0) != (vmx.size() - 4) / 4) {
        problems << QStringLiteral("the index is not a count and that many offsets (%1 bytes)").arg(vmx.size());
        return report;
    }
    report.Count = Le32(vmx, 0);
    std::unique_ptr<TCoder> coder;
    if (Le32(vmc, 8) == 1 && !passphrase.isEmpty())
        coder = std::make_unique<TCoder>(DecryptKeyBlock(vmc.constData() + 37, passphrase));

    // Blocks: start, end, what.
    struct TExtent
    {
        qint64 Start;
        qint64 End;
        QString What;
    };
    std::vector<TExtent> extents;

    for (int32_t id = 0; id < report.Count; ++id) {
        const int32_t offset = Le32(vmx, 4 + 4 * qint64(id));
        if (offset == 0)
            continue;
        if (offset < 260 || qint64(offset) + 16 > length) {
            problems << QStringLiteral("record %1 at %2 lies outside the file").arg(id).arg(offset);
            continue;
        }
        TRecord record;
        record.Offset = offset;
        const int32_t recId = Le32(vmc, offset);
        const int32_t flags = Le32(vmc, offset + 4);
        record.Size = Le32(vmc, offset + 8);
        const bool newFormat = flags >= 8;
        const int32_t headSize = newFormat ? 16 : 12;
        record.Type = newFormat ? Le32(vmc, offset + 12) : flags;
        record.Enciphered = newFormat && (flags & 0x100);
        if (flags == 255)
            problems << QStringLiteral("record %1 at %2 is a free block").arg(id).arg(offset);
        if (recId != id)
            problems << QStringLiteral("record %1 at %2 names id %3").arg(id).arg(offset).arg(recId);
        if (record.Size < headSize || qint64(offset) + record.Size > length) {
            problems << QStringLiteral("record %1 at %2 of size %3 does not lie in the file").arg(id).arg(offset).arg(record.Size);
            continue;
        }
        if (record.Type != 1 && record.Type != 2 && record.Type != 4 && record.Type != 5)
            problems << QStringLiteral("record %1 has the type %2").arg(id).arg(record.Type);
        extents.push_back({offset, qint64(offset) + record.Size, QStringLiteral("record %1").arg(id)});
        QByteArray payload = vmc.mid(offset + headSize, record.Size - headSize);
        if (record.Enciphered) {
            if (!coder || payload.size() % 8 != 0 || !coder->Decrypt(payload)) {
                problems << QStringLiteral("record %1 cannot be deciphered").arg(id);
                continue;
            }
        }
        qint64 pos = 0;
        record.Name = Text(payload, pos);
        SkipText(payload, pos); // IconExt
        if (newFormat)
            pos += 4; // Rating
        List(payload, pos);      // keyword ids
        SkipText(payload, pos); // Description
        if (record.Type == 1 || record.Type == 4)
            record.Children = List(payload, pos);
        report.Records.insert(id, record);
    }

    // The free list.
    QSet<int32_t> seen;
    int32_t next = Le32(vmc, 12);
    while (next != 0) {
        if (next < 260 || qint64(next) + 12 > length) {
            problems << QStringLiteral("the free list leads to %1, outside the file").arg(next);
            break;
        }
        if (seen.contains(next)) {
            problems << QStringLiteral("the free list runs in a loop at %1").arg(next);
            break;
        }
        seen.insert(next);
        if (Le32(vmc, next + 4) != 255) {
            problems << QStringLiteral("the free list leads to %1, which is not marked free").arg(next);
            break;
        }
        const int32_t size = Le32(vmc, next + 8);
        report.Free.append({next, size});
        const qint64 end = qint64(next) + qMax(size, 12);
        if (end > length)
            problems << QStringLiteral("free block %1 of size %2 reaches past the file").arg(next).arg(size);
        extents.push_back({next, end, QStringLiteral("free block %1").arg(next)});
        next = Le32(vmc, next);
    }

    // No two blocks overlap; what lies between them is unaccounted.
    std::sort(extents.begin(), extents.end(), [](const TExtent &a, const TExtent &b) { return a.Start < b.Start; });
    qint64 end = 260;
    QString last = QStringLiteral("the header");
    for (const TExtent &extent : extents) {
        if (extent.Start < end)
            problems << QStringLiteral("%1 overlaps %2").arg(extent.What, last);
        else
            report.Unaccounted += extent.Start - end;
        if (extent.End > end) {
            end = extent.End;
            last = extent.What;
        }
    }
    report.NeededLength = end;

    // The tree.
    const auto isFolder = [](const TRecord &record) { return record.Type == 1 || record.Type == 4; };
    if (!report.Records.contains(0) || !isFolder(report.Records[0])) {
        problems << QStringLiteral("the root is no folder");
        return report;
    }
    QMap<int32_t, int32_t> listedBy;
    for (auto it = report.Records.cbegin(); it != report.Records.cend(); ++it) {
        if (!isFolder(it.value()))
            continue;
        for (const int32_t child : it.value().Children) {
            if (!report.Records.contains(child) || child == 0)
                problems << QStringLiteral("folder %1 lists %2, which is no record").arg(it.key()).arg(child);
            else if (listedBy.contains(child))
                problems << QStringLiteral("%1 is listed by %2 and by %3").arg(child).arg(listedBy[child]).arg(it.key());
            else
                listedBy.insert(child, it.key());
        }
    }
    for (auto it = report.Records.cbegin(); it != report.Records.cend(); ++it)
        if (it.key() != 0 && !listedBy.contains(it.key()))
            problems << QStringLiteral("record %1 lies in no folder").arg(it.key());
    QSet<int32_t> reached{0};
    QList<int32_t> pending{0};
    while (!pending.isEmpty()) {
        const TRecord &record = report.Records[pending.takeLast()];
        for (const int32_t child : record.Children)
            if (report.Records.contains(child) && !reached.contains(child)) {
                reached.insert(child);
                pending.append(child);
            }
    }
    if (reached.size() != report.Records.size())
        problems << QStringLiteral("%1 records are not reached from the root").arg(report.Records.size() - reached.size());
    return report;
}

} // namespace CatalogFileCheck
