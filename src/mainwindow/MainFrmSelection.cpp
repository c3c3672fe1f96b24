// The tree's selection in tree order. The selection model lists rows in the
// order they were clicked; every command that acts on "the first selected
// node" (open, rename, paste, the popup menu's state, adding) or walks the
// selection in turn takes the order the tree shows instead.
#include "MainFrm.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// The rows from the catalog root down to the node: comparing two of them
// gives the nodes' tree order.
std::vector<int> RowPath(const TBookmarkNode *node)
{
    std::vector<int> path;
    for (; node; node = node->Parent)
        path.push_back(node->Row);
    std::reverse(path.begin(), path.end());
    return path;
}

} // namespace

QList<TBookmarkNode *> TfrmMainNew::InTreeOrder(const QList<TBookmarkNode *> &nodes)
{
    std::vector<std::pair<std::vector<int>, TBookmarkNode *>> ordered;
    ordered.reserve(size_t(nodes.size()));
    for (TBookmarkNode *node : nodes)
        ordered.emplace_back(RowPath(node), node);
    std::sort(ordered.begin(), ordered.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<TBookmarkNode *> result;
    result.reserve(qsizetype(ordered.size()));
    for (const auto &item : ordered)
        result.append(item.second);
    return result;
}

QList<TBookmarkNode *> TfrmMainNew::SelectedNodesInTreeOrder() const
{
    return InTreeOrder(SelectedNodes());
}

TBookmarkNode *TfrmMainNew::FirstSelectedNode() const
{
    TBookmarkNode *first = nullptr;
    std::vector<int> firstPath;
    for (TBookmarkNode *node : SelectedNodes()) {
        std::vector<int> path = RowPath(node);
        if (!first || path < firstPath) {
            first = node;
            firstPath = std::move(path);
        }
    }
    return first;
}
