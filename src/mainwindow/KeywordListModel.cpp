/*
 * A table model over a vector of keyword rows: column 0 shows the stored keyword bytes as text,
 * and column 1 shows the catalog name. BeginUpdate and EndUpdate nest through a depth counter and
 * wrap a batch of changes in a single model reset. Add appends quietly inside a batch, and signals
 * a row insert outside one. An edit in column 0 does not change Rows; it goes to NewText, whose
 * owner then calls SetKeyword or RemoveRow.
 */
#include "KeywordListModel.h"

#include "platform/TextCodec.h"

#include <algorithm>

TKeywordListModel::TKeywordListModel(QObject *parent) : QAbstractTableModel(parent)
{
}

void TKeywordListModel::BeginUpdate()
{
    // Only the outermost call starts the reset. For example, Clear inside an outer batch moves the
    // depth 1→2→1, and the view resets only at the outer EndUpdate.
    if (UpdateDepth++ == 0)
        beginResetModel();
}

void TKeywordListModel::EndUpdate()
{
    // An EndUpdate without a matching BeginUpdate, at depth 0, does nothing.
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
    // Inside a batch the coming reset already covers the new row; insert signals in the middle of
    // a reset would confuse views.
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
    // Each keyword is converted to text once, not at every comparison.
    std::vector<std::pair<QString, size_t>> keys;
    keys.reserve(Rows.size());
    for (size_t i = 0; i < Rows.size(); ++i)
        keys.emplace_back(TextCodec::FromStored(Rows[i].Keyword), i);
    std::stable_sort(keys.begin(), keys.end(), [this](const auto &a, const auto &b) {
        // Rows with identical stored bytes count as not less, so stable_sort keeps their existing
        // order. Other rows are ordered by CompareText on the converted strings.
        return Rows[a.second].Keyword != Rows[b.second].Keyword && TextCodec::CompareText(a.first, b.first) < 0;
    });
    std::vector<TKeywordNodeData> sorted;
    sorted.reserve(Rows.size());
    // Rows are moved by their old index into the new order, so each row is moved exactly once.
    for (const auto &key : keys)
        sorted.push_back(std::move(Rows[key.second]));
    Rows = std::move(sorted);
    EndUpdate();
}

void TKeywordListModel::SetKeyword(int row, const QByteArray &keyword)
{
    if (row < 0 || row >= Count())
        return;
    Rows[size_t(row)].Keyword = keyword;
    // Only the changed cell is signalled; the row keeps its place even if the list is no longer
    // sorted.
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
    // Rows past the end, and roles other than display and edit, give an empty QVariant.
    if (!index.isValid() || index.row() >= Count() || (role != Qt::DisplayRole && role != Qt::EditRole))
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

Qt::ItemFlags TKeywordListModel::flags(const QModelIndex &index) const
{
    // Only the keyword itself can be edited; the catalog column names the
    // catalog, which is no keyword to rename.
    const bool keyword = index.isValid() && index.column() == 0;
    return QAbstractTableModel::flags(index) | (keyword ? Qt::ItemIsEditable : Qt::NoItemFlags);
}

bool TKeywordListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // The edit is reported as accepted even when NewText is unset; the row itself is left
    // unchanged either way.
    if (role != Qt::EditRole || !index.isValid() || index.column() != 0 || index.row() >= Count())
        return false;
    if (NewText)
        NewText(index.row(), value.toString());
    return true;
}

QModelIndexList TKeywordListModel::match(const QModelIndex &start, int role, const QVariant &value, int hits,
                                         Qt::MatchFlags flags) const
{
    // Only a type-ahead search, with a string on the keyword column, uses the matching below;
    // every other search goes to the base class.
    const bool typed = role == Qt::DisplayRole && (flags & Qt::MatchTypeMask) == Qt::MatchStartsWith &&
                       start.column() == 0 && value.userType() == QMetaType::QString;
    if (!typed || Count() == 0)
        return QAbstractTableModel::match(start, role, value, hits, flags);
    const QString text = value.toString();
    QModelIndexList found;
    const int first = start.isValid() ? start.row() : 0;
    // Without MatchWrap only the rows from the start row to the end are scanned. With it every row
    // is scanned once: for a count of 5 starting at row 3, the rows are 3, 4, 0, 1, 2.
    const int rows = (flags & Qt::MatchWrap) ? Count() : Count() - first;
    // A negative hits count means no limit.
    for (int i = 0; i < rows && (hits < 0 || found.size() < hits); ++i) {
        const int row = (first + i) % Count();
        const QString keyword = TextCodec::FromStored(Rows[size_t(row)].Keyword);
        const int length = int(std::min(text.size(), keyword.size()));
        // Only the shorter length is compared. Typed "ab" matches the keyword "abc", typed "abcd"
        // matches the keyword "ab", and an empty keyword matches any typed text.
        if (QStringView(text).left(length) == QStringView(keyword).left(length))
            found.append(index(row, 0));
    }
    return found;
}
