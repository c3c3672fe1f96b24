#include "IndexedStringList.h"
#include "TextCodec.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <random>

namespace {

TIntegerList Ids(std::initializer_list<int32_t> values)
{
    TIntegerList list;
    for (const int32_t v : values)
        list.Add(v);
    return list;
}

std::vector<int32_t> ToVector(const TIntegerList &list)
{
    return std::vector<int32_t>(list.data(), list.data() + list.count());
}

QByteArrayList Slots(const TIndexedStringList &dict)
{
    QByteArrayList out;
    for (int32_t i = 0; i < dict.count(); ++i)
        out.append(dict.Get(i));
    return out;
}

TIndexedStringList Dictionary(const QByteArrayList &keywords)
{
    TIndexedStringList dict;
    for (const QByteArray &k : keywords)
        dict.Add(k);
    return dict;
}

class IndexedStringListFile : public ::testing::Test
{
protected:
    QString PathOf(const QString &name) const { return dir.filePath(name); }

    QString Write(const QString &name, const QByteArray &bytes) const
    {
        QFile file(PathOf(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    static QByteArray Read(const QString &path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    QTemporaryDir dir;
};

} // namespace

TEST(IndexedStringList, SplitsKeywordTexts)
{
    struct Case
    {
        QByteArray text;
        QByteArrayList tokens;
    } cases[] = {
        {"  news ,sport;;  travel", {"news ", "sport", "travel"}},
        {"", {}},
        {"    ", {}},
        {",a", {"", "a"}},
        {"  ;a", {"", "a"}},
        {"a, ,b", {"a", "b"}},
        {"a\tb ,c", {"a\tb ", "c"}},
        // Line breaks separate keywords like ';' does.
        {"news\r\nsport\rtravel\nx", {"news", "sport", "travel", "x"}},
        {"one \n two", {"one ", "two"}},
        {"\nnews", {"", "news"}},
        // The text ends at a NUL.
        {QByteArray("a,b\0c,d", 7), {"a", "b"}},
    };
    for (const Case &c : cases) {
        QByteArrayList tokens{"kept"};
        TIndexedStringList::SplitKeywords(c.text, tokens);
        EXPECT_EQ(tokens, QByteArrayList{"kept"} + c.tokens) << c.text.toHex().constData();
    }

    QByteArrayList tokens;
    TIndexedStringList::SplitTokens("  a, b", 0, tokens);
    EXPECT_EQ(tokens, (QByteArrayList{"  a", "b"}));
}

TEST(IndexedStringList, TextToIdsFindsOrAppendsKeywords)
{
    TIndexedStringList dict = Dictionary({"news", "sport"});
    TIntegerList ids = Ids({9, 9});
    EXPECT_TRUE(dict.TextToIds("Sport, travel; NEWS, travel", ids));
    EXPECT_EQ(ToVector(ids), (std::vector<int32_t>{1, 2, 0, 2}));
    EXPECT_EQ(Slots(dict), (QByteArrayList{"news", "sport", "travel"}));
    EXPECT_EQ(dict.IdsToText(ids), "sport, travel, news, travel");

    // Known keywords in other letter case: nothing grows.
    TIndexedStringList known = Dictionary({"news"});
    EXPECT_FALSE(known.TextToIds("News", ids));
    EXPECT_EQ(ToVector(ids), std::vector<int32_t>{0});
    EXPECT_EQ(Slots(known), QByteArrayList{"news"});

    // No keyword: the ids are emptied.
    EXPECT_FALSE(known.TextToIds("   ", ids));
    EXPECT_EQ(ids.count(), 0);

    // Several lines of keywords give one keyword per line.
    EXPECT_TRUE(known.TextToIds("alpha\r\nbeta", ids));
    EXPECT_EQ(Slots(known), (QByteArrayList{"news", "alpha", "beta"}));
}

TEST(IndexedStringList, EmptyFirstTokenUsesTheFirstEmptySlot)
{
    TIndexedStringList dict = Dictionary({"a", "b", "c", "d"});
    dict.Delete(3);
    dict.Delete(1);
    TIntegerList ids;
    EXPECT_TRUE(dict.TextToIds(",x", ids));
    EXPECT_EQ(ToVector(ids), (std::vector<int32_t>{1, 4}));

    TIndexedStringList full = Dictionary({"a"});
    EXPECT_TRUE(full.TextToIds(";a", ids));
    EXPECT_EQ(ToVector(ids), (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(Slots(full), (QByteArrayList{"a", ""}));
}

TEST(IndexedStringList, SlotOperationsAndTheirBounds)
{
    TIndexedStringList dict;
    EXPECT_EQ(dict.IndexOf("x"), -1);
    for (int i = 0; i < 17; ++i)
        dict.Add(QByteArray::number(i));
    EXPECT_EQ(dict.count(), 17);
    EXPECT_EQ(dict.capacity(), 32);
    EXPECT_TRUE(dict.modified());

    EXPECT_TRUE(dict.Get(-1).isEmpty());
    EXPECT_TRUE(dict.Get(17).isEmpty());
    dict.Put(17, "x");
    dict.Put(-1, "x");
    dict.Delete(17);
    EXPECT_EQ(dict.count(), 17);

    dict.Clear();
    EXPECT_EQ(dict.count(), 0);
    EXPECT_EQ(dict.capacity(), 0);
}

TEST(IndexedStringList, LookupFollowsRenamesAndDeletes)
{
    TIndexedStringList dict = Dictionary({"news", "sport", "travel"});
    EXPECT_EQ(dict.IndexOf("SPORT"), 1);

    dict.Put(1, "Football");
    EXPECT_EQ(dict.IndexOf("sport"), -1);
    EXPECT_EQ(dict.IndexOf("FOOTBALL"), 1);

    // A second slot with the same keyword: the first one wins until it goes.
    dict.Put(2, "NEWS");
    EXPECT_EQ(dict.IndexOf("News"), 0);
    dict.Delete(0);
    EXPECT_EQ(dict.IndexOf("News"), 2);
    EXPECT_EQ(dict.IndexOf(""), 0);

    // Later additions are found; an appended duplicate never shadows an earlier slot.
    EXPECT_EQ(dict.Add("Extra"), 3);
    EXPECT_EQ(dict.IndexOf("extra"), 3);
    dict.Put(0, "extra");
    EXPECT_EQ(dict.IndexOf("EXTRA"), 0);
}

// The lookup hash must never hide a keyword the collator calls equal, and
// never report one it calls different.
TEST(IndexedStringList, LookupAgreesWithTheLocaleComparison)
{
    const QByteArray pairs[][2] = {
        {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"},        // été / ÉTÉ
        {"\xC3\xA9t\xC3\xA9", "e\xCC\x81t\xC3\xA9"},       // composed / decomposed accent
        {"\xC3\xA9t\xC3\xA9", "ete"},                      // accents are not case
        {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91", "\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCE\xB1"}, // ΣΟΦΙΑ / σοφια
        {"\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0", "\xD0\xBC\xD0\x9E\xD0\xA1\xD0\x9A\xD0\x92\xD0\x90"},
        {"Stra\xC3\x9F" "e", "STRASSE"},
        {"\xEF\xAC\x81le", "file"},                        // ligature
        {"\xEF\xBC\xA1", "a"},                             // full-width A
        {"a\xE2\x80\x8B" "b", "ab"},                       // zero-width space
        {"a\x01" "b", "AB"},
        {"Caf\xE9", "CAF\xC3\x89"},                        // Windows-1252 bytes / UTF-8
        {"LIST", "l\xC4\xB1st"},                        // Turkish dotless i
        {"\xC4\xB0stanbul", "istanbul"},                 // Turkish dotted capital I
        {"LIST", "list"},
        {"news", "news "},
    };
    for (const auto &pair : pairs) {
        TIndexedStringList dict = Dictionary({"other", pair[0]});
        const int32_t expected = TextCodec::SameStored(pair[0], pair[1]) ? 1 : -1;
        EXPECT_EQ(dict.IndexOf(pair[1]), expected) << pair[0].toHex().constData() << " / " << pair[1].toHex().constData();
    }
    // Letters outside ASCII fold in every locale.
    EXPECT_EQ(Dictionary({"\xC3\xA9t\xC3\xA9"}).IndexOf("\xC3\x89T\xC3\x89"), 0);
    EXPECT_EQ(Dictionary({"\xD0\x9C\xD0\xBE"}).IndexOf("\xD0\xBC\xD0\x9E"), 0);
}

// The same on random keywords made of letters that fold, decompose or are
// ignored in some locale: the lookup gives the slot a plain scan would.
TEST(IndexedStringList, LookupMatchesAPlainScan)
{
    const QByteArray pieces[] = {"a", "A", "\xC3\xA9", "\xC3\x89", "e\xCC\x81", "\xC3\x9F", "s", "S", "\xC4\xB1",
                                 "I", "\xC4\xB0", "i", "\xEF\xAC\x81", "f", "\xEF\xBD\x86", "\x01", "\xE2\x80\x8B",
                                 "\xCF\x83", "\xCF\x82", "\xCE\xA3", " "};
    std::mt19937 rng(1111);
    std::uniform_int_distribution<int> pick(0, int(std::size(pieces)) - 1);
    std::uniform_int_distribution<int> length(0, 3);
    const auto randomKeyword = [&] {
        QByteArray keyword;
        for (int n = length(rng); n > 0; --n)
            keyword += pieces[pick(rng)];
        return keyword;
    };
    TIndexedStringList dict;
    for (int i = 0; i < 300; ++i)
        dict.Add(randomKeyword());
    for (int i = 0; i < 1000; ++i) {
        const QByteArray query = randomKeyword();
        int32_t expected = -1;
        for (int32_t id = 0; id < dict.count() && expected < 0; ++id)
            if (TextCodec::SameStored(dict.Get(id), query))
                expected = id;
        ASSERT_EQ(dict.IndexOf(query), expected) << query.toHex().constData();
    }
}

TEST(IndexedStringList, LineBreaksNeverEnterASlot)
{
    TIndexedStringList dict;
    EXPECT_EQ(dict.Add("one\r\ntwo"), 0);
    EXPECT_EQ(dict.Add(QByteArray("x\0y", 3)), 1);
    EXPECT_EQ(dict.Add("three"), 2);
    dict.Put(2, "renamed\nagain");
    EXPECT_EQ(Slots(dict), (QByteArrayList{"one", "x", "renamed"}));

    TIndexedStringList reread;
    reread.SetText(dict.GetText());
    EXPECT_EQ(Slots(reread), Slots(dict));
}

TEST(IndexedStringList, IdsToTextSkipsBadIdsAndEmptySlots)
{
    TIndexedStringList dict = Dictionary({"a", "b", "c"});
    dict.Delete(1);
    EXPECT_EQ(dict.IdsToText(Ids({0, 1, 2})), "a, c");
    EXPECT_EQ(dict.IdsToText(Ids({7, -1, 2, 2})), "c, c");
    EXPECT_EQ(dict.IdsToText(Ids({1})), "");
    EXPECT_EQ(dict.IdsToText(TIntegerList()), "");
}

TEST(IndexedStringList, CutsTextIntoLines)
{
    struct Case
    {
        QByteArray text;
        QByteArrayList lines;
    } cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\n\rb", {"a", "", "b"}},
        {"a\r\n\r\n", {"a", ""}},
        {"\r\n", {""}},
        {"", {}},
        {"news\r\nsport\r", {"news", "sport"}}, // cut inside the last line ending
        {"news\r\nspo", {"news", "spo"}},       // cut inside the last line
        {QByteArray("a\r\nb\0c\r\nd", 9), {"a", "b"}},
    };
    for (const Case &c : cases) {
        TIndexedStringList dict = Dictionary({"old"});
        dict.SetText(c.text);
        EXPECT_EQ(Slots(dict), c.lines) << c.text.toHex().constData();
    }
}

TEST_F(IndexedStringListFile, SavesAndLoadsTheFileForm)
{
    TIndexedStringList dict = Dictionary({"a", "b", "c"});
    dict.Delete(1);
    const QString path = PathOf("cat.vmk");
    ASSERT_TRUE(dict.SaveToFile(path));
    EXPECT_FALSE(dict.modified());
    EXPECT_EQ(Read(path), "a\r\n\r\nc\r\n");

    TIndexedStringList loaded = Dictionary({"stale", "slots", "here"});
    ASSERT_TRUE(loaded.LoadFromFile(path));
    EXPECT_FALSE(loaded.modified());
    EXPECT_EQ(Slots(loaded), (QByteArrayList{"a", "", "c"}));
    EXPECT_EQ(loaded.capacity(), 16);
    EXPECT_EQ(loaded.IndexOf("C"), 2);

    // Lone LF endings and no final ending load; saving writes CR LF.
    const QString lfOnly = Write("lfOnly.vmk", "a\nb");
    ASSERT_TRUE(loaded.LoadFromFile(lfOnly));
    EXPECT_EQ(Slots(loaded), (QByteArrayList{"a", "b"}));
    ASSERT_TRUE(loaded.SaveToFile(lfOnly));
    EXPECT_EQ(Read(lfOnly), "a\r\nb\r\n");

    // An empty dictionary writes an empty file.
    TIndexedStringList empty;
    ASSERT_TRUE(empty.SaveToFile(lfOnly));
    EXPECT_EQ(Read(lfOnly), "");
}

TEST_F(IndexedStringListFile, MissingFileChangesNothingAndUnreadableOnesFail)
{
    TIndexedStringList dict = Dictionary({"keep"});
    EXPECT_TRUE(dict.LoadFromFile(PathOf("absent.vmk")));
    EXPECT_EQ(Slots(dict), QByteArrayList{"keep"});
    EXPECT_TRUE(dict.modified());

    // A folder where the file should be cannot be read.
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.vmk"));
    EXPECT_FALSE(dict.LoadFromFile(PathOf("folder.vmk")));
    EXPECT_EQ(Slots(dict), QByteArrayList{"keep"});

    // A file beyond the size limit is refused before it is read.
    QFile huge(PathOf("huge.vmk"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(TIndexedStringList::MaxFileSize + 1));
    huge.close();
    EXPECT_FALSE(dict.LoadFromFile(huge.fileName()));
    EXPECT_EQ(Slots(dict), QByteArrayList{"keep"});

    // Saving into a missing folder fails and leaves Modified set.
    EXPECT_FALSE(dict.SaveToFile(PathOf("no/such/folder/x.vmk")));
    EXPECT_TRUE(dict.modified());
}

TEST_F(IndexedStringListFile, DamagedFilesLoadWithoutHarm)
{
    // Binary junk: every run between line breaks becomes a slot; saving and
    // loading again keeps the same slots and ids.
    std::mt19937 rng(111);
    QByteArray junk(64 * 1024, Qt::Uninitialized);
    for (char &c : junk)
        c = char(std::uniform_int_distribution<int>(1, 255)(rng));
    TIndexedStringList dict;
    ASSERT_TRUE(dict.LoadFromFile(Write("junk.vmk", junk)));
    EXPECT_GT(dict.count(), 100);
    for (int32_t i = 0; i < dict.count(); ++i) {
        ASSERT_FALSE(dict.Get(i).contains('\r'));
        ASSERT_FALSE(dict.Get(i).contains('\n'));
    }
    TIntegerList ids;
    dict.TextToIds(dict.Get(5) + ", " + dict.Get(40), ids);
    ASSERT_TRUE(dict.SaveToFile(PathOf("junk2.vmk")));
    TIndexedStringList again;
    ASSERT_TRUE(again.LoadFromFile(PathOf("junk2.vmk")));
    EXPECT_EQ(Slots(again), Slots(dict));

    // Junk after a NUL is ignored.
    ASSERT_TRUE(dict.LoadFromFile(Write("nul.vmk", QByteArray("a\r\nb\r\n\0\xFF\xFE\r\nzz", 12))));
    EXPECT_EQ(Slots(dict), (QByteArrayList{"a", "b"}));

    // A very long line is one slot; the ids after it stay in place.
    const QByteArray longLine(5 * 1024 * 1024, 'k');
    ASSERT_TRUE(dict.LoadFromFile(Write("long.vmk", "first\r\n" + longLine + "\r\nlast\r\n")));
    ASSERT_EQ(dict.count(), 3);
    EXPECT_EQ(dict.Get(1).size(), longLine.size());
    EXPECT_EQ(dict.IndexOf("LAST"), 2);
}
