// FindNoCase against glibc's strcasestr over a 20 MB mixed-case text. Each
// pattern is planted once, in other letter case, at the very end of the text,
// so both searches scan the whole text and must report the same position.
#include "FastStrings.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <strings.h>

namespace {

constexpr size_t kTextSize = 20u * 1024 * 1024;

const char *const kWords[] = {
    "the", "of", "and", "to", "in", "is", "for", "on", "with", "as", "by", "at", "from", "this", "that",
    "bookmark", "catalog", "folder", "keyword", "browser", "page", "news", "sport", "travel", "weather",
    "linux", "kernel", "release", "notes", "download", "search", "engine", "recipe", "garden", "music",
    "review", "forum", "thread", "reply", "about", "contact", "home", "index", "archive", "photos",
    "Berlin", "London", "Paris", "Madrid", "Vienna", "Prague", "Oslo", "Dublin", "Lisbon", "Athens",
    "station", "repair", "their", "notice", "tinsel", "martinet", "lantern", "orchard", "tutorial",
    "documentation", "community", "interesting", "information", "international", "development",
    "https://www.example.org/", "http://mirror.example.net/pub/", "2004", "v1.2", "FAQ", "HOWTO",
};

// Mixed case as it occurs in titles and descriptions: mostly lower case,
// some capitalised words, a few all-capitals ones.
std::string MakeText(size_t size)
{
    std::mt19937 rng(20040601);
    std::uniform_int_distribution<size_t> pick(0, std::size(kWords) - 1);
    std::uniform_int_distribution<int> roll(0, 99);
    std::string text;
    text.reserve(size + 64);
    while (text.size() < size) {
        std::string word = kWords[pick(rng)];
        const int r = roll(rng);
        if (r < 20)
            word[0] = char(toupper(static_cast<unsigned char>(word[0])));
        else if (r < 24)
            for (char &c : word)
                c = char(toupper(static_cast<unsigned char>(c)));
        text += word;
        const int sep = roll(rng);
        text += sep < 80 ? " " : sep < 90 ? ", " : sep < 97 ? ". " : "\r\n";
    }
    text.resize(size);
    return text;
}

// Patterns of 5, 8, 16 and 32 characters, made of the text's own letters
// so that partial matches happen as they do in real searches.
const char *const kPatterns[] = {
    "nogar",
    "lantorch",
    "notes on tinsels",
    "the orchards station repair kits",
};

struct TCorpus
{
    std::string text; // NUL-terminated through std::string
    std::string planted[std::size(kPatterns)];
};

// One text per pattern: the common body plus the pattern in upper case at the end.
const TCorpus &Corpus()
{
    static const TCorpus corpus = [] {
        TCorpus c;
        c.text = MakeText(kTextSize);
        for (size_t i = 0; i < std::size(kPatterns); ++i) {
            std::string upper = kPatterns[i];
            for (char &ch : upper)
                ch = char(toupper(static_cast<unsigned char>(ch)));
            c.planted[i] = c.text + upper;
        }
        return c;
    }();
    return corpus;
}

const std::string &TextFor(size_t patternIndex, int32_t &expected)
{
    const std::string &text = Corpus().planted[patternIndex];
    expected = int32_t(text.size() - std::strlen(kPatterns[patternIndex])) + 1;
    return text;
}

void BM_FindNoCase(benchmark::State &state)
{
    const size_t index = size_t(state.range(0));
    int32_t expected = 0;
    const std::string &text = TextFor(index, expected);
    const char *pattern = kPatterns[index];
    const int32_t patternLen = int32_t(std::strlen(pattern));
    for (auto _ : state) {
        const int32_t found = FindNoCase(text.data(), pattern, int32_t(text.size()), patternLen, 1);
        if (found != expected) {
            state.SkipWithError("FindNoCase found the wrong position");
            break;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.SetLabel(std::to_string(patternLen) + " chars");
}

void BM_strcasestr(benchmark::State &state)
{
    const size_t index = size_t(state.range(0));
    int32_t expected = 0;
    const std::string &text = TextFor(index, expected);
    const char *pattern = kPatterns[index];
    for (auto _ : state) {
        const char *hit = strcasestr(text.c_str(), pattern);
        if (!hit || int32_t(hit - text.c_str()) + 1 != expected) {
            state.SkipWithError("strcasestr found the wrong position");
            break;
        }
        benchmark::DoNotOptimize(hit);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.SetLabel(std::to_string(std::strlen(pattern)) + " chars");
}

} // namespace

BENCHMARK(BM_FindNoCase)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_strcasestr)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
