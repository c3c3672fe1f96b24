// The rows of the keyword list: one row per keyword and catalog, with the
// columns "Keyword" and "Catalog".
#pragma once

#include <QAbstractTableModel>
#include <QByteArray>
#include <QString>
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

private:
    std::vector<TKeywordNodeData> Rows;
    int UpdateDepth = 0;
};
