// The rows of the keyword list: one row per keyword and catalog, with the
// columns "Keyword" and "Catalog".
#pragma once

#include <QAbstractTableModel>
#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

struct TKeywordNodeData
{
    QByteArray Keyword;  // stored text
    QString CatalogName; // the keyword file's name without folder and extension
    QString KeywordFile; // full path of the catalog's keyword file
};

class TKeywordListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit TKeywordListModel(QObject *parent = nullptr);

    // Rows added between BeginUpdate and EndUpdate appear at once at the end.
    void BeginUpdate();
    void EndUpdate();
    void Clear();
    void Add(const TKeywordNodeData &row);
    // Sorts by keyword: locale order, ignoring case, no further tie-break.
    void Sort();

    int Count() const { return int(Rows.size()); }
    const TKeywordNodeData &Row(int row) const { return Rows.at(size_t(row)); }
    void SetKeyword(int row, const QByteArray &keyword);
    void RemoveRow(int row);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // The keyword column can be edited in place; an accepted edit goes to
    // NewText (which decides what becomes of the row).
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    // Typing in the list: a row hits when the typed text and its keyword
    // agree over the shorter of the two lengths, letter case included.
    QModelIndexList match(const QModelIndex &start, int role, const QVariant &value, int hits = 1,
                          Qt::MatchFlags flags = Qt::MatchFlags(Qt::MatchStartsWith | Qt::MatchWrap)) const override;

    std::function<void(int row, const QString &text)> NewText;

private:
    std::vector<TKeywordNodeData> Rows;
    int UpdateDepth = 0;
};
