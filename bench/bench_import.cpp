// Importing a Netscape bookmark file into a new catalog: 26,556 http:// links
// in 600 folders, and the same with 100,000 links, each against the time to
// read the file's bytes; and how the time grows with the number of links and
// with the size of a folder: 300,000 links in 600 folders, 100,000 in 60 and
// 50,000 in one folder, each against 100,000 in 600 folders; and 100,000
// links with a progress callback that looks at a clock at every line (as
// the window's progress does) against the same without one. And one
// bookmark whose line is 1 MiB long, its title all '&' (no reference ends
// anywhere) or all "&amp;", against the same line of letters: the reference
// decoder must stay linear.
// VELMORA_BENCH_IMPORT_SCALE (a fraction) shrinks them all for a quick run.
#include "BenchCatalogs.h"
#include "BenchSupport.h"
#include "Catalog.h"
#include "CatalogEnvironment.h"
#include "ImportExport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace BenchCatalogs;

constexpr int kImportFolders = 600;

struct TBenchData
{
    BenchSupport::TBenchFolders Folders;
    QMap<QPair<int, int>, QString> Files; // links, folders -> generated file
    QMap<QPair<int, int>, qint64> Bytes;
    int Run = 0;
};

TBenchData &Data()
{
    static TBenchData data;
    return data;
}

void Fail(const char *what)
{
    std::fprintf(stderr, "bench_import: %s\n", what);
    std::exit(1);
}

int Scaled(int links)
{
    const double scale = qEnvironmentVariable("VELMORA_BENCH_IMPORT_SCALE").toDouble();
    return scale > 0 && scale < 1 ? qMax(kImportFolders, int(links * scale)) : links;
}

// A bookmark file as the browsers write it: the links spread evenly over the
// folders, every second one nested in the one before it.
QString FileWith(int links, int folders = kImportFolders)
{
    TBenchData &data = Data();
    const QPair<int, int> key(links, folders);
    if (data.Files.contains(key))
        return data.Files[key];
    TRandom random;
    QByteArray page = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; "
                      "charset=UTF-8\">\n<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n<DL><p>\n";
    int written = 0;
    auto folder = [&](int f) {
        page += "<DT><H3 ADD_DATE=\"1456433722\" LAST_MODIFIED=\"1456433739\">" + Words(random, 2) + " " +
                QByteArray::number(f) + "</H3>\n<DL><p>\n";
        const int here = (links - written) / (folders - f);
        for (int i = 0; i < here; ++i, ++written) {
            page += "<DT><A HREF=\"http://www." + Word(random) + ".example/" + Word(random) + "/page" +
                    QByteArray::number(written) + ".html\" ADD_DATE=\"1456433741\" LAST_MODIFIED=\"1456433741\">" +
                    Words(random, 2 + random.Below(4)) + "</A>\n";
        }
    };
    // Folders in pairs, the second inside the first.
    for (int f = 0; f < folders; f += 2) {
        folder(f);
        if (f + 1 < folders) {
            folder(f + 1);
            page += "</DL><p>\n";
        }
        page += "</DL><p>\n";
    }
    page += "</DL><p>\n";
    const QString path = data.Folders.Dir.path() + QStringLiteral("/bookmarks-%1-%2.html").arg(links).arg(folders);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(page) != page.size())
        Fail("cannot write the bookmark file");
    data.Files[key] = path;
    data.Bytes[key] = page.size();
    return path;
}

void BM_Import(benchmark::State &state, int links, int folders = kImportFolders, bool watched = false)
{
    QElapsedTimer clock;
    clock.start();
    const TImportProgressFn progress = [&clock](const TImportProgress &at) {
        benchmark::DoNotOptimize(at.Done);
        return clock.elapsed() >= 0;
    };
    links = Scaled(links);
    const QString path = FileWith(links, folders);
    for (auto _ : state) {
        const QString name = QStringLiteral("Imported %1").arg(++Data().Run);
        int count = 0;
        {
            TCatalog catalog(name, false);
            if (!catalog.Open())
                Fail("cannot open the new catalog");
            const TImportResult result =
                ImportNetscapeBookmarks(path, catalog, {}, watched ? progress : TImportProgressFn());
            if (result.Failed)
                Fail(qPrintable(result.Error));
            count = result.Count;
        }
        if (count != links)
            Fail("the import missed links");
        state.PauseTiming();
        DeleteCatalogFiles(name, false);
        state.ResumeTiming();
    }
    state.counters["links/s"] = benchmark::Counter(double(links) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RawRead(benchmark::State &state, int links)
{
    links = Scaled(links);
    const QByteArray path = QFile::encodeName(FileWith(links));
    std::vector<char> buffer(size_t(Data().Bytes[qMakePair(links, kImportFolders)]));
    for (auto _ : state) {
        const int fd = ::open(path.constData(), O_RDONLY);
        if (fd < 0 || ::read(fd, buffer.data(), buffer.size()) != ssize_t(buffer.size()))
            Fail("cannot read the bookmark file");
        ::close(fd);
        benchmark::DoNotOptimize(buffer.data());
    }
}

// A bookmark file of one link whose line is 1 MiB long (as long as the
// importer reads a line), its title made of the pattern repeated.
QString LongLineFile(const QByteArray &pattern)
{
    constexpr qsizetype kLine = 1024 * 1024;
    const QByteArray head = "<DT><A HREF=\"http://long.example/\" ADD_DATE=\"1456433741\">";
    const QByteArray tail = "</A>";
    QByteArray title;
    while (title.size() < kLine - head.size() - tail.size())
        title += pattern;
    title.truncate(kLine - head.size() - tail.size());
    const QByteArray page = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n" + head + title + tail + "\n</DL><p>\n";
    const QString path = Data().Folders.Dir.path() + QStringLiteral("/long-%1.html").arg(QString::fromLatin1(pattern.toHex()));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(page) != page.size())
        Fail("cannot write the bookmark file");
    return path;
}

void BM_LongLine(benchmark::State &state, const char *pattern)
{
    const QString path = LongLineFile(pattern);
    for (auto _ : state) {
        const QString name = QStringLiteral("Imported %1").arg(++Data().Run);
        {
            TCatalog catalog(name, false);
            if (!catalog.Open())
                Fail("cannot open the new catalog");
            const TImportResult result = ImportNetscapeBookmarks(path, catalog, {});
            if (result.Failed || result.Count != 1)
                Fail("the long line was not imported");
        }
        state.PauseTiming();
        DeleteCatalogFiles(name, false);
        state.ResumeTiming();
    }
}

void PrintSummary(const QMap<QString, double> &seconds)
{
    std::printf("\n");
    for (const auto &[links, target] : {std::pair{26556, 2.0}, std::pair{100000, 6.0}}) {
        const double importSeconds = seconds.value(QStringLiteral("BM_Import/%1/iterations:1").arg(links));
        const double rawSeconds = seconds.value(QStringLiteral("BM_RawRead/%1").arg(links));
        if (importSeconds <= 0 || rawSeconds <= 0)
            continue;
        std::printf("  import of %d links: %.2f s (target under %.0f s), %.0f links/s, %.0f x the raw read (%.2f ms)\n",
                    Scaled(links), importSeconds, target, Scaled(links) / importSeconds, importSeconds / rawSeconds,
                    rawSeconds * 1e3);
    }
    // Growth: each against 100,000 links in 600 folders, in this run.
    const double base = seconds.value(QStringLiteral("BM_Import/100000/iterations:1"));
    const struct
    {
        const char *Name;
        const char *Text;
        double Target;
    } growth[] = {
        {"BM_Import/300000_in_600/iterations:1", "300,000 links in 600 folders", 3.5},
        {"BM_Import/100000_in_60/iterations:1", "100,000 links in 60 folders", 1.3},
        {"BM_Import/50000_in_1/iterations:1", "50,000 links in one folder", 0.75},
    };
    for (const auto &g : growth) {
        const double t = seconds.value(QString::fromLatin1(g.Name));
        if (base > 0 && t > 0)
            std::printf("  %s: %.2f s, %.2f x 100,000 in 600 folders (target under %.2f x)\n", g.Text, t, t / base,
                        g.Target);
    }
    const double watched = seconds.value(QStringLiteral("BM_Import/100000_watched/iterations:1"));
    if (base > 0 && watched > 0)
        std::printf("  100,000 links with a progress callback: %.2f s, %.2f x without (target under 1.05 x)\n",
                    watched, watched / base);
    const double letters = seconds.value(QStringLiteral("BM_LongLine/letters"));
    for (const auto &[name, target] : {std::pair{"ampersands", 3.0}, std::pair{"references", 0.0}}) {
        const double t = seconds.value(QStringLiteral("BM_LongLine/") + QLatin1String(name));
        if (letters <= 0 || t <= 0)
            continue;
        std::printf("  a 1 MiB line of %s: %.1f ms, %.2f x the line of letters (%.1f ms)", name, t * 1e3,
                    t / letters, letters * 1e3);
        if (target > 0)
            std::printf(" (target at most %.0f x)", target);
        std::printf("\n");
    }
}

} // namespace

BENCHMARK_CAPTURE(BM_Import, 26556, 26556)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_RawRead, 26556, 26556)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Import, 100000, 100000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_RawRead, 100000, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Import, 300000_in_600, 300000, 600)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Import, 100000_in_60, 100000, 60)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Import, 50000_in_1, 50000, 1)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_LongLine, letters, "abcdefghij")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LongLine, ampersands, "&")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LongLine, references, "&amp;")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Import, 100000_watched, 100000, kImportFolders, true)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    return BenchSupport::RunBenchmarks(argc, argv, PrintSummary);
}
