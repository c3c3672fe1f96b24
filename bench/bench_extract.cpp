// Text extraction of a fetched page:
//   BM_ExtractPage64k/found    a 64 KiB page whose title and meta tags are in
//                              its head (the usual case)
//   BM_ExtractPage64k/missing  a 64 KiB page with none of them, so every
//                              search runs to the end (the worst case)
// Target: under 200 µs per page.
#include "ContThread.h"

#include <benchmark/benchmark.h>

namespace {

QByteArray Page(bool withTags)
{
    QByteArray page = "<!DOCTYPE html>\n<html lang=\"en\">\r\n<head>\n";
    if (withTags)
        page += "<meta charset=\"utf-8\">\n<title>An Example Page About Many Things</title>\n"
                "<meta name=\"description\" content=\"A page that says what it is about in one line.\">\n"
                "<meta name=\"keywords\" content=\"example, page, things\">\n";
    page += "<link rel=\"stylesheet\" href=\"/site.css\">\n</head>\r\n<body>\n";
    int line = 0;
    while (page.size() < 64 * 1024 - 200) {
        page += "<p class=\"text\">Paragraph " + QByteArray::number(line++) +
                " with some words, <a href=\"/link\">a link</a> and more text to read.</p>";
        page += line % 3 ? "\n" : "\r\n";
    }
    page += "</body></html>\n";
    return page.left(64 * 1024);
}

void BM_ExtractPage64k(benchmark::State &state)
{
    const QByteArray page = Page(state.range(0) != 0);
    QByteArray title, description, keywords;
    for (auto _ : state) {
        title.clear();
        description.clear();
        keywords.clear();
        ExtractPageContent(page, title, description, keywords);
        benchmark::DoNotOptimize(title.size() + description.size() + keywords.size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * page.size());
    state.SetLabel(state.range(0) ? "found" : "missing");
}
BENCHMARK(BM_ExtractPage64k)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
