// The bookmark tree: what its nodes hold and show, their order, lazy
// loading, marks, type-to-find and damaged child lists.
#include "MainWindowFixture.h"

#include <QFont>
#include <QIcon>
#include <QPlainTextEdit>

namespace {

class TreeModelTest : public MainWindowTest
{
protected:
    // One catalog with folders, bookmarks and files, opened alone.
    TfrmMainNew &OpenSample()
    {
        // The sample is added at the top level (parent 0) in an order unlike the one the tree
        // shows, so the sorting can be seen. "Alpha" gets an entry and a subfolder. "zeta" stays
        // empty, so it shows the no-expand-button case.
        MakeCatalog(QStringLiteral("Sample"), false, [](TCatalog &c) {
            c.AddUrl("beta", "http://beta.example/", "", "", 0);
            const int32_t zeta = c.AddGroup("zeta", 0);
            c.AddUrl("Apple", "http://apple.example/", "", "", 0);
            const int32_t alpha = c.AddGroup("Alpha", 0);
            c.AddUrl("notes.txt", "/home/user/notes.txt", "", "", 0);
            c.AddUrl("Inside", "http://inside.example/", "", "", alpha);
            c.AddGroup("Sub", alpha);
            // zeta is only kept to name the empty folder. Q_UNUSED silences the unused-variable
            // warning.
            Q_UNUSED(zeta);
        });
        // With extensions shown, captions equal stored names, so tests can find "notes.txt" by its
        // full name.
        Prefs.HideFileExt = false;
        TfrmMainNew &w = Window();
        // RefreshTree builds the model's roots from the open catalogs. Model() is only meaningful
        // after it.
        w.OpenCatalog(QStringLiteral("Sample"), QByteArray());
        w.RefreshTree(false);
        return w;
    }
};

// Builds a bare node for the static Caption, CompareNodes and IncrementalSearch checks. Id is
// fixed at 7, so only kind, name and icon extension vary between cases.
TNodeData Data(int32_t kind, const char *name, const char *iconExt = "")
{
    TNodeData data;
    data.Kind = kind;
    data.Id = 7;
    data.Name = name;
    data.IconExt = iconExt;
    return data;
}

} // namespace

// Kinds as these tests use them: 1 for a catalog root, 4 for a folder, 5 for an entry, 0 for a
// record that could not be read.
TEST_F(TreeModelTest, OneCatalogShowsItsLevelFoldersFirstByName)
{
    TfrmMainNew &w = OpenSample();
    ASSERT_EQ(Model().RootCount(), 1);
    TBookmarkNode *root = Model().Root(0);
    EXPECT_EQ(root->Data.Id, 0);
    // The root stands for the catalog's top group, whose id is 0.
    EXPECT_EQ(root->Data.Kind, 1);
    EXPECT_EQ(root->Data.Name, QByteArray("Sample"));
    EXPECT_TRUE(w.IsNodeExpanded(root));
    EXPECT_EQ(Captions(root), (QStringList{"Alpha", "zeta", "Apple", "beta", "notes.txt"}));

    TBookmarkNode *notes = Child(root, QStringLiteral("notes.txt"));
    // A file path becomes an entry like a web link. Its IconExt comes from the name, while a web
    // link gets ".url" instead.
    EXPECT_EQ(notes->Data.Kind, 5);
    EXPECT_EQ(notes->Data.IconExt, QByteArray(".txt"));
    // Each node points back to the catalog object it was read from.
    EXPECT_EQ(notes->Data.Catalog, w.OpenCatalogs.front()->Catalog.get());
    EXPECT_EQ(Child(root, QStringLiteral("beta"))->Data.IconExt, QByteArray(".url"));

    // Only folders with children get an expand button; children are read
    // when the folder opens.
    TBookmarkNode *alpha = Child(root, QStringLiteral("Alpha"));
    TBookmarkNode *zeta = Child(root, QStringLiteral("zeta"));
    // hasChildren reports Alpha as expandable before anything is read. For the empty folder and
    // for an entry it is false.
    EXPECT_TRUE(Model().hasChildren(Model().IndexOf(alpha)));
    EXPECT_FALSE(Model().hasChildren(Model().IndexOf(zeta)));
    EXPECT_FALSE(Model().hasChildren(Model().IndexOf(notes)));
    // Until loaded, the folder reports zero rows even though hasChildren is true.
    EXPECT_FALSE(alpha->ChildrenLoaded);
    EXPECT_EQ(Model().rowCount(Model().IndexOf(alpha)), 0);
    // Expanding through the view is what triggers the lazy read.
    w.Tree1->expand(Model().IndexOf(alpha));
    EXPECT_TRUE(alpha->ChildrenLoaded);
    // Within Alpha the folder "Sub" again comes before the entry "Inside".
    EXPECT_EQ(Captions(alpha), (QStringList{"Sub", "Inside"}));
    EXPECT_EQ(Child(alpha, QStringLiteral("Sub"))->Parent, alpha);
}

// Roots keep the order the catalogs were opened in, so "Zulu" precedes "alpha" even though a name
// sort would swap them.
TEST_F(TreeModelTest, SeveralCatalogsStartCollapsedInOpeningOrder)
{
    for (const char *name : {"Zulu", "alpha"})
        MakeCatalog(QString::fromLatin1(name), false,
                    [](TCatalog &c) { c.AddUrl("x", "http://x/", "", "", 0); });
    TfrmMainNew &w = Window();
    w.OpenCatalog(QStringLiteral("Zulu"), QByteArray());
    w.OpenCatalog(QStringLiteral("alpha"), QByteArray());
    w.RefreshTree(false);
    ASSERT_EQ(Model().RootCount(), 2);
    EXPECT_EQ(Model().Root(0)->Data.Name, QByteArray("Zulu"));
    EXPECT_EQ(Model().Root(1)->Data.Name, QByteArray("alpha"));
    // CatalogIndex equals the root's position among the roots.
    EXPECT_EQ(Model().Root(1)->Data.CatalogIndex, 1);
    EXPECT_FALSE(w.IsNodeExpanded(Model().Root(0)));
    EXPECT_FALSE(w.IsNodeExpanded(Model().Root(1)));
}

TEST_F(TreeModelTest, CaptionsHideFileExtensionsWhenAsked)
{
    struct Case
    {
        TNodeData Node;
        const char *Shown;
    };
    // With HideFileExt on, ".txt" is cut but ".url" in any case is kept. Folders and catalogs lose
    // everything from the last dot, so "Letters 2.0" becomes "Letters 2". A dot before a backslash
    // or colon is not an extension, and "plain" has no dot to cut.
    const QList<Case> cases = {
        {Data(5, "notes.txt", ".txt"), "notes"},
        {Data(5, "index.html", ".url"), "index.html"},
        {Data(5, "index.html", ".URL"), "index.html"},
        {Data(4, "Letters 2.0"), "Letters 2"},
        {Data(1, "My.Catalog"), "My"},
        {Data(5, "a.b\\c", ".exe"), "a.b\\c"},
        {Data(5, "c:x.y:z", ".exe"), "c:x.y:z"},
        {Data(5, "plain", ".txt"), "plain"},
    };
    Prefs.HideFileExt = true;
    for (const Case &c : cases)
        EXPECT_EQ(TBookmarkTreeModel::Caption(c.Node), QString::fromUtf8(c.Shown)) << c.Node.Name.constData();
    // With the preference off, every case shows its stored name decoded by TextCodec::FromStored.
    Prefs.HideFileExt = false;
    for (const Case &c : cases)
        EXPECT_EQ(TBookmarkTreeModel::Caption(c.Node), TextCodec::FromStored(c.Node.Name));
}

TEST_F(TreeModelTest, SortOrderPutsFoldersFirstAndComparesStoredNames)
{
    struct Case
    {
        TNodeData A;
        TNodeData B;
        int Sign;
    };
    // Expected signs: folder kinds sort before entries, and kind 2 sorts after kind 1 whatever the
    // names. Names compare ignoring case, so "apple" precedes "Banana" and "Same" ties "sAME". An
    // unread kind 0 node is placed by name alone, so "b" follows folder "a".
    const QList<Case> cases = {
        {Data(5, "aaa"), Data(4, "zzz"), 1},   // entry after folder
        {Data(2, "aaa"), Data(1, "zzz"), 1},   // old kinds and a root alike
        {Data(4, "zzz"), Data(5, "aaa"), -1},
        {Data(4, "apple"), Data(4, "Banana"), -1}, // ignoring case
        {Data(5, "Same"), Data(5, "sAME"), 0},
        {Data(0, "b"), Data(4, "a"), 1},       // unread nodes compare by name
        {Data(0, "a"), Data(5, "b"), -1},
    };
    // Only the sign of CompareNodes is checked, so it is normalised to -1, 0 or 1.
    auto sign = [](int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
    for (const Case &c : cases)
        EXPECT_EQ(sign(TBookmarkTreeModel::CompareNodes(c.A, c.B)), c.Sign)
            << c.A.Name.constData() << " / " << c.B.Name.constData();
    // Captions do not matter: the stored names are compared.
    Prefs.HideFileExt = true;
    // "b." is a prefix of "b.a", so the stored names put "b.a" after it, even though extension
    // hiding is on.
    EXPECT_GT(TBookmarkTreeModel::CompareNodes(Data(5, "b.a", ".txt"), Data(5, "b.", ".txt")), 0);
}

TEST_F(TreeModelTest, TypeToFindComparesTheShorterLength)
{
    struct Case
    {
        const char *Name;
        const char *Typed;
        bool Found;
    };
    // IncrementalSearch returns 0 on a match. It compares only as many characters as the shorter
    // string has, so "abc" matches the typed "abcd".
    const QList<Case> cases = {
        {"About", "ab", true}, {"abc", "abcd", true}, {"About", "AB", true},
        {"About", "ac", false}, {"Über", "über", false}, // only a-z fold
        {"Über", "Üb", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TBookmarkTreeModel::IncrementalSearch(Data(5, c.Name), QString::fromUtf8(c.Typed)) == 0, c.Found)
            << c.Name << " / " << c.Typed;

    // Typing in the tree selects the first visible match.
    TfrmMainNew &w = OpenSample();
    // Focus and a current index are needed before typing, or the key clicks would not reach the
    // tree's keyboard search.
    w.Tree1->setFocus();
    w.Tree1->setCurrentIndex(Model().IndexOf(Model().Root(0)));
    // Typing "ap" from the root lands on "Apple", the first visible caption starting that way
    // ignoring case.
    QTest::keyClicks(w.Tree1, QStringLiteral("ap"));
    const TBookmarkNode *current = Model().NodeFromIndex(w.Tree1->currentIndex());
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->Data.Name, QByteArray("Apple"));
    // Moving the current index also updates the window's selection, to exactly one node.
    EXPECT_EQ(w.SelectedData.size(), 1);
}

TEST_F(TreeModelTest, MarksPaintBoldInTheirColourAndGoWithCollapse)
{
    // Colours are stored blue-green-red: 0x0000FF yields QColor(255, 0, 0), and 0xFF0000 yields
    // QColor(0, 0, 255).
    Prefs.UrlMark = 0x0000FF;    // red
    Prefs.FolderMark = 0xFF0000; // blue
    TfrmMainNew &w = OpenSample();
    TBookmarkNode *root = Model().Root(0);
    TBookmarkNode *alpha = Child(root, QStringLiteral("Alpha"));
    TBookmarkNode *apple = Child(root, QStringLiteral("Apple"));
    alpha->Data.Marked = true;
    apple->Data.Marked = true;
    // A marked folder is bold in FolderMark's colour, and a marked entry takes UrlMark's colour.
    EXPECT_TRUE(Model().data(Model().IndexOf(alpha), Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(Model().data(Model().IndexOf(alpha), Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 255));
    EXPECT_EQ(Model().data(Model().IndexOf(apple), Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
    // An unmarked node gives no font at all, leaving the view's default.
    EXPECT_FALSE(Model().data(Model().IndexOf(Child(root, QStringLiteral("beta"))), Qt::FontRole).isValid());

    // Collapsing the root drops its child nodes. Expanding reads them from the catalog again.
    w.Tree1->collapse(Model().IndexOf(root));
    EXPECT_TRUE(root->Children.empty()) << "collapsing frees the children";
    w.ExpandNode(root);
    // Marked was set on the nodes only, so the re-read nodes come back unmarked.
    EXPECT_FALSE(Child(root, QStringLiteral("Alpha"))->Data.Marked);
    EXPECT_FALSE(Child(root, QStringLiteral("Apple"))->Data.Marked);
}

TEST_F(TreeModelTest, UnreadableChildShowsNothingOfThePreviousRecord)
{
    MakeCatalog(QStringLiteral("Broken"), false, [](TCatalog &c) {
        c.AddUrl("Readable", "http://ok/", "", "", 0);
        // The root group is read, given two ids (4711 and -3) with no record behind them, and
        // written back. 0 from WriteGroup counts as success here.
        TGroup root;
        ASSERT_TRUE(c.ReadGroup(0, root));
        root.Children.Add(4711);
        root.Children.Add(-3);
        ASSERT_EQ(c.WriteGroup(0, root), 0);
    });
    TfrmMainNew &w = Window();
    w.OpenCatalog(QStringLiteral("Broken"), QByteArray());
    w.RefreshTree(false);
    TBookmarkNode *root = Model().Root(0);
    Model().LoadChildren(root);
    // Each id in the child list yields one node, readable or not: one real entry plus two bad ids
    // make three.
    ASSERT_EQ(root->Children.size(), 3u);
    int unread = 0;
    for (const auto &child : root->Children) {
        if (child->Data.Id == 4711 || child->Data.Id == -3) {
            ++unread;
            // A node whose record failed to read has kind 0 and an empty name. Nothing left over
            // from the record read before it shows.
            EXPECT_EQ(child->Data.Kind, 0);
            EXPECT_TRUE(child->Data.Name.isEmpty());
            // Kind 0 nodes get no expand button, so the view never tries to read children for
            // them.
            EXPECT_FALSE(Model().hasChildren(Model().IndexOf(child.get())));
        }
    }
    EXPECT_EQ(unread, 2);
    // Selecting such a node shows an empty, disabled panel state without harm.
    Select({root->Children.back().get()});
    // Whichever child is last, selecting it must leave the remarks editor empty.
    EXPECT_TRUE(w.edtRemarks->toPlainText().isEmpty());
}

TEST_F(TreeModelTest, IconsFollowTheKindOfNode)
{
    TfrmMainNew &w = OpenSample();
    Q_UNUSED(w);
    TBookmarkNode *root = Model().Root(0);
    // cacheKey tells whether two QIcons share the same data, so equal keys mean one shared icon.
    auto key = [&](TBookmarkNode *node) { return Model().NodeIcon(node).cacheKey(); };
    const qint64 catalog = key(root);
    const qint64 folder = key(Child(root, QStringLiteral("Alpha")));
    const qint64 web = key(Child(root, QStringLiteral("beta")));
    EXPECT_NE(catalog, folder);
    EXPECT_NE(folder, web);
    // Every folder shares one icon, and every web entry shares another.
    EXPECT_EQ(key(Child(root, QStringLiteral("zeta"))), folder);
    EXPECT_EQ(key(Child(root, QStringLiteral("Apple"))), web);
    // Icons per extension are made once.
    TBookmarkNode *notes = Child(root, QStringLiteral("notes.txt"));
    // Asking twice for the same file entry gives the same key, because the extension's icon is
    // built once and reused.
    EXPECT_EQ(key(notes), key(notes));
}

TEST_F(TreeModelTest, AppendedChildStaysLastUntilTheLevelIsSorted)
{
    TfrmMainNew &w = OpenSample();
    TBookmarkNode *root = Model().Root(0);
    TCatalog *catalog = w.OpenCatalogs.front()->Catalog.get();
    ASSERT_GE(catalog->AddUrl("Aardvark", "http://a/", "", "", 0), 0);
    // AppendChild builds a node for the catalog's newest child of root and puts it last without
    // sorting.
    TBookmarkNode *added = Model().AppendChild(root);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->Data.Name, QByteArray("Aardvark"));
    EXPECT_EQ(Captions(root).last(), QStringLiteral("Aardvark"));
    // After SortChildren, "Aardvark" sits among the entries ahead of "Apple", at row 2 behind the
    // two folders.
    Model().SortChildren(root, false);
    EXPECT_EQ(Captions(root), (QStringList{"Alpha", "zeta", "Aardvark", "Apple", "beta", "notes.txt"}));
    EXPECT_EQ(Model().IndexOf(added).row(), 2);

    // A folder not read yet: its children are read in order, the new one
    // after them, whatever AutoSort says meanwhile.
    TBookmarkNode *alpha = Child(root, QStringLiteral("Alpha"));
    // Freeing Alpha's children makes the next AppendChild find the folder unread.
    Model().FreeChildren(alpha);
    ASSERT_GE(catalog->AddUrl("Aaron", "http://aaron/", "", "", alpha->Data.Id), 0);
    Model().AutoSort = false;
    added = Model().AppendChild(alpha);
    // AutoSort is restored so later steps and tests see the usual setting.
    Model().AutoSort = true;
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(Captions(alpha), (QStringList{"Sub", "Inside", "Aaron"}));
    EXPECT_EQ(added, alpha->Children.back().get());
}

TEST_F(TreeModelTest, EntriesStartingAProgramShowItsIconNotTheProgramsFolders)
{
    // Programs here have no extension: what tells them apart is a target
    // that is an executable file.
    const QString program = Path(QStringLiteral("bin/tool"));
    TestSupport::WriteFile(program, "#!/bin/sh\n");
    // Only the owner's execute bit marks the script as a program. README, without it, is plain
    // text.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString text = Path(QStringLiteral("bin/README"));
    TestSupport::WriteFile(text, "not a program\n");
    const QByteArray programPath = QFile::encodeName(program);
    // The same program with an argument after its path, which must map to the same icon.
    const QByteArray withArguments = programPath + " --new-window";
    const QByteArray folderPath = QFile::encodeName(Path(QStringLiteral("bin")));
    const QByteArray textPath = QFile::encodeName(text);
    MakeCatalog(QStringLiteral("Programs"), false, [&](TCatalog &c) {
        c.AddUrl("Program", programPath.constData(), "", "", 0);
        c.AddUrl("With arguments", withArguments.constData(), "", "", 0);
        c.AddUrl("Folder", folderPath.constData(), "", "", 0);
        c.AddUrl("Text without extension", textPath.constData(), "", "", 0);
        c.AddUrl("Missing", "/no/such/program", "", "", 0);
    });
    TfrmMainNew &w = Window();
    w.OpenCatalog(QStringLiteral("Programs"), QByteArray());
    w.RefreshTree(false);
    TBookmarkNode *root = Model().Root(0);
    auto node = [&](const char *caption) { return Child(root, QString::fromLatin1(caption)); };
    // No target has an extension, so IconExt is empty for each. Any difference in icon has to come
    // from the target on disk.
    for (const char *caption : {"Program", "With arguments", "Folder", "Text without extension", "Missing"})
        ASSERT_TRUE(node(caption)->Data.IconExt.isEmpty()) << caption;
    auto key = [&](const char *caption) { return Model().NodeIcon(node(caption)).cacheKey(); };

    // The icon shown for the folder target is the fallback. README and the missing path get it as
    // well.
    const qint64 programsFolder = key("Folder");
    EXPECT_NE(key("Program"), programsFolder);
    // One icon per program path, whatever follows it.
    EXPECT_EQ(key("With arguments"), key("Program"));
    EXPECT_EQ(key("Program"), key("Program"));
    EXPECT_EQ(key("Text without extension"), programsFolder);
    EXPECT_EQ(key("Missing"), programsFolder);
}

// Loading a level sorts with a collation key per name; the order must be the
// one CompareNodes gives, for names that differ by case, accents, digits,
// blanks or not at all, and for stored bytes that are not UTF-8.
TEST_F(TreeModelTest, LoadedLevelsAreInCompareNodesOrder)
{
    // Pieces whose combinations mix case, digits, blanks, punctuation and the non-UTF-8 bytes
    // named above. Joined at random, they often produce duplicate names.
    const char *const parts[] = {"a", "A", "b", "\xc3\xa9", "E", "e", "10", "9", " ", "-", "z", "\xe9", "Zz", "ss"};
    std::vector<QByteArray> names;
    // A fixed seed makes the 200 names the same in every run.
    uint32_t state = 12345;
    auto next = [&state] {
        // uint32_t arithmetic wraps modulo 2^32. The shift and mask keep 15 bits, so next()
        // returns 0 to 32767.
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7fff;
    };
    for (int i = 0; i < 200; ++i) {
        QByteArray name;
        // Each name joins 1 to 4 pieces.
        const int length = 1 + int(next() % 4);
        for (int k = 0; k < length; ++k)
            name += parts[next() % std::size(parts)];
        names.push_back(name);
    }
    MakeCatalog(QStringLiteral("Mixed"), false, [&](TCatalog &c) {
        for (size_t i = 0; i < names.size(); ++i) {
            // Every third name (i = 0, 3, …, 198) becomes a folder, giving 67 folders and 133
            // entries.
            if (i % 3 == 0)
                ASSERT_GE(c.AddGroup(names[i], 0), 0);
            else
                ASSERT_GE(c.AddUrl(names[i], "http://x.example/", "", "", 0), 0);
        }
    });
    TfrmMainNew &w = Window();
    w.OpenCatalog(QStringLiteral("Mixed"), QByteArray());
    w.RefreshTree(false);
    TBookmarkNode *root = Model().Root(0);
    Model().LoadChildren(root);
    ASSERT_EQ(root->Children.size(), names.size());
    std::vector<TNodeData> loaded;
    for (const auto &child : root->Children)
        loaded.push_back(child->Data);
    // The expected order sorts by Id first, then stable-sorts by CompareNodes. Names CompareNodes
    // calls equal must therefore appear in ascending Id order.
    std::vector<TNodeData> expected = loaded;
    std::sort(expected.begin(), expected.end(), [](const TNodeData &a, const TNodeData &b) { return a.Id < b.Id; });
    std::stable_sort(expected.begin(), expected.end(), [](const TNodeData &a, const TNodeData &b) {
        return TBookmarkTreeModel::CompareNodes(a, b) < 0;
    });
    // Names are printed in hex on failure, since they may not be printable text.
    for (size_t i = 0; i < loaded.size(); ++i)
        ASSERT_EQ(loaded[i].Id, expected[i].Id) << "at " << i << ": " << loaded[i].Name.toHex().constData();
}
