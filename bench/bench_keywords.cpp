// Keyword generation from titles:
//   BM_GenerateKeywords100k  GenerateKeywords over the 100,000 bookmark names
//                            of the large bench catalog (BenchCatalogs.h),
//                            with the shipped ignore list (target under
//                            200 ms: 2 µs a title).
#include "BenchCatalogs.h"

#include "Scanner.h"
#include "TextCodec.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <vector>

namespace {

// The bookmark names exactly as the bench catalog's generator makes them.
std::vector<QString> Titles()
{
    BenchCatalogs::TRandom random;
    std::vector<QString> titles;
    const int count = 100000;
    titles.reserve(count);
    for (int f = 0; f < BenchCatalogs::kFolders; ++f)
        BenchCatalogs::Word(random); // the folder names come first
    for (int i = 0; i < count; ++i) {
        titles.push_back(TextCodec::FromStored(BenchCatalogs::Words(random, 2 + random.Below(3)) + " " +
                                               QByteArray::number(i)));
        // The rest of the record the generator draws for each bookmark.
        BenchCatalogs::Word(random);
        BenchCatalogs::Word(random);
        BenchCatalogs::Words(random, 6 + random.Below(8));
        for (int k = 0; k < BenchCatalogs::kKeywordsPerBookmark; ++k)
            random.Below(BenchCatalogs::kKeywords);
    }
    return titles;
}

void BM_GenerateKeywords100k(benchmark::State &state)
{
    QTemporaryDir dir;
    QFile::copy(QStringLiteral(VELMORA_SOURCE_DIR "/resources/IgnoredWords.txt"),
                dir.filePath(QStringLiteral("IgnoredWords.txt")));
    const QString programFolder = dir.path();
    const std::vector<QString> titles = Titles();
    const QString url = QStringLiteral("http://www.example.org/");
    QString keywords;
    size_t length = 0;
    for (auto _ : state) {
        for (const QString &title : titles) {
            GenerateKeywords(title, url, keywords, programFolder);
            length += size_t(keywords.size());
        }
    }
    benchmark::DoNotOptimize(length);
}
BENCHMARK(BM_GenerateKeywords100k)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
