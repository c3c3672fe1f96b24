#include "KeywordListModel.h"

#include "platform/TextCodec.h"

#include <algorithm>

TKeywordListModel::TKeywordListModel(QObject *parent) : QAbstractTableModel(parent)
{
}

void TKeywordListModel::BeginUpdate()
{
    if (UpdateDepth++ == 0)
        beginResetModel();
}

void TKeywordListModel::EndUpdate()
{
    if (UpdateDepth > 0 && --UpdateDepth == 0)
        endResetModel();
}

void TKeywordListModel::Clear()
{
    BeginUpdate();
    Rows.clear();
    EndUpdate();
}

void TKeywordListModel::Add(const TKeywordNodeData &row)
{
    if (UpdateDepth > 0) {
        Rows.push_back(row);
        return;
    }
    const int at = Count();
    beginInsertRows(QModelIndex(), at, at);
    Rows.push_back(row);
    endInsertRows();
}

void TKeywordListModel::Sort()
{
    BeginUpdate();
    std::stable_sort(Rows.begin(), Rows.end(), [](const TKeywordNodeData &a, const TKeywordNodeData &b) {
        return TextCodec::CompareStored(a.Keyword, b.Keyword) < 0;
    });
    EndUpdate();
}

void TKeywordListModel::SetKeyword(int row, const QByteArray &keyword)
{
    if (row < 0 || row >= Count())
        return;
    Rows[size_t(row)].Keyword = keyword;
    emit dataChanged(index(row, 0), index(row, 0));
}

void TKeywordListModel::RemoveRow(int row)
{
    if (row < 0 || row >= Count())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    Rows.erase(Rows.begin() + row);
    endRemoveRows();
}

int TKeywordListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : Count();
}

int TKeywordListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant TKeywordListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= Count() || role != Qt::DisplayRole)
        return QVariant();
    const TKeywordNodeData &row = Rows[size_t(index.row())];
    return index.column() == 0 ? TextCodec::FromStored(row.Keyword) : row.CatalogName;
}

QVariant TKeywordListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    if (section == 0)
        return QStringLiteral("Keyword");
    if (section == 1)
        return QStringLiteral("Catalog");
    return QVariant();
}
