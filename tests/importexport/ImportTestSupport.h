// Shared pieces of the import and export tests: a target that records the
// tree it is given, the same outline of a catalog's tree, and the sample
// files.
#pragma once

#include "Catalog.h"
#include "ImportExport.h"
#include "TextCodec.h"

#include <QBuffer>
#include <QStringList>
#include <utility>
#include <vector>

inline QString SamplePath(const QString &relative)
{
    return QStringLiteral(VELMORA_SAMPLES_DIR "/") + relative;
}

// Keeps the folders and bookmarks in memory. Outline() lists them one per
// line, indented by depth: "[name]" for a folder, "name <url>" for a bookmark;
// children in the order they arrived.
class TRecordingTarget : public TImportTarget
{
public:
    struct TNode
    {
        bool Folder = false;
        QByteArray Name, Url, Description, Keywords;
        int32_t Parent = 0;
    };

    int32_t AddGroup(const QByteArray &name, int32_t parentId) override
    {
        return Add({true, name, {}, {}, {}, parentId});
    }
    int32_t AddUrl(const QByteArray &name, const QByteArray &url, const QByteArray &description,
                   const QByteArray &keywords, int32_t parentId) override
    {
        return Add({false, name, url, description, keywords, parentId});
    }

    QString Outline() const
    {
        QStringList lines;
        OutlineOf(0, 0, lines);
        return lines.join(QLatin1Char('\n'));
    }
    int Links() const
    {
        int n = 0;
        for (const TNode &node : Nodes)
            n += node.Folder ? 0 : 1;
        return n;
    }

    // Records every progress call; the call numbered CancelAt (from 1)
    // cancels, and the entries held then are noted.
    bool Progress(qint64 done, qint64 total) override
    {
        Steps.push_back({done, total});
        if (CancelAt < 0 || int(Steps.size()) < CancelAt)
            return true;
        NodesAtCancel = int(Nodes.size());
        return false;
    }

    std::vector<TNode> Nodes; // id i + 1 is Nodes[i]
    int FailAfter = -1;       // refuse every entry after this many
    std::vector<std::pair<qint64, qint64>> Steps;
    int CancelAt = -1;
    int NodesAtCancel = -1;

private:
    int32_t Add(const TNode &node)
    {
        if (FailAfter >= 0 && int(Nodes.size()) >= FailAfter)
            return -1;
        Nodes.push_back(node);
        return int32_t(Nodes.size());
    }
    void OutlineOf(int32_t parent, int depth, QStringList &lines) const
    {
        for (size_t i = 0; i < Nodes.size(); ++i) {
            const TNode &node = Nodes[i];
            if (node.Parent != parent)
                continue;
            const QString indent(depth * 2, QLatin1Char(' '));
            if (node.Folder) {
                lines << indent + QLatin1Char('[') + QString::fromUtf8(node.Name) + QLatin1Char(']');
                OutlineOf(int32_t(i + 1), depth + 1, lines);
            } else {
                lines << indent + QString::fromUtf8(node.Name) + QStringLiteral(" <") + QString::fromUtf8(node.Url) +
                             QLatin1Char('>');
            }
        }
    }
};

// The same outline of a catalog's tree, children in stored order, each text
// as the reader shows it.
inline void CatalogOutlineOf(TCatalog &catalog, int32_t folder, int depth, QStringList &lines)
{
    const int32_t count = catalog.ChildCount(folder);
    for (int32_t k = 0; k < count; ++k) {
        const int32_t id = catalog.GetChild(folder, k);
        TBaseRec base;
        if (!catalog.ReadBaseRec(id, base))
            continue;
        const QString indent(depth * 2, QLatin1Char(' '));
        if (base.RecType == 4 || base.RecType == 1) {
            lines << indent + QLatin1Char('[') + TextCodec::FromStored(base.Name) + QLatin1Char(']');
            CatalogOutlineOf(catalog, id, depth + 1, lines);
        } else {
            TUrl url;
            catalog.ReadUrl(id, url);
            lines << indent + TextCodec::FromStored(url.Name) + QStringLiteral(" <") + TextCodec::FromStored(url.Url) +
                         QLatin1Char('>');
        }
    }
}

inline QString CatalogOutline(TCatalog &catalog)
{
    QStringList lines;
    CatalogOutlineOf(catalog, 0, 0, lines);
    return lines.join(QLatin1Char('\n'));
}

template <class Importer>
TImportResult ImportBytes(Importer &importer, const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return importer.Import(buffer);
}
