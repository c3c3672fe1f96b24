// Adding entries through the window: where "New Bookmark" and "New Folder"
// put the new item for each kind of selection, what the tree and the catalog
// hold afterwards, the caption editor, and a failed write.
#include "MainWindowFixture.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QToolButton>

namespace {

class AddEntriesTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        MakeCatalog(QStringLiteral("First"), false, [](TCatalog &c) {
            const int32_t folder = c.AddGroup("Zoo", 0);
            c.AddUrl("Zebra", "http://zebra/", "", "", folder);
            c.AddUrl("Ant", "http://ant/", "", "", folder);
            c.AddUrl("Beta", "http://beta/", "", "", 0);
        });
        MakeCatalog(QStringLiteral("Second"), false, [](TCatalog &c) { c.AddUrl("Other", "http://o/", "", "", 0); });
        Window();
    }

    void Open(const QStringList &names)
    {
        for (const QString &name : names)
            frmMainNew->OpenCatalog(name, QByteArray());
        frmMainNew->RefreshTree(false);
    }

    // Names of the children of a folder as the catalog stores them.
    static QStringList StoredChildren(TCatalog *catalog, int32_t folderId)
    {
        QStringList names;
        TBaseRec rec;
        for (int32_t i = 0; i < catalog->ChildCount(folderId); ++i) {
            if (catalog->ReadBaseRec(catalog->GetChild(folderId, i), rec))
                names << TextCodec::FromStored(rec.Name);
        }
        return names;
    }

    TCatalog *CatalogAt(int i) { return frmMainNew->OpenCatalogs.at(size_t(i))->Catalog.get(); }
};

} // namespace

// For each kind of selection: which folder gets the new bookmark and folder,
// in the catalog and as the last child in the tree.
TEST_F(AddEntriesTest, NewItemsGoWhereTheSelectionSays)
{
    struct Case
    {
        const char *name;
        QStringList open;
        QStringList selected; // paths "Catalog/child/..."; empty: nothing
        QString folder;        // expected parent path
        bool folderAdded;      // "New Folder" acts
    };
    const Case cases[] = {
        {"nothing, one catalog", {"First"}, {}, "First", true},
        {"nothing, two catalogs", {"First", "Second"}, {}, "First", false},
        {"catalog root", {"First", "Second"}, {"Second"}, "Second", true},
        {"folder", {"First"}, {"First/Zoo"}, "First/Zoo", true},
        {"bookmark in a folder", {"First"}, {"First/Zoo/Ant"}, "First/Zoo", true},
        {"bookmark at the root", {"First"}, {"First/Beta"}, "First", true},
        // Several: the first in tree order counts, not the first clicked.
        {"several", {"First", "Second"}, {"Second/Other", "First/Zoo/Zebra"}, "First/Zoo", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (bool folder : {false, true}) {
            DestroyMainForm();
            Window();
            Open(c.open);
            auto find = [this](const QString &path) {
                TBookmarkNode *node = nullptr;
                for (const QString &part : path.split(QLatin1Char('/')))
                    node = Child(node, part);
                return node;
            };
            QList<TBookmarkNode *> selection;
            for (const QString &path : c.selected) {
                TBookmarkNode *node = find(path);
                ASSERT_NE(node, nullptr) << qPrintable(path);
                frmMainNew->SetVisiblePath(node);
                selection << node;
            }
            Select(selection);
            TBookmarkNode *parent = find(c.folder);
            ASSERT_NE(parent, nullptr);
            TCatalog *catalog = parent->Data.Catalog;
            const int32_t parentId = parent->Data.Id;
            const QStringList before = StoredChildren(catalog, parentId);

            // The commands themselves (the menu offers them only where the
            // place is clear).
            if (folder)
                frmMainNew->NewFolderClick();
            else
                frmMainNew->NewBookmarkClick();
            const QString name = folder ? QStringLiteral("New Folder") : QStringLiteral("New Bookmark");
            if (folder && !c.folderAdded) {
                EXPECT_EQ(StoredChildren(catalog, parentId), before);
                continue;
            }
            EXPECT_EQ(StoredChildren(catalog, parentId), before + QStringList{name});
            // The tree shows it last, selected, whatever the sort order.
            ASSERT_FALSE(parent->Children.empty());
            TBookmarkNode *added = parent->Children.back().get();
            EXPECT_EQ(TBookmarkTreeModel::Caption(added->Data), name);
            EXPECT_EQ(added->Data.Kind, folder ? 4 : 5);
            EXPECT_EQ(frmMainNew->SelectedNodes(), QList<TBookmarkNode *>{added});
            EXPECT_EQ(frmMainNew->SelectedData, QList<TNodeData *>{&added->Data});
        }
    }
}

TEST_F(AddEntriesTest, NewBookmarkOpensItsFolderAndTheCaptionEditor)
{
    TfrmMainNew &w = *frmMainNew;
    Open({QStringLiteral("First")});
    TBookmarkNode *root = Model().Root(0);
    TBookmarkNode *zoo = Child(root, QStringLiteral("Zoo"));
    Model().FreeChildren(zoo);
    ASSERT_FALSE(w.IsNodeExpanded(zoo));
    Select({zoo});

    w.mnuNewBookmark->trigger();
    EXPECT_TRUE(w.IsNodeExpanded(zoo));
    // Sorted on opening, the new one after them until the level is sorted.
    EXPECT_EQ(Captions(zoo), (QStringList{"Ant", "Zebra", "New Bookmark"}));
    EXPECT_TRUE(w.Tree1->IsEditing());
    auto *editor = qobject_cast<QLineEdit *>(w.Tree1->indexWidget(Model().IndexOf(zoo->Children.back().get())));
    if (!editor)
        editor = w.Tree1->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("New Bookmark"));
    TUrl url;
    ASSERT_TRUE(w.OpenCatalogs.front()->Catalog->ReadUrl(zoo->Children.back()->Data.Id, url));
    EXPECT_TRUE(url.Url.isEmpty());
    EXPECT_EQ(zoo->Children.back()->Data.IconExt, QByteArray(".url"));
}

TEST_F(AddEntriesTest, NewFolderInAClosedFolderOpensItWithTheCaptionEditor)
{
    TfrmMainNew &w = *frmMainNew;
    Open({QStringLiteral("First")});
    TBookmarkNode *root = Model().Root(0);
    TBookmarkNode *zoo = Child(root, QStringLiteral("Zoo"));
    Model().FreeChildren(zoo);
    Select({zoo});

    w.btnNewFolder->click();
    EXPECT_EQ(StoredChildren(CatalogAt(0), zoo->Data.Id), (QStringList{"Zebra", "Ant", "New Folder"}));
    // The folder opens with its children sorted as on any opening, the new
    // one after them, its name ready to type.
    EXPECT_TRUE(w.IsNodeExpanded(zoo));
    EXPECT_EQ(Captions(zoo), (QStringList{"Ant", "Zebra", "New Folder"}));
    ASSERT_EQ(w.SelectedNodes().size(), 1);
    EXPECT_EQ(w.SelectedNodes().front(), zoo->Children.back().get());
    EXPECT_TRUE(w.Tree1->IsEditing());
    ASSERT_NE(CaptionEditor(), nullptr);
    EXPECT_EQ(CaptionEditor()->text(), QStringLiteral("New Folder"));
    QTest::keyClick(CaptionEditor(), Qt::Key_Escape);

    // In an open folder the editor opens on the new folder.
    Select({root});
    w.NewFolderClick();
    EXPECT_TRUE(w.Tree1->IsEditing());
    EXPECT_EQ(Captions(root).last(), QStringLiteral("New Folder"));
}

// A write that fails shows the store's error; nothing half-made stays in
// the tree or the catalog, and the details panel is untouched.
TEST_F(AddEntriesTest, FailedWriteAddsNoNode)
{
    TfrmMainNew &w = *frmMainNew;
    TCatalog other(QStringLiteral("First"), false);
    ASSERT_TRUE(other.Open()); // holds the writer's lock: the window opens read-only
    MessageBoxTestHook::SetDefaultAnswer(MessageBoxTestHook::Ok);
    Open({QStringLiteral("First")});
    ASSERT_TRUE(w.OpenCatalogs.front()->Catalog->IsReadOnly());
    MessageBoxTestHook::Reset();
    MessageBoxTestHook::SetEnabled(true);
    TBookmarkNode *root = Model().Root(0);
    const QStringList before = Captions(root);

    EXPECT_EQ(w.AddBookmarkFromFields(QStringLiteral("http://x/"), QStringLiteral("X"), QString(), QString()),
              nullptr);
    w.NewFolderClick();
    EXPECT_EQ(Captions(root), before);
    EXPECT_EQ(StoredChildren(CatalogAt(0), 0), (QStringList{"Zoo", "Beta"}));
    ASSERT_EQ(MessageBoxTestHook::ShownTexts().size(), 2);
    EXPECT_FALSE(w.Tree1->IsEditing());
}

// The fields given are stored as they are; a later sort puts the new node in
// its place.
TEST_F(AddEntriesTest, AddBookmarkFromFieldsStoresEveryField)
{
    TfrmMainNew &w = *frmMainNew;
    Open({QStringLiteral("First")});
    TBookmarkNode *node = w.AddBookmarkFromFields(QStringLiteral("http://a.example/ü"), QStringLiteral("Aardvark"),
                                                  QStringLiteral("desc"), QStringLiteral("one; two"));
    ASSERT_NE(node, nullptr);
    TUrl url;
    ASSERT_TRUE(CatalogAt(0)->ReadUrl(node->Data.Id, url));
    EXPECT_EQ(url.Name, QByteArray("Aardvark"));
    EXPECT_EQ(TextCodec::FromStored(url.Url), QStringLiteral("http://a.example/ü"));
    EXPECT_EQ(url.Description, QByteArray("desc"));
    QByteArray keywords;
    CatalogAt(0)->GetKeywordText(url.KeywordIds, keywords);
    EXPECT_EQ(keywords, QByteArray("one, two"));
    EXPECT_EQ(w.edtRemarks->toPlainText(), QStringLiteral("desc"));
    EXPECT_EQ(Captions(Model().Root(0)), (QStringList{"Zoo", "Beta", "Aardvark"}));
    Model().SortChildren(Model().Root(0), false);
    EXPECT_EQ(Captions(Model().Root(0)), (QStringList{"Zoo", "Aardvark", "Beta"}));
}
