// The tree filter through the real main window: a search text over the
// chosen fields, the keywords picked per catalog, what is counted, marked,
// shown, expanded and selected.
#include "MainWindowFixture.h"

#include "Index.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QtEndian>
#include <functional>
#include <memory>
#include <set>

namespace {

struct TScope
{
    bool Name = false;
    bool Description = false;
    bool Url = false;
    bool Keywords = false;
};

class FilterTest : public MainWindowTest
{
protected:
    // Alpha:  News (folder, "daily papers")
    //           Herald, Gazette, Archive (folder) / Old Times
    //         Recipes (folder) / Soup
    //         Weather
    static void MakeAlpha()
    {
        MakeCatalog(QStringLiteral("Alpha"), false, [](TCatalog &c) {
            const int32_t news = c.AddGroup("News", 0);
            TGroup group;
            ASSERT_TRUE(c.ReadGroup(news, group));
            group.Description = "daily papers";
            ASSERT_EQ(c.WriteGroup(news, group), news);
            ASSERT_GE(c.AddUrl("Herald", "http://herald.example/front", "Morning paper", "press, daily", news), 0);
            ASSERT_GE(c.AddUrl("Gazette", "http://gazette.example/sport", "", "sport", news), 0);
            const int32_t archive = c.AddGroup("Archive", news);
            ASSERT_GE(c.AddUrl("Old Times", "http://old.example/", "history of the town", "chronicle", archive), 0);
            const int32_t recipes = c.AddGroup("Recipes", 0);
            ASSERT_GE(c.AddUrl("Soup", "http://soup.example/", "warm food", "food", recipes), 0);
            ASSERT_GE(c.AddUrl("Weather", "http://weather.example/NEWS", "forecast", "daily", 0), 0);
        });
    }

    // Beta:   Stuff (folder) / Garden, Press Club
    // Its first keyword is "plants", so "plants" here has the id that
    // "press" has in Alpha.
    static void MakeBeta()
    {
        MakeCatalog(QStringLiteral("Beta"), false, [](TCatalog &c) {
            const int32_t stuff = c.AddGroup("Stuff", 0);
            ASSERT_GE(c.AddUrl("Garden", "http://garden.example/", "", "plants", stuff), 0);
            ASSERT_GE(c.AddUrl("Press Club", "http://club.example/", "", "press", stuff), 0);
        });
    }

    TfrmMainNew &OpenWindow(const QStringList &catalogs)
    {
        TfrmMainNew &w = Window();
        w.FillCatalogList();
        for (const QString &name : catalogs)
            w.OpenCatalog(name, QByteArray());
        EXPECT_EQ(OpenNames(), catalogs);
        return w;
    }

    void TextFilter(const QByteArray &text, const TScope &scope, bool onlyMatches = false)
    {
        Prefs.LookName = scope.Name;
        Prefs.LookDescription = scope.Description;
        Prefs.LookUrl = scope.Url;
        Prefs.LookKeywords = scope.Keywords;
        frmMainNew->TextSearch = true;
        frmMainNew->SearchText = text;
        frmMainNew->cbFilter->setChecked(onlyMatches);
        frmMainNew->RefreshTree(true);
    }

    void KeywordFilter(bool onlyMatches = false)
    {
        frmMainNew->TextSearch = false;
        frmMainNew->cbFilter->setChecked(onlyMatches);
        frmMainNew->RefreshTree(true);
    }

    // Every node of the tree in walk order (a filtered rebuild loads all).
    std::vector<TBookmarkNode *> Nodes()
    {
        std::vector<TBookmarkNode *> nodes;
        for (TBookmarkNode *n = Model().FirstNode(); n; n = Model().NextNode(n))
            nodes.push_back(n);
        return nodes;
    }

    TBookmarkNode *Node(const QByteArray &name)
    {
        for (TBookmarkNode *n : Nodes())
            if (n->Data.Name == name)
                return n;
        ADD_FAILURE() << "no node " << name.constData();
        return nullptr;
    }

    std::set<QByteArray> MarkedNames()
    {
        std::set<QByteArray> names;
        for (TBookmarkNode *n : Nodes())
            if (n->Data.Marked)
                names.insert(n->Data.Name);
        return names;
    }

    // The nodes the model lists to the view; IsNodeVisible must agree.
    std::set<QByteArray> VisibleNames()
    {
        std::set<QByteArray> names;
        std::set<TBookmarkNode *> listed;
        std::function<void(const QModelIndex &)> collect = [&](const QModelIndex &parent) {
            for (int row = 0; row < Model().rowCount(parent); ++row) {
                const QModelIndex index = Model().index(row, 0, parent);
                TBookmarkNode *node = Model().NodeFromIndex(index);
                listed.insert(node);
                names.insert(node->Data.Name);
                collect(index);
            }
        };
        collect(QModelIndex());
        for (TBookmarkNode *n : Nodes())
            EXPECT_EQ(frmMainNew->IsNodeVisible(n), listed.count(n) == 1) << n->Data.Name.constData();
        return names;
    }

    // The captions of the rows the view shows, top to bottom.
    QStringList RowsInView()
    {
        QStringList rows;
        for (QModelIndex index = Model().index(0, 0); index.isValid(); index = frmMainNew->Tree1->indexBelow(index))
            rows << Model().data(index).toString();
        return rows;
    }

    // The matches and every folder above one of them.
    std::set<QByteArray> WithAncestors(const std::set<QByteArray> &matches)
    {
        std::set<QByteArray> names;
        for (TBookmarkNode *n : Nodes()) {
            if (!matches.count(n->Data.Name))
                continue;
            for (TBookmarkNode *m = n; m; m = m->Parent)
                names.insert(m->Data.Name);
        }
        return names;
    }

    QString Found() const { return frmMainNew->lblFound->text(); }

    static std::set<QByteArray> AllAlpha()
    {
        return {"Alpha", "News", "Herald", "Gazette", "Archive", "Old Times", "Recipes", "Soup", "Weather"};
    }
};

} // namespace

TEST_F(FilterTest, SearchTextIsLookedForInTheChosenFieldsOnly)
{
    MakeAlpha();
    OpenWindow({QStringLiteral("Alpha")});
    const TScope N{true, false, false, false}, D{false, true, false, false}, U{false, false, true, false},
        K{false, false, false, true}, NDU{true, true, true, false}, All{true, true, true, true}, None{};
    const struct
    {
        QByteArray Text;
        TScope Scope;
        std::set<QByteArray> Matches;
    } cases[] = {
        {"HERALD", N, {"Herald"}},                       // names, ignoring case
        {"morning", N, {}},
        {"morning", D, {"Herald"}},                      // descriptions
        {"gazette.example/sport", U, {"Gazette"}},       // URLs
        {"gazette.example/sport", N, {}},
        {"chron", K, {"Old Times"}},                     // keyword texts
        {"chron", NDU, {}},
        {"press, daily", K, {"Herald"}},                 // the keyword text is the names joined with ", "
        {"daily", D, {"News"}},                          // a folder's description
        {"daily", K, {"Herald", "Weather"}},             // keywords never apply to folders
        {"news", N, {"News"}},
        {"news", U, {"Weather"}},                        // URLs never apply to folders
        {"news", NDU, {"News", "Weather"}},
        {"alpha", N, {"Alpha"}},                         // a catalog root's record
        {"o", All, {"Herald", "Gazette", "Old Times", "Soup", "Weather"}},
        {"e", None, {}},                                 // no field chosen
        {"", All, {}},                                   // an empty text finds nothing
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text.constData());
        TextFilter(c.Text, c.Scope);
        EXPECT_EQ(frmMainNew->MatchCount, int32_t(c.Matches.size()));
        EXPECT_EQ(MarkedNames(), WithAncestors(c.Matches));
        // Without "Show Only Matches" every node stays visible.
        EXPECT_EQ(VisibleNames(), AllAlpha());
        EXPECT_TRUE(frmMainNew->lblFound->isVisibleTo(frmMainNew->pnlKeywords));
    }
}

// Letters beyond ASCII in both stored forms: records and keywords written by
// this program (UTF-8) and on Windows (Windows-1252), searched for in either
// letter case. The keyword "th\xE9" is met first, so the later "th\xC3\xA9"
// is that same keyword, and Mixed's keyword text joins a UTF-8 and a
// Windows-1252 keyword.
TEST_F(FilterTest, LettersBeyondAsciiInBothStoredFormsAndCases)
{
    const QByteArray utf8Name = "Caf\xC3\xA9 Z\xC3\xBCrich";
    const QByteArray cp1252Name = "Caf\xE9 Z\xFCrich";
    MakeCatalog(QStringLiteral("Gamma"), false, [&](TCatalog &c) {
        ASSERT_GE(c.AddUrl(cp1252Name, "http://w.example/", "cr\xE8" "me br\xFB" "l\xE9" "e", "th\xE9", 0), 0);
        ASSERT_GE(c.AddUrl(utf8Name, "http://u.example/", "cr\xC3\xA8" "me br\xC3\xBB" "l\xC3\xA9" "e", "th\xC3\xA9", 0), 0);
        ASSERT_GE(c.AddUrl("Mixed", "http://m.example/", "", "gr\xC3\xBCn, th\xC3\xA9", 0), 0);
        ASSERT_GE(c.AddUrl("\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0", "http://r.example/", "", "", 0), 0);
    });
    OpenWindow({QStringLiteral("Gamma")});
    const TScope N{true, false, false, false}, D{false, true, false, false}, K{false, false, false, true};
    const auto typed = [](const char16_t *text) { return QString::fromUtf16(text).toUtf8(); };
    const struct
    {
        QByteArray Text;
        TScope Scope;
        std::set<QByteArray> Matches;
    } cases[] = {
        {typed(u"café"), N, {utf8Name, cp1252Name}},
        {typed(u"CAFÉ"), N, {utf8Name, cp1252Name}},
        {typed(u"ZÜRICH"), N, {utf8Name, cp1252Name}},
        {typed(u"Zürich"), N, {utf8Name, cp1252Name}},
        {typed(u"BRÛLÉE"), D, {utf8Name, cp1252Name}},
        {typed(u"thé"), K, {utf8Name, cp1252Name, "Mixed"}},
        {typed(u"THÉ"), K, {utf8Name, cp1252Name, "Mixed"}},
        {typed(u"GRÜN"), K, {"Mixed"}},
        {typed(u"москва"), N, {"\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0"}},
        {"caf", N, {utf8Name, cp1252Name}},
        {"cafe", N, {}},
        {typed(u"zurich"), N, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text.constData());
        TextFilter(c.Text, c.Scope);
        EXPECT_EQ(frmMainNew->MatchCount, int32_t(c.Matches.size()));
        EXPECT_EQ(MarkedNames(), WithAncestors(c.Matches));
    }
}

TEST_F(FilterTest, CountReadsAsTextAndTheFirstMatchInWalkOrderIsSelected)
{
    MakeAlpha();
    TfrmMainNew &w = OpenWindow({QStringLiteral("Alpha")});
    const TScope N{true, false, false, false}, D{false, true, false, false};

    TextFilter("nothing like it", N);
    EXPECT_EQ(Found(), QStringLiteral("No matches found."));
    EXPECT_EQ(w.FirstMatch, nullptr);
    EXPECT_TRUE(w.SelectedNodes().isEmpty());

    TextFilter("herald", N);
    EXPECT_EQ(Found(), QStringLiteral("1 match found."));
    EXPECT_EQ(w.FirstMatch, Node("Herald"));
    EXPECT_EQ(w.SelectedNodes(), QList<TBookmarkNode *>{Node("Herald")});

    // Herald, Old Times and Weather. Folders come before entries in every
    // folder, so the walk meets Old Times (News / Archive) first.
    TextFilter("or", D);
    EXPECT_EQ(Found(), QStringLiteral("3 matches found."));
    EXPECT_EQ(w.FirstMatch, Node("Old Times"));
    EXPECT_EQ(w.SelectedNodes(), QList<TBookmarkNode *>{Node("Old Times")});

    TextFilter("a", N); // Alpha, Herald, Gazette, Archive, Weather
    EXPECT_EQ(Found(), QStringLiteral("5 matches found."));
    EXPECT_EQ(w.FirstMatch, Node("Alpha"));

    // Without the filter the count is hidden.
    w.RefreshTree(false);
    EXPECT_FALSE(w.lblFound->isVisibleTo(w.pnlKeywords));
}

TEST_F(FilterTest, FoldersOnThePathToAMatchAreMarkedShownAndExpanded)
{
    MakeAlpha();
    TfrmMainNew &w = OpenWindow({QStringLiteral("Alpha")});
    const TScope N{true, false, false, false}, NU{true, false, true, false};

    TextFilter("old times", N, true);
    EXPECT_EQ(MarkedNames(), (std::set<QByteArray>{"Alpha", "News", "Archive", "Old Times"}));
    EXPECT_EQ(VisibleNames(), (std::set<QByteArray>{"Alpha", "News", "Archive", "Old Times"}));
    for (const char *folder : {"Alpha", "News", "Archive"})
        EXPECT_TRUE(w.IsNodeExpanded(Node(folder))) << folder;
    EXPECT_FALSE(w.IsNodeExpanded(Node("Recipes")));
    EXPECT_TRUE(w.Tree1->visualRect(Model().IndexOf(Node("Old Times"))).isValid());

    // A folder that matches counts once; what is below it is tested by
    // itself and stays hidden unless it matches.
    TextFilter("news", NU, true);
    EXPECT_EQ(w.MatchCount, 2);
    EXPECT_EQ(MarkedNames(), (std::set<QByteArray>{"Alpha", "News", "Weather"}));
    EXPECT_EQ(VisibleNames(), (std::set<QByteArray>{"Alpha", "News", "Weather"}));

    // Every match is brought into view, not only the first (News): Soup
    // and Old Times too.
    TextFilter("s", N);
    EXPECT_EQ(w.FirstMatch, Node("News"));
    for (const char *folder : {"Alpha", "News", "Archive", "Recipes"})
        EXPECT_TRUE(w.IsNodeExpanded(Node(folder))) << folder;

    // Unchecked, the same filter hides nothing.
    TextFilter("news", NU, false);
    EXPECT_EQ(w.MatchCount, 2);
    EXPECT_EQ(VisibleNames(), AllAlpha());

    // With no match at all only the catalog root stays.
    TextFilter("nothing like it", N, true);
    EXPECT_EQ(VisibleNames(), (std::set<QByteArray>{"Alpha"}));
    EXPECT_TRUE(MarkedNames().empty());
}

TEST_F(FilterTest, EveryOpenCatalogTakesPartAndARootWithoutMatchesStays)
{
    MakeAlpha();
    MakeBeta();
    TfrmMainNew &w = OpenWindow({QStringLiteral("Alpha"), QStringLiteral("Beta")});
    const TScope N{true, false, false, false};

    TextFilter("press", N, true);
    EXPECT_EQ(Found(), QStringLiteral("1 match found."));
    EXPECT_EQ(MarkedNames(), (std::set<QByteArray>{"Beta", "Stuff", "Press Club"}));
    EXPECT_EQ(VisibleNames(), (std::set<QByteArray>{"Alpha", "Beta", "Stuff", "Press Club"}));
    EXPECT_EQ(w.SelectedNodes(), QList<TBookmarkNode *>{Node("Press Club")});

    // News, Herald, Gazette, Archive, Old Times, Recipes, Weather; Beta,
    // Garden, Press Club.
    TextFilter("e", N, true);
    EXPECT_EQ(Found(), QStringLiteral("10 matches found."));
}

TEST_F(FilterTest, KeywordsMatchPerCatalogAndFoldersNeverCount)
{
    MakeAlpha();
    MakeBeta();
    TfrmMainNew &w = OpenWindow({QStringLiteral("Alpha"), QStringLiteral("Beta")});
    TCatalogDesc &alpha = *w.OpenCatalogs[0];
    TCatalogDesc &beta = *w.OpenCatalogs[1];
    TIntegerList alphaPress, alphaDaily, betaPress, betaPlants;
    ASSERT_TRUE(alpha.Catalog->SetKeywords("press", alphaPress));
    ASSERT_TRUE(alpha.Catalog->SetKeywords("daily", alphaDaily));
    ASSERT_TRUE(beta.Catalog->SetKeywords("press", betaPress));
    ASSERT_TRUE(beta.Catalog->SetKeywords("plants", betaPlants));
    // The same keyword has different ids in the two catalogs.
    ASSERT_EQ(alphaPress.Get(0), betaPlants.Get(0));
    ASSERT_NE(alphaPress.Get(0), betaPress.Get(0));

    // Nothing picked: nothing matches; only the roots stay when checked.
    KeywordFilter(true);
    EXPECT_EQ(Found(), QStringLiteral("No matches found."));
    EXPECT_EQ(VisibleNames(), (std::set<QByteArray>{"Alpha", "Beta"}));

    // "press" picked in Alpha only: Beta's Garden carries that id for
    // "plants" and must not match.
    alpha.KeywordIds = alphaPress;
    KeywordFilter();
    EXPECT_EQ(Found(), QStringLiteral("1 match found."));
    EXPECT_EQ(MarkedNames(), (std::set<QByteArray>{"Alpha", "News", "Herald"}));

    // Either of two picked keywords; folders are marked above matches but
    // never counted.
    alpha.KeywordIds = alphaPress;
    alpha.KeywordIds.Add(alphaDaily.Get(0));
    beta.KeywordIds = betaPress;
    KeywordFilter(true);
    EXPECT_EQ(w.MatchCount, 3); // Herald, Weather, Press Club
    EXPECT_EQ(MarkedNames(),
              (std::set<QByteArray>{"Alpha", "News", "Herald", "Weather", "Beta", "Stuff", "Press Club"}));
    EXPECT_EQ(VisibleNames(), MarkedNames());
    EXPECT_EQ(w.FirstMatch, Node("Herald"));
}

// A record that cannot be read never matches, whatever the record read
// before it held.
TEST_F(FilterTest, UnreadableRecordNeverMatches)
{
    int32_t damagedOffset = 0;
    MakeCatalog(QStringLiteral("Damaged"), false, [&](TCatalog &c) {
        const int32_t folder = c.AddGroup("Box", 0);
        ASSERT_GE(c.AddUrl("Needle", "http://needle.example/", "", "", folder), 0);
        const int32_t broken = c.AddUrl("Needle too", "http://needle.example/2", "", "", folder);
        ASSERT_GE(broken, 0);
        damagedOffset = c.Index->GetOffset(broken);
    });
    {
        // Its Size now reaches past the end of the file.
        QFile file(Prefs.PrivateFolder + QStringLiteral("Damaged.vmc"));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek(damagedOffset + 8));
        char size[4];
        qToLittleEndian<int32_t>(0x7FFFFFF0, size);
        ASSERT_EQ(file.write(size, 4), 4);
    }
    TfrmMainNew &w = OpenWindow({QStringLiteral("Damaged")});
    for (const TScope &scope : {TScope{true, false, false, false}, TScope{true, true, true, true}}) {
        TextFilter("needle", scope);
        EXPECT_EQ(w.MatchCount, 1);
        EXPECT_EQ(MarkedNames(), (std::set<QByteArray>{"Damaged", "Box", "Needle"}));
    }
}

TEST_F(FilterTest, AFilteredTreeStaysWholeThroughAddDeleteAndSort)
{
    MakeAlpha();
    TfrmMainNew &w = OpenWindow({QStringLiteral("Alpha")});
    // Qt's model checker reports every broken promise of the model as a
    // warning starting with "FAIL!".
    static QStringList failures;
    failures.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
        if (text.contains(QStringLiteral("FAIL!")))
            failures << text;
    });
    auto tester =
        std::make_unique<QAbstractItemModelTester>(&Model(), QAbstractItemModelTester::FailureReportingMode::Warning);

    // News keeps Herald in view; Gazette and Archive are hidden behind it.
    TextFilter("herald", {true, false, false, false}, true);
    EXPECT_EQ(RowsInView(), (QStringList{"Alpha", "News", "Herald"}));

    // A new entry lands in view, after the rows shown and before the hidden.
    TBookmarkNode *fresh = w.AddNode(QStringLiteral("Dispatch"), QStringLiteral("http://dispatch.example/"), QString(),
                                     QString(), Node("Herald"));
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->Parent, Node("News"));
    EXPECT_EQ(RowsInView(), (QStringList{"Alpha", "News", "Herald", "Dispatch"}));
    TUrl record;
    ASSERT_TRUE(fresh->Data.Catalog->ReadUrl(fresh->Data.Id, record));
    EXPECT_EQ(record.Url, QByteArray("http://dispatch.example/"));

    w.mnuSortClick();
    EXPECT_EQ(RowsInView(), (QStringList{"Alpha", "News", "Dispatch", "Herald"}));

    Select({Node("Herald")});
    w.mnuDeleteClick();
    EXPECT_EQ(RowsInView(), (QStringList{"Alpha", "News", "Dispatch"}));
    EXPECT_EQ(VisibleNames(), (std::set<QByteArray>{"Alpha", "News", "Dispatch"}));

    // The checker fetches folders from inside the model's own signals,
    // which a lazily loaded tree does not allow: it stops here.
    tester.reset();
    qInstallMessageHandler(previous);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();

    // Without the filter everything is back, the new entry included.
    w.RefreshTree(false);
    w.ExpandNode(Node("News"));
    EXPECT_EQ(RowsInView(), (QStringList{"Alpha", "News", "Archive", "Dispatch", "Gazette", "Recipes", "Weather"}));
}
