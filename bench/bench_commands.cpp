// The tree's commands on a folder of 10,000 bookmarks of the benchmark
// catalog, each through the real window, offscreen:
//   BM_CopyFolderToOtherCatalog  the folder dropped (as a copy) onto the
//                                root of a second catalog: every record and
//                                its keywords written there (target under 3 s);
//   BM_DeleteFolder              Delete on that copied folder (target under 1 s);
//   BM_SortFolder                "Sort on Name" with the folder's 10,000 rows
//                                loaded in stored order (target under 0.5 s).
// The catalogs are generated once into a temporary folder through AddUrl
// (BenchCatalogs.h).
#include "BenchCatalogs.h"
#include "BenchWindow.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMimeData>

#include <cstdio>
#include <memory>

namespace {

const QString kSource = QStringLiteral("BenchCommands");
const QString kTarget = QStringLiteral("BenchTarget");
constexpr int kBookmarks = 10000;

bool g_built = false;

void Fail(const QString &what)
{
    BenchWindow::Fail("bench_commands", what);
}

void BuildOnce()
{
    if (g_built)
        return;
    g_built = true;
    BenchWindow::Prepare("bench_commands");
    QElapsedTimer timer;
    timer.start();
    QString error = BenchCatalogs::BuildCatalog(kSource, 1, kBookmarks);
    if (error.isEmpty())
        error = BenchCatalogs::BuildCatalog(kTarget, 1, 0);
    if (!error.isEmpty())
        Fail(error);
    std::fprintf(stderr, "bench_commands: catalogs built in %.1f s\n", timer.nsecsElapsed() / 1e9);
    TfrmMainNew &w = BenchWindow::ShowWindow();
    w.OpenCatalog(kSource, QByteArray());
    w.OpenCatalog(kTarget, QByteArray());
    if (w.OpenCatalogs.size() != 2)
        Fail(QStringLiteral("cannot open the catalogs"));
    w.RefreshTree(false);
    QApplication::processEvents();
}

TfrmMainNew &Window()
{
    return *frmMainNew;
}

TBookmarkNode *SourceFolder()
{
    TfrmMainNew &w = Window();
    TBookmarkNode *root = w.TreeModel->Root(0);
    w.ExpandNode(root);
    for (const auto &child : root->Children)
        if (w.TreeModel->NodeHasChildren(child.get()))
            return child.get();
    Fail(QStringLiteral("no folder of bookmarks"));
    return nullptr;
}

void Select(TBookmarkNode *node)
{
    TfrmMainNew &w = Window();
    const QModelIndex index = w.TreeModel->IndexOf(node);
    w.Tree1->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// The folder dropped as a copy onto the target catalog's root; returns the
// seconds it took.
double CopyToTarget()
{
    TfrmMainNew &w = Window();
    TBookmarkNode *folder = SourceFolder();
    Select(folder);
    std::unique_ptr<QMimeData> data(w.NodesMimeData({folder}, false));
    QElapsedTimer timer;
    timer.start();
    const Qt::DropAction done =
        w.Tree1DragDrop(data.get(), true, Qt::ControlModifier, Qt::CopyAction, w.TreeModel->Root(1));
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (done != Qt::CopyAction)
        Fail(QStringLiteral("the drop was refused"));
    return seconds;
}

// The copied folder in the target catalog (its last child).
TBookmarkNode *CopiedFolder()
{
    TfrmMainNew &w = Window();
    TBookmarkNode *root = w.TreeModel->Root(1);
    w.ExpandNode(root);
    const int32_t last = root->Data.Catalog->GetChild(0, root->Data.Catalog->ChildCount(0) - 1);
    for (const auto &child : root->Children)
        if (child->Data.Id == last && w.TreeModel->NodeHasChildren(child.get()))
            return child.get();
    Fail(QStringLiteral("the copy is missing"));
    return nullptr;
}

double DeleteCopy()
{
    TfrmMainNew &w = Window();
    Select(CopiedFolder());
    QElapsedTimer timer;
    timer.start();
    w.mnuDeleteClick();
    return timer.nsecsElapsed() / 1e9;
}

void BM_CopyFolderToOtherCatalog(benchmark::State &state)
{
    BuildOnce();
    for (auto _ : state) {
        state.SetIterationTime(CopyToTarget());
        const int copied = Window().OpenCatalogs.at(1)->Catalog->ChildCount(CopiedFolder()->Data.Id);
        if (copied != kBookmarks)
            Fail(QStringLiteral("the copy holds %1 bookmarks").arg(copied));
        DeleteCopy();
    }
    state.counters["bookmarks"] = kBookmarks;
}

void BM_DeleteFolder(benchmark::State &state)
{
    BuildOnce();
    for (auto _ : state) {
        CopyToTarget();
        state.SetIterationTime(DeleteCopy());
    }
}

void BM_SortFolder(benchmark::State &state)
{
    BuildOnce();
    TfrmMainNew &w = Window();
    for (auto _ : state) {
        TBookmarkNode *folder = SourceFolder();
        // The rows in stored order, as added.
        w.TreeModel->AutoSort = false;
        w.TreeModel->ReloadChildren(folder);
        w.TreeModel->AutoSort = true;
        w.Tree1->expand(w.TreeModel->IndexOf(folder));
        if (folder->Children.size() != size_t(kBookmarks))
            Fail(QStringLiteral("the folder did not load"));
        QElapsedTimer timer;
        timer.start();
        w.mnuSortClick();
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
}

} // namespace

BENCHMARK(BM_CopyFolderToOtherCatalog)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DeleteFolder)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SortFolder)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    return BenchWindow::Main(argc, argv);
}
