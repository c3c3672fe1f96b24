// The catalog store on a large generated catalog: 100,000 bookmarks in 1,000
// folders, three keywords each from a dictionary of 5,000, built once into a
// temporary folder through AddUrl. Measured: building it, opening it and
// reading every record, walking the tree, the text filter's scan (name, URL
// and description of every record through FindNoCase) on the plain catalog
// and on a protected copy, and one AddUrl into the full catalog. Yardsticks
// in the same run: reading the record file's bytes with one read call, and
// the record coder on 1 MiB. A summary with the ratios follows the table.
//
// VELMORA_BENCH_BOOKMARKS sets another number of bookmarks (a multiple of
// the 1,000 folders) for a quick run.
#include "BenchCatalogs.h"
#include "BenchSupport.h"
#include "Catalog.h"
#include "CatalogEnvironment.h"
#include "Coder.h"
#include "FastStrings.h"
#include "Index.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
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

struct TBenchData
{
    QTemporaryDir Dir;
    TDefaultCatalogEnvironment Env;
    bool Built = false;
    double BuildSeconds = 0;
    int Bookmarks = 0;
    qint64 RecordFileBytes = 0;
    qint64 ProtectedFileBytes = 0;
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
    if (!data.Dir.isValid())
        Fail("no temporary folder");
    data.Env.Private = data.Dir.path() + QStringLiteral("/private/");
    data.Env.Shared = data.Dir.path() + QStringLiteral("/shared/");
    QDir().mkpath(data.Env.Private);
    QDir().mkpath(data.Env.Shared);
    data.Env.Main = kPassphrase;
    SetCatalogEnvironment(&data.Env);
    data.Bookmarks = BookmarkCount();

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

// The text filter's test of every record: name, URL and description.
void Scan(benchmark::State &state, const QString &name, qint64 fileBytes)
{
    BuildOnce();
    auto catalog = OpenCatalog(name);
    const TNoCasePattern pattern(QByteArray("KAMIREN"));
    int64_t matches = 0;
    for (auto _ : state) {
        TUrl url;
        const int32_t count = catalog->Index->Count();
        for (int32_t id = 1; id < count; ++id) {
            if (!catalog->ReadUrl(id, url))
                continue;
            if (pattern.Find(url.Name) > 0 || pattern.Find(url.Url) > 0 || pattern.Find(url.Description) > 0)
                ++matches;
        }
    }
    state.counters["matches"] = double(matches) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()) * catalog->Index->Count());
    state.SetBytesProcessed(int64_t(state.iterations()) * fileBytes);
}

void BM_ScanFindNoCase(benchmark::State &state)
{
    Scan(state, kPlain, Data().RecordFileBytes);
}

void BM_ScanFindNoCaseProtected(benchmark::State &state)
{
    Scan(state, kProtected, Data().ProtectedFileBytes);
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
        std::printf("  plain scan / raw read       %9.1f x   (target at most 10)\n", scan / raw);
    const double decrypt = time("BM_CoderDecrypt1MiB");
    const double protectedScan = time("BM_ScanFindNoCaseProtected");
    if (decrypt > 0 && protectedScan > 0) {
        const double decipherFile = decrypt * double(data.ProtectedFileBytes) / kCoderBytes;
        std::printf("  protected scan / deciphering the file %5.2f x   (target at most 2; deciphering %.1f ms)\n",
                    protectedScan / decipherFile, decipherFile * 1e3);
    }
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
BENCHMARK(BM_ScanFindNoCaseProtected)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CoderEncrypt1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CoderDecrypt1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddUrlIntoFullCatalog)->Unit(benchmark::kMillisecond);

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
