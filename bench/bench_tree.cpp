// The main window's bookmark tree in the real window, offscreen:
//   BM_ExpandFolder10k   expanding a folder of 10,000 bookmarks: every row
//                        initialised from its record, the view laid out and
//                        its viewport painted once (target under 150 ms);
//   BM_FilteredRebuild   RefreshTree with a text filter over 100,000
//                        bookmarks in 1,000 folders (the first paint after
//                        it as a counter), for a rare and a common search
//                        text, with "Show Only Matches" off and on (target
//                        under 120 ms for the rebuild, in every case).
// The catalogs are generated once into a temporary folder through AddUrl
// (BenchCatalogs.h); VELMORA_BENCH_BOOKMARKS makes the large one smaller,
// VELMORA_BENCH_DIR keeps them for the next run.
#include "BenchCatalogs.h"
#include "BenchWindow.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>

#include <cstdio>
#include <tuple>

namespace {

const QString kExpand = QStringLiteral("BenchExpand");
const QString kFilter = QStringLiteral("BenchFilter");
constexpr int kExpandBookmarks = 10000;
// Search texts: a rare one (a few dozen of the 100,000 bookmarks match)
// and a common one (some thousands, in nearly every folder).
const QByteArray kSearchTexts[] = {"KAMIREN", "kalo"};

bool g_built = false;

void Fail(const QString &what)
{
    BenchWindow::Fail("bench_tree", what);
}

// Settings and catalogs in a temporary folder, the two catalogs, the window.
void BuildOnce()
{
    if (g_built)
        return;
    g_built = true;
    BenchWindow::Prepare("bench_tree");
    QElapsedTimer timer;
    timer.start();
    for (const auto &[name, folders, bookmarks] :
         {std::tuple{kExpand, 1, kExpandBookmarks},
          std::tuple{kFilter, BenchCatalogs::kFolders, BenchCatalogs::BookmarkCount()}}) {
        const QString error = BenchCatalogs::BuildCatalogKept(name, folders, bookmarks);
        if (!error.isEmpty())
            Fail(error);
    }
    std::fprintf(stderr, "bench_tree: catalogs built in %.1f s\n", timer.nsecsElapsed() / 1e9);
    BenchWindow::ShowWindow();
}

// Only this catalog open, the tree rebuilt without filter.
TfrmMainNew &OpenOnly(const QString &name)
{
    TfrmMainNew &w = *frmMainNew;
    if (w.OpenCatalogs.size() != 1 || w.OpenCatalogs.front()->Name != name) {
        w.CloseAllCatalogs();
        w.OpenCatalog(name, QByteArray());
        if (w.OpenCatalogs.size() != 1)
            Fail(QStringLiteral("cannot open ") + name);
    }
    w.RefreshTree(false);
    QApplication::processEvents();
    return w;
}

void BM_ExpandFolder10k(benchmark::State &state)
{
    BuildOnce();
    TfrmMainNew &w = OpenOnly(kExpand);
    qint64 rows = 0;
    for (auto _ : state) {
        w.RefreshTree(false);
        QApplication::processEvents();
        // The one catalog's root starts expanded; its one child is the folder.
        TBookmarkNode *root = w.TreeModel->Root(0);
        if (!root || root->Children.empty())
            Fail(QStringLiteral("no folder to expand"));
        TBookmarkNode *folder = root->Children.front().get();
        QElapsedTimer timer;
        timer.start();
        w.Tree1->expand(w.TreeModel->IndexOf(folder));
        const QPixmap painted = w.Tree1->viewport()->grab();
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        benchmark::DoNotOptimize(painted.cacheKey());
        rows = qint64(folder->Children.size());
    }
    if (rows != kExpandBookmarks)
        state.SkipWithError("the folder did not load all its rows");
    state.counters["rows"] = double(rows);
}

void BM_FilteredRebuild(benchmark::State &state)
{
    BuildOnce();
    TfrmMainNew &w = OpenOnly(kFilter);
    Prefs.LookName = true;
    Prefs.LookDescription = true;
    Prefs.LookUrl = true;
    Prefs.LookKeywords = false;
    w.cbFilter->setChecked(state.range(1) != 0);
    w.TextSearch = true;
    w.SearchText = kSearchTexts[state.range(0)];
    double rebuildSeconds = 0;
    double paintSeconds = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        w.RefreshTree(true);
        const qint64 rebuilt = timer.nsecsElapsed();
        const QPixmap painted = w.Tree1->viewport()->grab();
        const qint64 total = timer.nsecsElapsed();
        benchmark::DoNotOptimize(painted.cacheKey());
        state.SetIterationTime(rebuilt / 1e9);
        rebuildSeconds += rebuilt / 1e9;
        paintSeconds += (total - rebuilt) / 1e9;
    }
    if (w.MatchCount == 0)
        state.SkipWithError("the search text matched nothing");
    state.counters["matches"] = w.MatchCount;
    state.counters["first_paint_ms"] = paintSeconds * 1e3 / double(state.iterations());
    w.RefreshTree(false);
}

} // namespace

BENCHMARK(BM_ExpandFolder10k)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilteredRebuild)
    ->ArgNames({"common_text", "only_matches"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return BenchWindow::Main(argc, argv);
}
