// Adding entries in the real window, offscreen, into the 100,000-bookmark
// catalog (BenchCatalogs.h; VELMORA_BENCH_BOOKMARKS makes it smaller):
//   BM_NewBookmark   one "New Bookmark" into a folder the tree shows open and
//                    selected, end to end: the command, the record, the node,
//                    scrolling, the selection, the details panel, the caption
//                    editor and the viewport painted afterwards (target under
//                    20 ms);
//   BM_AddUrl        plain TCatalog::AddUrl into a folder of the same
//                    catalog, the yardstick of the queue;
//   BM_QueueFlood    1,000 messages from 16 sender processes at once through
//                    the add-bookmark queue into the open catalog: the time
//                    from the first connection until every bookmark is added
//                    and every sender has its answer (which comes once the
//                    bookmark is on disk), every message checked to be added
//                    exactly once (target: per bookmark at most 2x AddUrl's
//                    cost).
// A summary with the ratio follows the table. VELMORA_BENCH_DIR keeps the
// catalog for the next run.
#include "BenchCatalogs.h"

#include "AddBookmarkQueue.h"
#include "BenchWindow.h"
#include "QueueSender.h"
#include "platform/IpcQueue.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSet>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

const QString kLarge = QStringLiteral("BenchAdd");
constexpr int kSenders = 16;
constexpr int kMessages = 1000;

struct TBenchData
{
    bool Built = false;
    double AddUrlSeconds = 0; // per call
    double QueueSeconds = 0;  // per bookmark
    double NewBookmarkSeconds = 0;
};

TBenchData &Data()
{
    static TBenchData data;
    return data;
}

void Fail(const QString &what)
{
    BenchWindow::Fail("bench_add", what);
}

void BuildOnce()
{
    TBenchData &data = Data();
    if (data.Built)
        return;
    data.Built = true;
    qputenv("VELMORA_INSTANCE_SUFFIX", "-bench-add-" + QByteArray::number(getpid()));
    BenchWindow::Prepare("bench_add");
    // The messages carry everything; nothing is generated.
    Prefs.FetchDesc = true;
    Prefs.FetchKeyw = true;
    Prefs.UseTitle = false;
    Prefs.GenKey = false;

    QElapsedTimer timer;
    timer.start();
    const QString error =
        BenchCatalogs::BuildCatalogKept(kLarge, BenchCatalogs::kFolders, BenchCatalogs::BookmarkCount());
    if (!error.isEmpty())
        Fail(error);
    std::fprintf(stderr, "bench_add: catalog built in %.1f s\n", timer.nsecsElapsed() / 1e9);

    CreateAddBookmarkQueue();
    TfrmMainNew &w = BenchWindow::ShowWindow();
    w.resize(600, 800);
    w.OpenCatalog(kLarge, QByteArray());
    if (w.OpenCatalogs.size() != 1)
        Fail(QStringLiteral("cannot open the catalog"));
    w.RefreshTree(false);
    w.AcceptQueuedBookmarks();
    QApplication::processEvents();
}

TCatalog &Large()
{
    return *frmMainNew->OpenCatalogs.front()->Catalog;
}

// Folder i of the root, shown open and selected alone.
TBookmarkNode *ShowFolder(int i)
{
    TfrmMainNew &w = *frmMainNew;
    TBookmarkNode *root = w.TreeModel->Root(0);
    if (!root || int(root->Children.size()) <= i)
        Fail(QStringLiteral("no such folder"));
    TBookmarkNode *folder = root->Children[size_t(i)].get();
    w.ExpandNode(folder);
    w.Tree1->scrollTo(w.TreeModel->IndexOf(folder));
    w.Tree1->selectionModel()->select(w.TreeModel->IndexOf(folder),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QApplication::processEvents();
    return folder;
}

void BM_NewBookmark(benchmark::State &state)
{
    BuildOnce();
    TfrmMainNew &w = *frmMainNew;
    TBookmarkNode *folder = ShowFolder(10);
    const int32_t folderId = folder->Data.Id;
    int64_t added = 0;
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The folder selected again, no editor open.
        if (w.Tree1->IsEditing())
            w.Tree1->closePersistentEditor(w.Tree1->currentIndex());
        w.Tree1->setFocus();
        w.Tree1->selectionModel()->select(w.TreeModel->IndexOf(folder),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QApplication::processEvents();
        const int32_t before = Large().ChildCount(folderId);
        state.ResumeTiming();

        QElapsedTimer timer;
        timer.start();
        w.NewBookmarkClick();
        const QPixmap painted = w.Tree1->viewport()->grab();
        const double seconds = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        total += seconds;
        benchmark::DoNotOptimize(painted.cacheKey());
        if (Large().ChildCount(folderId) != before + 1 || !w.Tree1->IsEditing())
            state.SkipWithError("the bookmark was not added or not put in edit mode");
        ++added;
        // Leave the editor without renaming.
        QApplication::processEvents();
        w.Tree1->setFocus();
        w.Tree1->clearSelection();
    }
    Data().NewBookmarkSeconds = total / double(std::max<int64_t>(1, added));
    state.counters["folder_rows"] = double(folder->Children.size());
}

void BM_AddUrl(benchmark::State &state)
{
    BuildOnce();
    // A folder the window does not show; the same catalog object.
    TCatalog &catalog = Large();
    const int32_t folderId = catalog.GetChild(0, 20);
    int i = 0;
    double total = 0;
    int64_t calls = 0;
    for (auto _ : state) {
        const QByteArray name = "plain " + QByteArray::number(i++);
        QElapsedTimer timer;
        timer.start();
        const int32_t id = catalog.AddUrl(name, "http://plain.example/" + name, "described", "plain, bench",
                                          folderId);
        const double seconds = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        total += seconds;
        ++calls;
        if (id < 0)
            state.SkipWithError("AddUrl failed");
    }
    Data().AddUrlSeconds = total / double(std::max<int64_t>(1, calls));
}

void BM_QueueFlood(benchmark::State &state)
{
    BuildOnce();
    TfrmMainNew &w = *frmMainNew;
    const QString path = TIpcQueue::PathFor(QString::fromLatin1(AddBookmarkQueueName));
    int round = 0;
    double total = 0;
    int64_t rounds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TBookmarkNode *folder = ShowFolder(30 + round);
        const int32_t folderId = folder->Data.Id;
        const int32_t before = Large().ChildCount(folderId);
        // Every message built before the clock starts.
        std::vector<std::vector<SenderPlan>> plans(kSenders);
        for (int m = 0; m < kMessages; ++m) {
            const QByteArray tag = "r" + QByteArray::number(round) + "-m" + QByteArray::number(m);
            QByteArray bytes(int(sizeof(TAddBookmarkMessage)), '\0');
            auto put = [&](int offset, const QByteArray &text) {
                std::memcpy(bytes.data() + offset, text.constData(), size_t(text.size()));
            };
            put(0, "http://queue.example/" + tag);
            put(261, tag);
            put(522, "sent through the queue");
            put(1547, "queue, bench");
            plans[size_t(m % kSenders)].push_back({bytes});
        }
        state.ResumeTiming();

        QElapsedTimer timer;
        timer.start();
        std::vector<std::unique_ptr<Sender>> senders;
        for (int s = 0; s < kSenders; ++s)
            senders.push_back(std::make_unique<Sender>(path, plans[size_t(s)]));
        const auto allAnswered = [&senders] {
            for (auto &sender : senders)
                if (!sender->Finished())
                    return false;
            return true;
        };
        while ((Large().ChildCount(folderId) < before + kMessages || !allAnswered()) && timer.elapsed() < 120000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const double seconds = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        total += seconds;
        ++rounds;

        state.PauseTiming();
        int answered = 0;
        for (auto &sender : senders) {
            sender->Wait();
            answered += sender->MinusOnes;
        }
        // Exactly once each.
        QSet<QByteArray> names;
        TBaseRec rec;
        const int32_t count = Large().ChildCount(folderId);
        for (int32_t i = before; i < count; ++i)
            if (Large().ReadBaseRec(Large().GetChild(folderId, i), rec))
                names.insert(rec.Name);
        if (answered != kMessages || count != before + kMessages || names.size() != kMessages)
            state.SkipWithError("not every message was answered and added exactly once");
        state.counters["added"] = double(count - before);
        ++round;
        state.ResumeTiming();
    }
    Data().QueueSeconds = total / double(std::max<int64_t>(1, rounds)) / kMessages;
    (void)w;
}

} // namespace

BENCHMARK(BM_NewBookmark)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_AddUrl)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1000);
BENCHMARK(BM_QueueFlood)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    return BenchWindow::Main(argc, argv, [] {
        const TBenchData &data = Data();
        if (data.NewBookmarkSeconds > 0)
            std::printf("\nNew Bookmark in a shown folder: %.2f ms (target < 20 ms)\n", data.NewBookmarkSeconds * 1e3);
        if (data.QueueSeconds > 0 && data.AddUrlSeconds > 0)
            std::printf("Queue: %.0f us per bookmark, AddUrl %.0f us: %.2fx (target <= 2x)\n",
                        data.QueueSeconds * 1e6, data.AddUrlSeconds * 1e6, data.QueueSeconds / data.AddUrlSeconds);
        DestroyAddBookmarkQueue();
    });
}
