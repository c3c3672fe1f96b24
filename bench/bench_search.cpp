// Searching and listing keywords in the real window, offscreen, over ten
// generated catalogs (BenchCatalogs.h):
//   BM_SearchAllCatalogs  the search command from the click on "Search" in
//                         the dialog until the filtered tree is painted:
//                         every one of ten catalogs of 10,000 bookmarks
//                         opened (none open before) and the whole tree
//                         filtered by a text, with and without the keyword
//                         field in the search (target under 1 s), for an
//                         ASCII text and for one beyond ASCII ("ZÜRICH":
//                         every fourth description and every 128th name
//                         hold letters beyond ASCII, half of them stored
//                         as UTF-8 and half as Windows-1252, see
//                         BenchCatalogs.h);
//   BM_KeywordListAll     the keyword list "From All Catalogs" over the ten
//                         catalogs' keyword files of 5,000 keywords each
//                         (target under 200 ms).
// VELMORA_BENCH_DIR keeps the catalogs for the next run.
#include "BenchCatalogs.h"
#include "BenchWindow.h"

#include "KeywordListModel.h"
#include "dialogs/SearchFrm.h"

#include <benchmark/benchmark.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include <cstdio>

namespace {

constexpr int kCatalogs = 10;
constexpr int kBookmarksEach = 10000;
constexpr int kFoldersEach = 100;
// Found in a few dozen of the 100,000 bookmarks.
const QString kSearchText = QStringLiteral("KAMIREN");
// Found in the names of 790 of them, in both stored forms.
const QString kAccentedText = QStringLiteral("Z\u00DCRICH");

void Fail(const QString &what)
{
    BenchWindow::Fail("bench_search", what);
}

TfrmMainNew &Window()
{
    static bool built = false;
    if (!built) {
        built = true;
        BenchWindow::Prepare("bench_search");
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kCatalogs; ++i) {
            const QString error = BenchCatalogs::BuildCatalogKept(QStringLiteral("Search%1").arg(i), kFoldersEach,
                                                                  kBookmarksEach, true);
            if (!error.isEmpty())
                Fail(error);
        }
        std::fprintf(stderr, "bench_search: catalogs built in %.1f s\n", timer.nsecsElapsed() / 1e9);
        BenchWindow::ShowWindow();
        frmSearch = new TfrmSearch(frmMainNew);
    }
    return *frmMainNew;
}

void BM_SearchAllCatalogs(benchmark::State &state)
{
    TfrmMainNew &w = Window();
    Prefs.CloseOnSelect = false;
    frmSearch->cbName->setChecked(true);
    frmSearch->cbDescription->setChecked(true);
    frmSearch->cbUrl->setChecked(true);
    frmSearch->cbkeywords->setChecked(state.range(0) != 0);
    frmSearch->edtKeyword->setText(state.range(1) != 0 ? kAccentedText : kSearchText);
    for (auto _ : state) {
        w.CloseAllCatalogs();
        w.RefreshTree(false);
        QApplication::processEvents();
        QElapsedTimer timer;
        QTimer::singleShot(0, frmSearch, [&] {
            timer.start();
            frmSearch->btnSearch->click();
        });
        w.btnSearchClick();
        const QPixmap painted = w.Tree1->viewport()->grab();
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        benchmark::DoNotOptimize(painted.cacheKey());
    }
    if (int(w.OpenCatalogs.size()) != kCatalogs)
        state.SkipWithError("not every catalog was opened");
    if (w.MatchCount == 0)
        state.SkipWithError("the search text matched nothing");
    state.counters["matches"] = w.MatchCount;
}

void BM_KeywordListAll(benchmark::State &state)
{
    TfrmMainNew &w = Window();
    w.cbAllCatalogs->setChecked(true);
    for (auto _ : state)
        w.FillKeywordList();
    if (w.KeywordModel->Count() != kCatalogs * BenchCatalogs::kKeywords)
        state.SkipWithError("the list does not hold every keyword");
    state.counters["rows"] = w.KeywordModel->Count();
    w.cbAllCatalogs->setChecked(false);
}

} // namespace

BENCHMARK(BM_SearchAllCatalogs)
    ->ArgNames({"keywords", "accented"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeywordListAll)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return BenchWindow::Main(argc, argv);
}
