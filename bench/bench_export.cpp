// Exporting the 100,000-bookmark benchmark catalog to an HTML page, against
// the time to write the same bytes the same way (a new file, synced, renamed
// over the old one). VELMORA_BENCH_BOOKMARKS sets a smaller catalog.
#include "BenchCatalogs.h"
#include "BenchSupport.h"
#include "Catalog.h"
#include "CatalogEnvironment.h"
#include "ImportExport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

using namespace BenchCatalogs;

const QString kName = QStringLiteral("BenchExport");

// State shared by both benchmarks and the summary: the catalog, opened once; the exported page's
// bytes, which BM_RawWrite writes; and the count of exported bookmarks.
struct TBenchData
{
    BenchSupport::TBenchFolders Folders;
    std::unique_ptr<TCatalog> Catalog;
    QByteArray Page;
    int Count = 0;
};

TBenchData &Data()
{
    // Built on the first call and kept for the whole run.
    static TBenchData data;
    return data;
}

void Fail(const char *what)
{
    std::fprintf(stderr, "bench_export: %s\n", what);
    std::exit(1);
}

QString PagePath()
{
    return Data().Folders.Dir.path() + QStringLiteral("/export.html");
}

TCatalog &Catalog()
{
    TBenchData &data = Data();
    // Later calls reuse the open catalog, and only the first call builds and opens it; any failure
    // exits.
    if (data.Catalog)
        return *data.Catalog;
    const QString failure = BuildCatalog(kName, kFolders, BookmarkCount());
    if (!failure.isEmpty())
        Fail(qPrintable(failure));
    data.Catalog = std::make_unique<TCatalog>(kName, false);
    if (!data.Catalog->Open())
        Fail("cannot open the catalog");
    return *data.Catalog;
}

void BM_ExportToHtml(benchmark::State &state)
{
    TCatalog &catalog = Catalog();
    for (auto _ : state) {
        const TExportResult result = ExportCatalogToHtml(PagePath(), catalog, true, true);
        if (!result.Ok)
            Fail(qPrintable(result.Error));
        Data().Count = result.Count;
    }
    // This read comes after the loop, so it is untimed, and the last page written becomes
    // BM_RawWrite's input.
    QFile page(PagePath());
    if (!page.open(QIODevice::ReadOnly))
        Fail("no page written");
    Data().Page = page.readAll();
}

void BM_RawWrite(benchmark::State &state)
{
    // Needs BM_ExportToHtml to have run earlier in this process; otherwise it exits.
    if (Data().Page.isEmpty())
        Fail("run the export first");
    const QByteArray &page = Data().Page;
    const QByteArray temporary = QFile::encodeName(PagePath() + QStringLiteral(".raw"));
    const QByteArray target = QFile::encodeName(PagePath());
    for (auto _ : state) {
        const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // A short write or a failed fsync counts as failure, so every timed pass stores the full
        // page.
        if (fd < 0 || ::write(fd, page.constData(), size_t(page.size())) != ssize_t(page.size()) || ::fsync(fd) != 0)
            Fail("cannot write the page");
        ::close(fd);
        // The rename replaces the exported page, completing the new-file-then-rename sequence the
        // export is compared against.
        if (::rename(temporary.constData(), target.constData()) != 0)
            Fail("cannot rename the page");
    }
}

void PrintSummary(const QMap<QString, double> &seconds)
{
    const double exportSeconds = seconds.value(QStringLiteral("BM_ExportToHtml"));
    const double rawSeconds = seconds.value(QStringLiteral("BM_RawWrite"));
    // value() gives 0 for a benchmark that did not run, so the line is printed only when both ran;
    // for example, 0.8 s and 0.02 s print 800 ms and 40.0 x.
    if (exportSeconds > 0 && rawSeconds > 0)
        std::printf("\n  export of %d bookmarks (%.1f MiB): %.0f ms (target under 1000), %.1f x the raw write (%.1f ms)\n",
                    Data().Count, Data().Page.size() / 1048576.0, exportSeconds * 1e3, exportSeconds / rawSeconds,
                    rawSeconds * 1e3);
    // The catalog is destroyed here rather than at static destruction.
    Data().Catalog.reset();
}

} // namespace

// Registration order runs the export before the raw write that reads its page.
BENCHMARK(BM_ExportToHtml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawWrite)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return BenchSupport::RunBenchmarks(argc, argv, PrintSummary);
}
