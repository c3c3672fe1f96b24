// The window with a catalog open read-only while another catalog object (as
// another process would, holding the writer's lock) commits batches into
// it: reads never give another record's fields, the tree is built again
// from the new state within a moment (folders kept open, the selection
// kept), and a search right after a commit finds what it committed. The
// catalog is marked read-only where its name shows, and is writable again
// once the writer has gone.
#include "MainWindowFixture.h"

#include <QPlainTextEdit>
#include <QTimer>

namespace {

const QString kShared = QStringLiteral("Shared");

class FollowCommitsTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        Writer = std::make_unique<TCatalog>(kShared, false);
        ASSERT_TRUE(Writer->Open());
        Folder = Writer->AddGroup("Old Folder", 0);
        Writer->AddUrl("Old A", "http://a.example/", "a desc", "", Folder);
        OldB = Writer->AddUrl("Old B", "http://b.example/", "b desc", "", Folder);
        Writer->AddUrl("Old Top", "http://top.example/", "top desc", "", 0);
        TGroup group;
        ASSERT_TRUE(Writer->ReadGroup(Folder, group));
        group.Description = "folder desc";
        ASSERT_EQ(Writer->WriteGroup(Folder, group), Folder);

        TfrmMainNew &w = Window();
        w.FillCatalogList();
        w.OpenCatalog(kShared, QByteArray());
        ASSERT_EQ(w.OpenCatalogs.size(), 1u);
        ASSERT_TRUE(Reader()->IsReadOnly()) << "the writer's lock did not keep the window out";
        w.RefreshTree(false);
        w.ExpandNode(Root());
        w.ExpandNode(Child(Root(), QStringLiteral("Old Folder")));
        Select({Child(Root(), QStringLiteral("Old Folder"))});
    }

    void TearDown() override
    {
        DestroyMainForm();
        Writer.reset();
        MainWindowTest::TearDown();
    }

    TCatalog *Reader() { return frmMainNew->OpenCatalogs.front()->Catalog.get(); }
    TBookmarkNode *Root() { return Model().Root(0); }

    // Root bookmarks "<prefix> 0" ... in one batch, each described by its
    // name.
    void AddBatch(const char *prefix, int count)
    {
        Writer->BeginUpdate();
        for (int i = 0; i < count; ++i) {
            const QByteArray name = prefix + QByteArray(" ") + QByteArray::number(i);
            Writer->AddUrl(name, "http://" + QByteArray::number(i) + ".example/", name + " desc", "", 0);
        }
        ASSERT_TRUE(Writer->EndUpdate());
    }

    // Commits that move the folder and the root to new blocks and give
    // their old blocks to new bookmarks.
    void CommitReusingOldBlocks()
    {
        Writer->BeginUpdate();
        ASSERT_TRUE(Writer->DeleteChild(Folder, OldB));
        ASSERT_TRUE(Writer->EndUpdate());
        AddBatch("New", 20);
        AddBatch("Next", 20);
    }

    // How the window comes to write the catalog once its writer has gone.
    enum class TWayBack { OnItsOwn, SelectedAgain, Edited, NewBookmark };
    void WritableOnceTheWriterHasGone(TWayBack way);

    std::unique_ptr<TCatalog> Writer;
    int32_t Folder = 0;
    int32_t OldB = 0;
};

void FollowCommitsTest::WritableOnceTheWriterHasGone(TWayBack way)
{
    TfrmMainNew &w = *frmMainNew;
    const QString marked = kShared + QStringLiteral(" (read-only)");
    EXPECT_EQ(MessageBoxTestHook::ShownTexts(),
              QStringList{QStringLiteral("Catalog Shared is in use by another window or user (another window of this "
                                         "program), so it is opened read-only. It can be changed once it is closed "
                                         "there.")});
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Velmora - ") + marked);
    EXPECT_EQ(w.edtCatalog->text(), marked);
    ASSERT_NE(CatalogItem(kShared), nullptr);
    EXPECT_EQ(CatalogItem(kShared)->text(), marked);

    // The writer's commit shows while the window only waits.
    ASSERT_GE(Writer->AddUrl("While held", "http://held.example/", "", "", Folder), 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            TBookmarkNode *folder = Child(Root(), QStringLiteral("Old Folder"));
            return folder && w.IsNodeExpanded(folder) && Child(folder, QStringLiteral("While held"));
        },
        5000))
        << "the tree never showed the commit";
    TBookmarkNode *entry = Child(Child(Root(), QStringLiteral("Old Folder")), QStringLiteral("Old A"));
    ASSERT_NE(entry, nullptr);
    // Clicked in the active window, as a user picks an entry: the tree has
    // the focus, which is not being busy.
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.Tree1->setFocus();
    ClickNode(entry);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.Tree1->hasFocus(); }));
    ASSERT_EQ(w.SelectedNodes(), QList<TBookmarkNode *>{entry});
    if (way != TWayBack::OnItsOwn)
        w.FollowTimer->stop();
    MessageBoxTestHook::Reset();
    MessageBoxTestHook::SetEnabled(true);
    Writer.reset();

    switch (way) {
    case TWayBack::OnItsOwn:
        EXPECT_TRUE(QTest::qWaitFor([&] { return !Reader()->IsReadOnly(); }, 5000));
        break;
    case TWayBack::SelectedAgain:
        DropDown();
        ClickCatalog(kShared);
        break;
    case TWayBack::Edited:
        w.edtRemarks->setFocus();
        w.edtRemarks->moveCursor(QTextCursor::End);
        QTest::keyClicks(w.edtRemarks, QStringLiteral(" edited"));
        ASSERT_TRUE(w.DetailsModified);
        w.btnSaveClick();
        EXPECT_FALSE(w.DetailsModified);
        break;
    case TWayBack::NewBookmark: {
        w.mnuNewBookmark->trigger();
        QLineEdit *editor = CaptionEditor();
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("Added"));
        Key(Qt::Key_Return);
        EXPECT_FALSE(w.Tree1->IsEditing());
        break;
    }
    }
    EXPECT_FALSE(Reader()->IsReadOnly());
    EXPECT_TRUE(MessageBoxTestHook::ShownTexts().isEmpty()) << qPrintable(MessageBoxTestHook::ShownTexts().join('|'));
    // The marks go with it, all three together: right after the click or
    // the edit (the follow timer is stopped for those), within a moment
    // when the window only waits.
    if (way == TWayBack::OnItsOwn)
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.windowTitle() == QStringLiteral("Velmora"); }, 5000));
    else
        QCoreApplication::processEvents();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Velmora"));
    EXPECT_EQ(w.edtCatalog->text(), kShared);
    EXPECT_EQ(CatalogItem(kShared)->text(), kShared);

    // The tree as it was: the folder open, the entry selected.
    TBookmarkNode *folder = Child(Root(), QStringLiteral("Old Folder"));
    ASSERT_NE(folder, nullptr);
    EXPECT_TRUE(w.IsNodeExpanded(folder));
    QStringList captions{QStringLiteral("Old A"), QStringLiteral("Old B"), QStringLiteral("While held")};
    if (way == TWayBack::NewBookmark)
        captions.prepend(QStringLiteral("Added")); // sorted in once named
    EXPECT_EQ(Captions(folder), captions);
    const QString selected = way == TWayBack::NewBookmark ? QStringLiteral("Added") : QStringLiteral("Old A");
    EXPECT_EQ(w.SelectedNodes(), QList<TBookmarkNode *>{Child(folder, selected)});
    TUrl url;
    ASSERT_TRUE(Reader()->ReadUrl(Child(folder, QStringLiteral("Old A"))->Data.Id, url));
    EXPECT_EQ(url.Description, way == TWayBack::Edited ? QByteArray("a desc edited") : QByteArray("a desc"));
    EXPECT_GE(Reader()->AddUrl("Afterwards", "http://after.example/", "", "", Folder), 0);
    EXPECT_TRUE(MessageBoxTestHook::ShownTexts().isEmpty()) << qPrintable(MessageBoxTestHook::ShownTexts().join('|'));
}

} // namespace

TEST_F(FollowCommitsTest, ReadsAfterACommitNeverGiveAnotherRecordsFields)
{
    TfrmMainNew &w = *frmMainNew;
    // The reader's tree holds the old ids.
    QList<QPair<int32_t, QByteArray>> shown;
    for (TBookmarkNode *node = Model().FirstNode(); node; node = Model().NextNode(node))
        if (node->Parent)
            shown.append({node->Data.Id, node->Data.Name});
    ASSERT_EQ(shown.size(), 4);
    CommitReusingOldBlocks();

    // Every id read through the old tree gives its own record or nothing.
    for (const auto &[id, name] : shown) {
        TBaseRec rec;
        if (Reader()->ReadBaseRec(id, rec)) {
            EXPECT_EQ(rec.ID, id);
            EXPECT_EQ(rec.Name, name);
        } else {
            EXPECT_EQ(id, OldB) << "only the deleted entry may be gone";
        }
    }
    TGroup root;
    ASSERT_TRUE(Reader()->ReadGroup(0, root));
    EXPECT_EQ(root.Children.count(), 42) << "the root as committed";
    EXPECT_GE(Reader()->FollowCount(), 1u);
    w.ShowDetails();
    EXPECT_EQ(w.edtRemarks->toPlainText(), QStringLiteral("folder desc"));
    // The tree follows as soon as the event that read is done, not a timer
    // turn later.
    QCoreApplication::processEvents();
    EXPECT_NE(Child(Root(), QStringLiteral("Next 19")), nullptr);
    EXPECT_EQ(w.edtRemarks->toPlainText(), QStringLiteral("folder desc"));
}

TEST_F(FollowCommitsTest, TheTreeShowsTheNewStateKeepingWhatWasOpenAndSelected)
{
    TfrmMainNew &w = *frmMainNew;
    // Without a commit the timer changes nothing.
    QTest::qWait(3 * w.FollowTimer->interval());
    EXPECT_EQ(Reader()->FollowCount(), 0u);
    TBookmarkNode *before = Child(Root(), QStringLiteral("Old Folder"));

    CommitReusingOldBlocks();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Child(Root(), QStringLiteral("Next 19")) != nullptr; }, 5000))
        << "the tree never showed the commit";
    EXPECT_NE(Child(Root(), QStringLiteral("Old Folder")), before) << "not built again";
    EXPECT_EQ(Captions(Root()).size(), 42);
    TBookmarkNode *folder = Child(Root(), QStringLiteral("Old Folder"));
    ASSERT_NE(folder, nullptr);
    EXPECT_TRUE(w.IsNodeExpanded(folder));
    EXPECT_EQ(Captions(folder), QStringList{QStringLiteral("Old A")});
    EXPECT_EQ(w.SelectedNodes(), QList<TBookmarkNode *>{folder});
    EXPECT_EQ(w.edtRemarks->toPlainText(), QStringLiteral("folder desc"));
    EXPECT_EQ(frmMainNew->OpenCatalogs.front()->ShownFollowCount, Reader()->FollowCount());
}

TEST_F(FollowCommitsTest, ASearchRightAfterACommitSearchesTheNewState)
{
    TfrmMainNew &w = *frmMainNew;
    CommitReusingOldBlocks();
    w.SearchText = "Next 7 desc";
    w.TextSearch = true;
    Prefs.LookDescription = true;
    w.RefreshTree(true);
    EXPECT_EQ(w.MatchCount, 1);
    ASSERT_NE(w.FirstMatch, nullptr);
    EXPECT_EQ(TBookmarkTreeModel::Caption(w.FirstMatch->Data), QStringLiteral("Next 7"));
}

// The writer protects the catalog: a reader that knows the passphrase
// without asking reads the new records; one that does not reads nothing
// rather than noise.
TEST_F(FollowCommitsTest, AProtectionTurnedOnByTheWriterIsFollowed)
{
    for (const bool known : {true, false}) {
        SCOPED_TRACE(known);
        if (!known) {
            ASSERT_TRUE(Writer->RemovePassphrase());
            frmMainNew->FollowCatalogCommits();
        }
        Prefs.MainPassphrase = known ? QByteArray("secret") : QByteArray("other");
        ASSERT_TRUE(Writer->SetPassphrase(known ? "secret" : "unknown"));
        ASSERT_TRUE(Reader()->FollowCommits());
        EXPECT_TRUE(Reader()->IsProtected());
        TUrl url;
        const int32_t top = Reader()->GetChild(0, 1);
        if (known) {
            ASSERT_TRUE(Reader()->ReadUrl(top, url));
            EXPECT_EQ(url.Description, "top desc");
        } else {
            EXPECT_FALSE(Reader()->ReadUrl(top, url));
        }
    }
}

TEST_F(FollowCommitsTest, AReadOnlyCatalogIsMarkedAndBecomesWritableOnItsOwnOnceTheWriterHasGone)
{
    WritableOnceTheWriterHasGone(TWayBack::OnItsOwn);
}

TEST_F(FollowCommitsTest, AReadOnlyCatalogSelectedAgainIsWritableOnceTheWriterHasGone)
{
    WritableOnceTheWriterHasGone(TWayBack::SelectedAgain);
}

TEST_F(FollowCommitsTest, AReadOnlyCatalogEditedIsWritableOnceTheWriterHasGone)
{
    WritableOnceTheWriterHasGone(TWayBack::Edited);
}

TEST_F(FollowCommitsTest, AReadOnlyCatalogGivenANewBookmarkIsWritableOnceTheWriterHasGone)
{
    WritableOnceTheWriterHasGone(TWayBack::NewBookmark);
}
