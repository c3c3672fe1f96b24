// The large generated catalog the benchmarks share: bookmarks spread evenly
// over folders under the root, names, URLs and descriptions made of
// generated words, three keywords each from a dictionary of 5,000. Built
// through AddGroup and AddUrl in the current catalog environment's private
// folder; the same arguments always give the same catalog.
#pragma once

#include "Catalog.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cstdint>
#include <iterator>
#include <vector>

namespace BenchCatalogs {

constexpr int kFolders = 1000;
constexpr int kKeywords = 5000;
constexpr int kKeywordsPerBookmark = 3;

// VELMORA_BENCH_BOOKMARKS sets another number of bookmarks (a multiple of
// the 1,000 folders) for a quick run; 100,000 otherwise.
inline int BookmarkCount()
{
    const int wanted = qEnvironmentVariableIntValue("VELMORA_BENCH_BOOKMARKS");
    return wanted >= kFolders ? wanted / kFolders * kFolders : 100000;
}

// A small deterministic generator, so every run builds the same catalog.
class TRandom
{
public:
    uint32_t Next()
    {
        State = State * 6364136223846793005ULL + 1442695040888963407ULL;
        return uint32_t(State >> 33);
    }
    int Below(int n) { return int(Next() % uint32_t(n)); }

private:
    uint64_t State = 0x5EEDC0FFEEULL;
};

inline QByteArray Word(TRandom &random)
{
    static const char *const kSyllables[] = {"ka",  "lo", "mi",  "ren", "sta", "vo", "tu",  "ber",
                                             "nix", "qua", "dor", "el",  "fin", "gar", "hol", "jun",
                                             "pe",  "ras", "sel", "tor", "ul",  "ven", "wi",  "zo"};
    QByteArray word;
    const int parts = 2 + random.Below(2);
    for (int i = 0; i < parts; ++i)
        word += kSyllables[random.Below(int(std::size(kSyllables)))];
    return word;
}

inline QByteArray Words(TRandom &random, int count)
{
    QByteArray text;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text += ' ';
        text += Word(random);
    }
    return text;
}

inline QByteArray KeywordName(int slot)
{
    return "keyword" + QByteArray::number(slot);
}

// Texts beyond ASCII for catalogs of a user who writes such letters, as this
// program stores them (UTF-8) and as the Windows program did (Windows-1252):
// every fourth description and every 128th name get one, half in each form.
// Added to the generated texts, so the rest of the catalog stays the same.
inline QByteArray AccentedDescription(int i)
{
    return i % 8 == 0 ? QByteArray(" cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e")
           : i % 8 == 4 ? QByteArray(" cr\xE8me br\xFBl\xE9" "e")
                        : QByteArray();
}

inline QByteArray AccentedName(int i)
{
    return i % 256 == 0 ? QByteArray(" Z\xC3\xBCrich") : i % 256 == 128 ? QByteArray(" Z\xFCrich") : QByteArray();
}

// Writes the new catalog `name` (its files must not exist yet): a keyword
// file holding all 5,000 keywords from the start, `folders` folders under
// the root (at least one) and `bookmarks` bookmarks spread over them in
// order; with accented, texts beyond ASCII as above. Returns a description
// of what failed, or an empty text.
inline QString BuildCatalog(const QString &name, int folders, int bookmarks, bool accented = false)
{
    folders = qMax(1, folders);
    QByteArray dictionary;
    for (int slot = 0; slot < kKeywords; ++slot)
        dictionary += KeywordName(slot) + "\r\n";

    TRandom random;
    TCatalog catalog(name, false);
    QFile vmk(catalog.KeywordFileName());
    if (!vmk.open(QIODevice::WriteOnly) || vmk.write(dictionary) != dictionary.size())
        return QStringLiteral("cannot write the keyword file");
    vmk.close();
    if (!catalog.Open())
        return QStringLiteral("cannot open the new catalog");
    std::vector<int32_t> folderIds;
    for (int f = 0; f < folders; ++f) {
        folderIds.push_back(catalog.AddGroup("Folder " + QByteArray::number(f) + " " + Word(random), 0));
        if (folderIds.back() < 0)
            return QStringLiteral("AddGroup failed");
    }
    const int perFolder = qMax(1, bookmarks / folders);
    for (int i = 0; i < bookmarks; ++i) {
        QByteArray bookmarkName = Words(random, 2 + random.Below(3)) + " " + QByteArray::number(i);
        const QByteArray url = "http://www." + Word(random) + ".example/" + Word(random) + "/page" +
                               QByteArray::number(i) + ".html";
        QByteArray description = Words(random, 6 + random.Below(8));
        if (accented) {
            bookmarkName += AccentedName(i);
            description += AccentedDescription(i);
        }
        QByteArray keywords;
        for (int k = 0; k < kKeywordsPerBookmark; ++k)
            keywords += (k ? ", " : "") + KeywordName(random.Below(kKeywords));
        const int32_t folder = folderIds[size_t(qMin(i / perFolder, folders - 1))];
        if (catalog.AddUrl(bookmarkName, url, description, keywords, folder) < 0)
            return QStringLiteral("AddUrl failed");
    }
    return QString();
}

// BuildCatalog, with the files kept in VELMORA_BENCH_DIR when it is set:
// a catalog kept by an earlier run with the same arguments is copied in
// instead of built again, and a new one is copied there once built.
inline QString BuildCatalogKept(const QString &name, int folders, int bookmarks, bool accented = false)
{
    const QString keptRoot = qEnvironmentVariable("VELMORA_BENCH_DIR");
    if (keptRoot.isEmpty())
        return BuildCatalog(name, folders, bookmarks, accented);
    TCatalog probe(name, false);
    const QStringList files = {probe.FileName, probe.IndexFileName(), probe.KeywordFileName()};
    const QString kept = keptRoot + QStringLiteral("/%1-%2-%3%4/")
                                        .arg(name)
                                        .arg(folders)
                                        .arg(bookmarks)
                                        .arg(accented ? QStringLiteral("-accented") : QString());
    const auto copyAll = [&files](const QString &from, const QString &to) {
        for (const QString &file : files) {
            const QString base = QFileInfo(file).fileName();
            QFile::remove(to + base);
            if (!QFile::copy(from + base, to + base))
                return false;
        }
        return true;
    };
    const QString here = QFileInfo(probe.FileName).absolutePath() + QLatin1Char('/');
    if (QFileInfo::exists(kept + QFileInfo(probe.FileName).fileName()))
        return copyAll(kept, here) ? QString() : QStringLiteral("cannot copy the kept catalog ") + name;
    const QString error = BuildCatalog(name, folders, bookmarks, accented);
    if (error.isEmpty() && (!QDir().mkpath(kept) || !copyAll(here, kept)))
        return QStringLiteral("cannot keep the catalog ") + name + QStringLiteral(" in ") + kept;
    return error;
}

} // namespace BenchCatalogs
