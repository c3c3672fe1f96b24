// The catalog store on a large generated catalog: 100,000 bookmarks in 1,000
// folders, three keywords each from a dictionary of 5,000, built once into a
// temporary folder through AddUrl. Measured: building it, opening it and
// reading every record, walking the tree, the text filter's scan (name, URL
// and description of every record through FindNoCase) on the plain catalog
// and on a protected copy, one AddUrl into the full catalog, and deleting a
// folder of 10,000 bookmarks. Yardsticks
// in the same run: reading the record file's bytes with one read call, and
// the record coder on 1 MiB. A summary with the ratios follows the table.
//
// VELMORA_BENCH_BOOKMARKS sets another number of bookmarks (a multiple of
// the 1,000 folders) for a quick run. VELMORA_BENCH_DIR keeps the catalogs
// in that folder and uses them in later runs as they are, so that the scans
// can be measured in a process that did nothing else first:
//   VELMORA_BENCH_DIR=/tmp/cat bench_catalog --benchmark_filter=Raw
//   VELMORA_BENCH_DIR=/tmp/cat bench_catalog --benchmark_filter='Raw|Scan'
#include "BenchCatalogs.h"
#include "BenchSupport.h"
#include "Catalog.h"
#include "CatalogEnvironment.h"
#include "Coder.h"
#include "FastStrings.h"
#include "Index.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

using namespace BenchCatalogs;

const QByteArray kPassphrase("bench passphrase for the protected copy");
const QString kPlain = QStringLiteral("BenchPlain");
const QString kProtected = QStringLiteral("BenchProtected");
const QString kGrowing = QStringLiteral("BenchGrowing");
const QString kBigFolder = QStringLiteral("BenchBigFolder");
const QString kDeleting = QStringLiteral("BenchDeleting");
constexpr int kBigFolderBookmarks = 10000;

struct TBenchData
{
    QTemporaryDir Dir;
    TDefaultCatalogEnvironment Env;
    bool Built = false;
    double BuildSeconds = 0;
    int Bookmarks = 0;
    qint64 RecordFileBytes = 0;
    qint64 ProtectedFileBytes = 0;
    bool BigFolderBuilt = false;
    qint64 BigFolderFileBytes = 0; // its record file, built one AddUrl at a time
    QByteArray DeletedFileDigest; // the record file after the delete
};

TBenchData &Data()
{
    static TBenchData data;
    return data;
}

QString FileOf(const QString &name, const char *extension)
{
    return Data().Env.Private + name + QLatin1String(extension);
}

void Fail(const char *what)
{
    std::fprintf(stderr, "bench_catalog: %s\n", what);
    std::exit(1);
}

void CopyCatalog(const QString &from, const QString &to)
{
    for (const char *extension : {".vmc", ".vmx", ".vmk"}) {
        QFile::remove(FileOf(to, extension));
        if (!QFile::copy(FileOf(from, extension), FileOf(to, extension)))
            Fail("cannot copy the catalog files");
    }
}

std::unique_ptr<TCatalog> OpenCatalog(const QString &name)
{
    auto catalog = std::make_unique<TCatalog>(name, false);
    if (!catalog->Open() || catalog->IsReadOnly())
        Fail("cannot open the catalog read-write");
    return catalog;
}

// Builds the plain catalog through AddGroup and AddUrl, timed, then the
// protected copy and the copy that the AddUrl benchmark grows.
void BuildOnce()
{
    TBenchData &data = Data();
    if (data.Built)
        return;
    data.Built = true;
    const QString kept = qEnvironmentVariable("VELMORA_BENCH_DIR");
    if (kept.isEmpty() && !data.Dir.isValid())
        Fail("no temporary folder");
    const QString root = kept.isEmpty() ? data.Dir.path() : kept;
    data.Env.Private = root + QStringLiteral("/private/");
    data.Env.Shared = root + QStringLiteral("/shared/");
    QDir().mkpath(data.Env.Private);
    QDir().mkpath(data.Env.Shared);
    data.Env.Main = kPassphrase;
    SetCatalogEnvironment(&data.Env);
    data.Bookmarks = BookmarkCount();
    // Catalogs kept from an earlier run are used as they are.
    if (!kept.isEmpty() && QFileInfo::exists(FileOf(kGrowing, ".vmc"))) {
        data.RecordFileBytes = QFileInfo(FileOf(kPlain, ".vmc")).size();
        data.ProtectedFileBytes = QFileInfo(FileOf(kProtected, ".vmc")).size();
        return;
    }

    QElapsedTimer timer;
    timer.start();
    const QString failure = BuildCatalog(kPlain, kFolders, data.Bookmarks);
    if (!failure.isEmpty())
        Fail(qPrintable(failure));
    data.BuildSeconds = timer.nsecsElapsed() / 1e9;
    data.RecordFileBytes = QFileInfo(FileOf(kPlain, ".vmc")).size();

    CopyCatalog(kPlain, kProtected);
    {
        auto catalog = OpenCatalog(kProtected);
        if (!catalog->SetPassphrase(kPassphrase))
            Fail("SetPassphrase failed");
    }
    data.ProtectedFileBytes = QFileInfo(FileOf(kProtected, ".vmc")).size();
    CopyCatalog(kPlain, kGrowing);
}

// ---------------------------------------------------------------- benchmarks

void BM_CreateThroughAddUrl(benchmark::State &state)
{
    for (auto _ : state) {
        BuildOnce();
        state.SetIterationTime(Data().BuildSeconds);
    }
    state.SetItemsProcessed(Data().Bookmarks);
}

void BM_OpenAndReadBaseRec(benchmark::State &state)
{
    BuildOnce();
    int64_t records = 0;
    for (auto _ : state) {
        TCatalog catalog(kPlain, false);
        if (!catalog.Open())
            Fail("cannot open the catalog");
        TBaseRec rec;
        const int32_t count = catalog.Index->Count();
        for (int32_t id = 0; id < count; ++id) {
            if (catalog.ReadBaseRec(id, rec))
                ++records;
        }
        benchmark::DoNotOptimize(rec.Name.constData());
    }
    state.SetItemsProcessed(records);
    state.SetBytesProcessed(int64_t(state.iterations()) * Data().RecordFileBytes);
}

void BM_WalkTree(benchmark::State &state)
{
    BuildOnce();
    auto catalog = OpenCatalog(kPlain);
    int64_t visited = 0;
    for (auto _ : state) {
        std::vector<int32_t> pending{0};
        while (!pending.empty()) {
            const int32_t folder = pending.back();
            pending.pop_back();
            const int32_t count = catalog->ChildCount(folder);
            for (int32_t i = 0; i < count; ++i) {
                const int32_t child = catalog->GetChild(folder, i);
                ++visited;
                if (catalog->ChildCount(child) > 0)
                    pending.push_back(child);
            }
        }
    }
    state.SetItemsProcessed(visited);
}

// The text filter's test of every record: name, URL and description, on
// the record's bytes where they lie when it is plain, else on the record
// read whole. Each pass opens the catalog afresh.
void Scan(benchmark::State &state, const QString &name, qint64 fileBytes, bool readOnly)
{
    BuildOnce();
    const TNoCasePattern pattern(QByteArray("KAMIREN"));
    const auto found = [&](const TCatalog::TTextView &text) { return pattern.Find(text.Data, text.Size) > 0; };
    int64_t matches = 0;
    int32_t count = 0;
    for (auto _ : state) {
        TCatalog catalog(name, false);
        if (!(readOnly ? catalog.OpenReadOnly() : catalog.Open()) || catalog.IsReadOnly() != readOnly)
            Fail("cannot open the catalog to scan");
        TUrl url;
        TCatalog::TRecordView view;
        count = catalog.Index->Count();
        for (int32_t id = 1; id < count; ++id) {
            if (catalog.ViewUrl(id, view)) {
                if (found(view.Name) || found(view.Url) || found(view.Description))
                    ++matches;
            } else if (catalog.ReadUrl(id, url)) {
                if (pattern.Find(url.Name) > 0 || pattern.Find(url.Url) > 0 || pattern.Find(url.Description) > 0)
                    ++matches;
            }
        }
    }
    state.counters["matches"] = double(matches) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
    state.SetBytesProcessed(int64_t(state.iterations()) * fileBytes);
}

void BM_ScanFindNoCase(benchmark::State &state)
{
    Scan(state, kPlain, Data().RecordFileBytes, false);
}

void BM_ScanFindNoCaseReadOnly(benchmark::State &state)
{
    Scan(state, kPlain, Data().RecordFileBytes, true);
}

void BM_ScanFindNoCaseProtected(benchmark::State &state)
{
    Scan(state, kProtected, Data().ProtectedFileBytes, false);
}

void BM_AddUrlIntoFullCatalog(benchmark::State &state)
{
    BuildOnce();
    auto catalog = OpenCatalog(kGrowing);
    const int32_t folder = catalog->GetChild(0, kFolders / 2);
    int i = 0;
    for (auto _ : state) {
        if (catalog->AddUrl("Added " + QByteArray::number(i), "http://added.example/" + QByteArray::number(i),
                            "one more bookmark in a full catalog", "keyword17, keyword4711, brand new " +
                                QByteArray::number(i % 7),
                            folder) < 0)
            Fail("AddUrl failed");
        ++i;
    }
}

// A catalog of one folder holding 10,000 bookmarks, built once.
void BuildBigFolderOnce()
{
    BuildOnce();
    TBenchData &data = Data();
    if (data.BigFolderBuilt)
        return;
    data.BigFolderBuilt = true;
    if (!qEnvironmentVariable("VELMORA_BENCH_DIR").isEmpty() && QFileInfo::exists(FileOf(kBigFolder, ".vmc")))
        return; // kept from an earlier run
    const QString failure = BuildCatalog(kBigFolder, 1, kBigFolderBookmarks);
    if (!failure.isEmpty())
        Fail(qPrintable(failure));
    data.BigFolderFileBytes = QFileInfo(FileOf(kBigFolder, ".vmc")).size();
}

// Deleting the folder: every record under it freed and zeroed, one index
// save. Timed from the call to its return, on a fresh copy each time.
void BM_DeleteFolderOf10000(benchmark::State &state)
{
    BuildBigFolderOnce();
    for (auto _ : state) {
        CopyCatalog(kBigFolder, kDeleting);
        auto catalog = OpenCatalog(kDeleting);
        const int32_t folder = catalog->GetChild(0, 0);
        QElapsedTimer timer;
        timer.start();
        if (!catalog->DeleteChild(0, folder))
            Fail("DeleteChild failed");
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        catalog.reset();
        QFile file(FileOf(kDeleting, ".vmc"));
        if (file.open(QIODevice::ReadOnly))
            Data().DeletedFileDigest = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * (kBigFolderBookmarks + 1));
}

// The yardstick: the record file's bytes with one read call.
void BM_RawReadRecordFile(benchmark::State &state)
{
    BuildOnce();
    const QByteArray path = QFile::encodeName(FileOf(kPlain, ".vmc"));
    std::vector<char> buffer(size_t(Data().RecordFileBytes));
    for (auto _ : state) {
        const int fd = ::open(path.constData(), O_RDONLY);
        if (fd < 0 || ::read(fd, buffer.data(), buffer.size()) != ssize_t(buffer.size()))
            Fail("cannot read the record file");
        ::close(fd);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * Data().RecordFileBytes);
}

constexpr int kCoderBytes = 1 << 20;

void Coder(benchmark::State &state, bool encrypt)
{
    TCoder coder(QByteArray("Zq3!vR8#mT1&kW6^pL0@xN5*cB9~hD2$"));
    QByteArray buffer(kCoderBytes, 'x');
    for (auto _ : state) {
        if (encrypt)
            coder.Encrypt(buffer.data(), kCoderBytes - 1);
        else
            coder.Decrypt(buffer.data(), kCoderBytes - 1);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kCoderBytes);
}

void BM_CoderEncrypt1MiB(benchmark::State &state)
{
    Coder(state, true);
}

void BM_CoderDecrypt1MiB(benchmark::State &state)
{
    Coder(state, false);
}

// ---------------------------------------------------------------- summary

// Keeps each benchmark's real time per iteration for the ratios.
void PrintSummary(const QMap<QString, double> &seconds)
{
    const TBenchData &data = Data();
    const auto time = [&](const char *name) { return seconds.value(QLatin1String(name), 0.0); };
    std::printf("\nCatalog: %d bookmarks in %d folders, record file %.1f MiB (protected copy %.1f MiB)\n",
                data.Bookmarks, kFolders, data.RecordFileBytes / 1048576.0, data.ProtectedFileBytes / 1048576.0);
    if (time("BM_CreateThroughAddUrl") > 0)
        std::printf("  build through AddUrl        %9.2f s   (%.0f bookmarks/s)\n", time("BM_CreateThroughAddUrl"),
                    data.Bookmarks / time("BM_CreateThroughAddUrl"));
    const double raw = time("BM_RawReadRecordFile");
    const double scan = time("BM_ScanFindNoCase");
    if (raw > 0 && scan > 0)
        std::printf("  plain scan / raw read       %9.1f x   (target at most 5)\n", scan / raw);
    const double readOnlyScan = time("BM_ScanFindNoCaseReadOnly");
    if (scan > 0 && readOnlyScan > 0)
        std::printf("  read-only scan / plain scan %9.2f x   (target at most 1.5)\n", readOnlyScan / scan);
    const double decrypt = time("BM_CoderDecrypt1MiB");
    const double protectedScan = time("BM_ScanFindNoCaseProtected");
    if (decrypt > 0 && protectedScan > 0) {
        const double decipherFile = decrypt * double(data.ProtectedFileBytes) / kCoderBytes;
        std::printf("  protected scan / deciphering the file %5.2f x   (target at most 2; deciphering %.1f ms)\n",
                    protectedScan / decipherFile, decipherFile * 1e3);
    }
    if (time("BM_DeleteFolderOf10000") > 0)
        std::printf("  delete a folder of %d bookmarks %7.1f ms  (%.3f of the 1 s target; record file md5 %s)\n",
                    kBigFolderBookmarks, time("BM_DeleteFolderOf10000") * 1e3, time("BM_DeleteFolderOf10000"),
                    data.DeletedFileDigest.constData());
    if (data.BigFolderFileBytes > 0)
        std::printf("  one folder of %d bookmarks, added one at a time: record file %.1f MiB\n", kBigFolderBookmarks,
                    data.BigFolderFileBytes / 1048576.0);
    if (time("BM_AddUrlIntoFullCatalog") > 0)
        std::printf("  one AddUrl into the full catalog %7.2f ms  (target under 20)\n",
                    time("BM_AddUrlIntoFullCatalog") * 1e3);
}

} // namespace

BENCHMARK(BM_CreateThroughAddUrl)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_RawReadRecordFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAndReadBaseRec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanFindNoCase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanFindNoCaseReadOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanFindNoCaseProtected)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CoderEncrypt1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CoderDecrypt1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddUrlIntoFullCatalog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteFolderOf10000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    BenchSupport::TSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintSummary(reporter.Seconds);
    benchmark::Shutdown();
    SetCatalogEnvironment(nullptr);
    return 0;
}
