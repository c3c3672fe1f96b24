// The tree's popup menu: its state per selection, rename, delete of entries
// and whole catalogs, marks, sorting, collapse and expand all, and the keys.
#include "TreeFixture.h"

#include "TestSupport.h"
#include "integration/Browsers.h"
#include "platform/SafeWrite.h"

#include <QAction>
#include <QEventLoop>
#include <QLineEdit>
#include <QMessageBox>
#include <QListWidget>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include "PreferencesFrm.h"

namespace {

// Every test here starts from TreeTest's setup: Alpha and Beta written anew, both open in the
// tree, and the tree focused.
class TreeCommandsTest : public TreeTest
{
protected:
    // A catalog counts as present while any one of its three files is left, so
    // EXPECT_FALSE(FilesExist(...)) requires all of them gone. For example, FilesExist("Beta")
    // checks PrivateFolder+"Beta.vmc", ".vmx" and ".vmk", and the shared folder is checked instead
    // only when shared is true.
    bool FilesExist(const QString &name, bool shared = false)
    {
        const QString folder = shared ? Prefs.SharedFolder : Prefs.PrivateFolder;
        return QFile::exists(folder + name + QStringLiteral(".vmc")) ||
               QFile::exists(folder + name + QStringLiteral(".vmx")) ||
               QFile::exists(folder + name + QStringLiteral(".vmk"));
    }

    // Types a caption into the in-place editor and accepts it.
    void Rename(TBookmarkNode *node, const QString &text)
    {
        Select({node});
        // The command is called directly rather than through a key, so only the rename path is
        // exercised and not the key bindings.
        frmMainNew->mnuRenameClick();
        QLineEdit *editor = CaptionEditor();
        ASSERT_NE(editor, nullptr);
        editor->setText(text);
        QTest::keyClick(editor, Qt::Key_Return);
        // The new name is taken once the editor has closed.
        EXPECT_TRUE(TestSupport::WaitFor([] { return !frmMainNew->Tree1->IsEditing(); }));
        // The closed editor may only have been scheduled for deletion; flushing DeferredDelete
        // destroys it, so a later CaptionEditor() lookup cannot find the old one.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

} // namespace

TEST_F(TreeCommandsTest, MenuStateFollowsTheFirstSelectedNode)
{
    TfrmMainNew &w = *frmMainNew;
    w.ExpandNode(Alpha());
    TBookmarkNode *news = Node(Alpha(), "News");
    TBookmarkNode *folder = Node(Alpha(), "Folder");
    news->Data.Marked = true;
    // One row per selection. Nodes is the selection, and the four flags are the expected states
    // after the popup is prepared.
    struct
    {
        QList<TBookmarkNode *> Nodes;
        bool OpenNew, Marked, Cut, Delete;
    } cases[] = {
        {{news}, true, true, true, true},
        {{folder, news}, false, false, true, true},
        // The first in tree order counts, not the first clicked.
        {{news, folder}, false, false, true, true},
        {{Beta(), news}, true, true, false, true},
    };
    // The row {Beta(), news} shows the tree-order rule: News lies under Alpha, before the Beta
    // root, so News decides OpenNew and Marked. Cut is still off with a catalog root anywhere in
    // the selection.
    for (const auto &c : cases) {
        Select(c.Nodes);
        w.TreePopupmenuPopup();
        EXPECT_EQ(w.mnuOpenNew->isEnabled(), c.OpenNew);
        EXPECT_EQ(w.mnuMark->isChecked(), c.Marked);
        EXPECT_EQ(w.mnuCut->isEnabled(), c.Cut);
        EXPECT_EQ(w.mnuDelete->isEnabled(), c.Delete);
        // "Open With ..." lists every browser definition but the default.
        EXPECT_EQ(w.mnuOpenWith->actions().size(), BrowserList().Count() - 1);
    }
    // Nothing selected: the per-node items keep their state (News's, from
    // the last case), the rest goes off.
    Select({});
    w.TreePopupmenuPopup();
    EXPECT_TRUE(w.mnuOpenNew->isEnabled());
    EXPECT_TRUE(w.mnuMark->isChecked());
    EXPECT_FALSE(w.mnuDelete->isEnabled());
    EXPECT_FALSE(w.mnuProperties->isEnabled());
}

TEST_F(TreeCommandsTest, DeleteTakesEntriesAtOnceAndACatalogOnlyAfterYes)
{
    TfrmMainNew &w = *frmMainNew;
    w.ExpandNode(Beta());
    // An entry inside a selected folder goes with the folder, once.
    TBookmarkNode *folder = Node(Alpha(), "Folder");
    Select({Node(folder, "Inner"), folder, Node(Alpha(), "News"), Beta()});
    // PushAnswer queues the reply for the next message box. Here "No" answers the prompt for Beta
    // only; the entries are deleted without asking.
    MessageBoxTestHook::PushAnswer(MessageBoxTestHook::No);
    w.mnuDeleteClick();
    // Only Trips remains. Ids holding a single id shows that Folder's descendants (Inner, Sub and
    // Deep) were removed from the catalog, not left as unreachable records.
    EXPECT_EQ(Dump(Cat(0)), QStringLiteral("Trips"));
    EXPECT_EQ(Ids(Cat(0)).size(), 1);
    EXPECT_EQ(MessageBoxTestHook::ShownTexts(),
              QStringList{QStringLiteral("Are you sure you want to delete the entire catalog Beta ?")});
    EXPECT_TRUE(FilesExist(QStringLiteral("Beta")));
    EXPECT_EQ(Captions(Alpha()), QStringList{QStringLiteral("Trips")});

    Select({Beta()});
    // "Yes" deletes Beta's files and closes it. The tree keeps one root, the catalog list drops
    // the entry, and the catalog field falls back to Alpha.
    MessageBoxTestHook::PushAnswer(MessageBoxTestHook::Yes);
    w.mnuDeleteClick();
    EXPECT_FALSE(FilesExist(QStringLiteral("Beta")));
    EXPECT_EQ(OpenNames(), QStringList{QStringLiteral("Alpha")});
    EXPECT_EQ(Model().RootCount(), 1);
    EXPECT_EQ(CatalogItem(QStringLiteral("Beta")), nullptr);
    EXPECT_EQ(w.edtCatalog->text(), QStringLiteral("Alpha"));
}

TEST_F(TreeCommandsTest, DeletingASharedCatalogRemovesItsFilesFromTheSharedFolder)
{
    TfrmMainNew &w = *frmMainNew;
    // With UseShared set, Common is written to and opened from the shared folder, giving a third
    // root next to Alpha and Beta.
    Prefs.UseShared = true;
    MakeCatalog(QStringLiteral("Common"), true);
    w.FillCatalogList();
    w.OpenCatalog(QStringLiteral("Common"), QByteArray());
    w.RefreshTree(false);
    ASSERT_TRUE(FilesExist(QStringLiteral("Common"), true));
    Select({Child(nullptr, QStringLiteral("Common")), Beta()});
    // Two answers are queued, one for each catalog in the selection. Each prompt gets "Yes", so
    // both catalogs go and Alpha is untouched.
    MessageBoxTestHook::PushAnswer(MessageBoxTestHook::Yes);
    MessageBoxTestHook::PushAnswer(MessageBoxTestHook::Yes);
    w.mnuDeleteClick();
    EXPECT_FALSE(FilesExist(QStringLiteral("Common"), true));
    EXPECT_FALSE(FilesExist(QStringLiteral("Beta")));
    EXPECT_TRUE(FilesExist(QStringLiteral("Alpha")));
    EXPECT_EQ(OpenNames(), QStringList{QStringLiteral("Alpha")});
}

TEST_F(TreeCommandsTest, RenameStoresTheTypedNameAndACatalogRootRenamesItsFiles)
{
    TfrmMainNew &w = *frmMainNew;
    // With HideFileExt set, "notes.txt" is shown as "notes". After the rename, Dump shows "memo":
    // the stored name is exactly what was typed, and no extension is added back.
    Prefs.HideFileExt = true;
    w.ExpandNode(Alpha());
    Cat(0)->AddUrl("notes.txt", "/home/notes.txt", "", "", 0);
    w.TreeModel->ReloadChildren(Alpha());
    TBookmarkNode *notes = Node(Alpha(), "notes");
    ASSERT_NE(notes, nullptr);
    Rename(notes, QStringLiteral("memo"));
    EXPECT_EQ(Dump(Cat(0)), QStringLiteral("Folder(Inner,Sub(Deep)),News,Trips,memo"));

    // A root: refused for a taken or bad name, nothing renamed.
    for (const QString &bad : {QStringLiteral("beta"), QStringLiteral("a/b"), QStringLiteral("  ")}) {
        MessageBoxTestHook::Reset();
        MessageBoxTestHook::SetEnabled(true);
        Rename(Alpha(), bad);
        EXPECT_EQ(MessageBoxTestHook::ShownTexts().size(), 1) << qPrintable(bad);
        EXPECT_TRUE(FilesExist(QStringLiteral("Alpha")));
        EXPECT_EQ(OpenNames(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta")}));
    }

    // Only catalog open: the catalog field follows.
    w.CloseCatalog(QStringLiteral("Beta"));
    w.RefreshTree(false);
    Rename(Alpha(), QStringLiteral("Gamma"));
    EXPECT_FALSE(FilesExist(QStringLiteral("Alpha")));
    EXPECT_TRUE(QFile::exists(Prefs.PrivateFolder + QStringLiteral("Gamma.vmc")));
    EXPECT_EQ(OpenNames(), QStringList{QStringLiteral("Gamma")});
    EXPECT_EQ(w.edtCatalog->text(), QStringLiteral("Gamma"));
    EXPECT_NE(CatalogItem(QStringLiteral("Gamma")), nullptr);
    TGroup root;
    // Record 0 is the catalog's root group. Its Name reading "Gamma" shows the rename is written
    // inside the catalog as well as onto the file names, and Dump shows the contents carried over
    // intact.
    ASSERT_TRUE(Cat(0)->ReadGroup(0, root));
    EXPECT_EQ(root.Name, "Gamma");
    EXPECT_EQ(Dump(Cat(0)), QStringLiteral("Folder(Inner,Sub(Deep)),News,Trips,memo"));
}

TEST_F(TreeCommandsTest, ARefusedCatalogRenameShowsItsMessageAndLeavesNoEditorBehind)
{
    TfrmMainNew &w = *frmMainNew;
    // editorWarnings collects Qt messages while it lives. The final check requires that the
    // refused renames produced none of those it gathers.
    const TQtMessages editorWarnings(QStringLiteral("editor"));
    for (const QString &bad : {QStringLiteral("Beta"), QStringLiteral("a/b")}) {
        MessageBoxTestHook::Reset();
        MessageBoxTestHook::SetEnabled(true);
        // The user takes a moment to read the message: the window's events
        // run meanwhile, as they do while a person looks at the box.
        MessageBoxTestHook::SetInspector([](QMessageBox *) {
            QEventLoop reading;
            QTimer::singleShot(400, &reading, &QEventLoop::quit);
            reading.exec();
        });
        ASSERT_TRUE(RenameWithKeys(Alpha(), bad)) << qPrintable(bad);
        // The box may appear only after queued events run, so the test waits up to 3000 ms for it.
        EXPECT_TRUE(TestSupport::WaitFor([&] { return MessageBoxTestHook::ShownTexts().size() == 1; }, 3000))
            << qPrintable(bad);
        // A short wait after the first box would catch a second one raised by the same refusal,
        // for example when the editor closes and commits again.
        QTest::qWait(50);
        EXPECT_EQ(MessageBoxTestHook::ShownTexts().size(), 1) << qPrintable(bad);
        EXPECT_FALSE(w.Tree1->IsEditing()) << qPrintable(bad);
        EXPECT_EQ(CaptionEditor(), nullptr) << qPrintable(bad);
        EXPECT_EQ(TBookmarkTreeModel::Caption(Alpha()->Data), QStringLiteral("Alpha"));
        EXPECT_EQ(OpenNames(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta")}));
        EXPECT_TRUE(FilesExist(QStringLiteral("Alpha")));
    }
    // Clearing the inspector keeps later message boxes from pausing for 400 ms.
    MessageBoxTestHook::SetInspector(nullptr);
    EXPECT_TRUE(editorWarnings.Messages().isEmpty()) << editorWarnings.Messages().join('\n').toStdString();

    // The window goes on working: a good name is taken.
    ASSERT_TRUE(RenameWithKeys(Alpha(), QStringLiteral("Gamma")));
    EXPECT_TRUE(TestSupport::WaitFor([&] { return OpenNames().contains(QStringLiteral("Gamma")); }, 3000));
    EXPECT_TRUE(FilesExist(QStringLiteral("Gamma")));
}

TEST_F(TreeCommandsTest, AfterCtrlClickUpwardsTheFirstNodeInTheTreeIsRenamedAndShapesTheMenu)
{
    TfrmMainNew &w = *frmMainNew;
    w.ExpandNode(Alpha());
    TBookmarkNode *folder = Node(Alpha(), "Folder");
    TBookmarkNode *trips = Node(Alpha(), "Trips");
    trips->Data.Marked = true;
    w.Tree1->setFocus();
    // Trips is clicked first and Folder is then Ctrl-clicked above it. Folder is second in click
    // order but first in tree order, and tree order is what the menu and rename use.
    ClickNode(trips);
    ClickNode(folder, Qt::ControlModifier);
    ASSERT_EQ(w.SelectedNodes().size(), 2);

    // The folder is first: not a web address, not marked.
    w.TreePopupmenuPopup();
    EXPECT_FALSE(w.mnuOpenNew->isEnabled());
    EXPECT_FALSE(w.mnuMark->isChecked());
    Key(Qt::Key_R, Qt::ControlModifier);
    ASSERT_NE(CaptionEditor(), nullptr);
    EXPECT_EQ(CaptionEditor()->text(), QStringLiteral("Folder"));
    EXPECT_EQ(w.Tree1->currentIndex(), Model().IndexOf(folder));
    // Ctrl held for the key leaves the selection as it was.
    EXPECT_EQ(w.SelectedNodes().size(), 2);
    // Escape cancels the edit, so Folder keeps its caption for the next test.
    Key(Qt::Key_Escape);
}

// A delete the catalog refuses (read-only, a full disk, any one of its
// writes failing) leaves the entry in the tree: the tree always shows what
// the catalog holds.
TEST_F(TreeCommandsTest, ARefusedDeleteLeavesTheEntryInTheTree)
{
    TfrmMainNew &w = *frmMainNew;
    // The top level of Alpha, in the tree and in the catalog, sorted.
    const auto shown = [&] {
        QStringList names = Captions(Alpha());
        names.sort();
        return names;
    };
    const auto stored = [&] {
        QStringList names;
        for (int32_t i = 0; i < Cat(0)->ChildCount(0); ++i) {
            TBaseRec rec;
            // An unreadable record becomes "?", which makes shown() and stored() differ and fails
            // the comparison.
            names << (Cat(0)->ReadBaseRec(Cat(0)->GetChild(0, i), rec) ? TextCodec::FromStored(rec.Name)
                                                                       : QStringLiteral("?"));
        }
        names.sort();
        return names;
    };
    const auto deleteNews = [&] {
        MessageBoxTestHook::Reset();
        MessageBoxTestHook::SetEnabled(true);
        w.ExpandNode(Alpha());
        Select({Node(Alpha(), "News")});
        w.mnuDeleteClick();
    };
    const auto addNewsAgain = [&] {
        Cat(0)->AddUrl("News", "http://news/", "", "", 0);
        Model().ReloadChildren(Alpha());
    };

    // Each write of the delete fails in turn (a failure after the catalog
    // has committed the delete, while it frees the blocks, still deletes,
    // and says nothing: the blocks are given back when it is next opened).
    for (int fault = 1;; ++fault) {
        // This bounds the loop if the delete never runs out of writes to fail.
        ASSERT_LT(fault, 60);
        // Plan n makes the n-th write fail. When WriteFaultCount() stays below n, the delete
        // needed fewer than n writes and finished cleanly, so News must be gone and the loop ends.
        SetWriteFaultPlan(fault);
        deleteNews();
        const bool struck = WriteFaultCount() >= fault;
        // The plan is lifted at once so addNewsAgain and the checks write normally.
        SetWriteFaultPlan(0);
        EXPECT_EQ(shown(), stored()) << "write " << fault;
        if (!struck) {
            EXPECT_FALSE(stored().contains(QStringLiteral("News")));
            break;
        }
        // If News survived, the user must have been told. If it was deleted anyway, the failure
        // came after the commit, and News is added back for the next round.
        if (stored().contains(QStringLiteral("News")))
            EXPECT_FALSE(MessageBoxTestHook::ShownTexts().isEmpty()) << "write " << fault;
        else
            addNewsAgain();
    }

    // A full disk.
    addNewsAgain();
    {
        // The limit applies only inside the braces. The delete runs under it and must fail, keep
        // News and show a message.
        TFileSizeLimit limit(1);
        deleteNews();
    }
    EXPECT_EQ(shown(), stored());
    EXPECT_TRUE(shown().contains(QStringLiteral("News")));
    EXPECT_FALSE(MessageBoxTestHook::ShownTexts().isEmpty());

    // A catalog open read-only.
    ReopenReadOnly(QStringLiteral("Alpha"));
    deleteNews();
    EXPECT_EQ(shown(), stored());
    EXPECT_TRUE(shown().contains(QStringLiteral("News")));
    EXPECT_FALSE(MessageBoxTestHook::ShownTexts().isEmpty());
}

TEST_F(TreeCommandsTest, MarkTogglesFromTheFirstNodeAndRemoveMarksClearsAll)
{
    TfrmMainNew &w = *frmMainNew;
    w.ExpandNode(Alpha());
    TBookmarkNode *folder = Node(Alpha(), "Folder");
    TBookmarkNode *news = Node(Alpha(), "News");
    TBookmarkNode *trips = Node(Alpha(), "Trips");
    Select({folder, news, trips});
    // Folder, the first selected node, is unmarked, so Mark sets all three. On the second run
    // Folder is marked, so Mark clears all three.
    w.TreePopupmenuPopup();
    w.mnuMark->trigger();
    EXPECT_TRUE(folder->Data.Marked && news->Data.Marked && trips->Data.Marked);
    w.TreePopupmenuPopup();
    w.mnuMark->trigger();
    EXPECT_FALSE(folder->Data.Marked || news->Data.Marked || trips->Data.Marked);

    news->Data.Marked = true;
    Beta()->Data.Marked = true;
    Select({trips});
    // Only the unmarked Trips is selected, yet the marks on News and on the Beta root are cleared
    // too. The loop walks every node of both catalogs through FirstNode/NextNode.
    w.mnuRemMarks->trigger();
    for (TBookmarkNode *n = Model().FirstNode(); n; n = Model().NextNode(n))
        EXPECT_FALSE(n->Data.Marked);
}

TEST_F(TreeCommandsTest, SortCollapseAndExpandAll)
{
    TfrmMainNew &w = *frmMainNew;
    w.ExpandNode(Alpha());
    Cat(0)->AddUrl("alpha entry", "x", "", "", 0);
    Cat(0)->AddGroup("Zeta", 0);
    // AutoSort is off during the reload, so the new entries stay in stored order with Zeta last.
    // The assertion checks this before sorting.
    Model().AutoSort = false;
    Model().ReloadChildren(Alpha());
    Model().AutoSort = true;
    ASSERT_EQ(Captions(Alpha()).last(), QStringLiteral("Zeta"));
    w.mnuSort->trigger();
    // After sorting, folders come first (Folder, Zeta), then entries in case-insensitive order:
    // "alpha entry" before News and Trips.
    EXPECT_EQ(Captions(Alpha()), (QStringList{QStringLiteral("Folder"), QStringLiteral("Zeta"),
                                              QStringLiteral("alpha entry"), QStringLiteral("News"),
                                              QStringLiteral("Trips")}));

    w.mnuExpand->trigger();
    TBookmarkNode *sub = Node(Node(Alpha(), "Folder"), "Sub");
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(w.IsNodeExpanded(sub));
    EXPECT_TRUE(w.IsNodeExpanded(Beta()));
    w.mnuCollapse->trigger();
    EXPECT_FALSE(w.IsNodeExpanded(Alpha()));
    EXPECT_FALSE(w.IsNodeExpanded(Beta()));
    // Collapse all also unloads Alpha's children, not only its expanded state.
    EXPECT_FALSE(Alpha()->ChildrenLoaded);
}

TEST_F(TreeCommandsTest, TreeKeysRunTheCommands)
{
    TfrmMainNew &w = *frmMainNew;
    w.ExpandNode(Alpha());
    w.Tree1->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.Tree1->hasFocus(); }));
    TBookmarkNode *news = Node(Alpha(), "News");
    Select({news});
    QTest::keyClick(w.Tree1, Qt::Key_M, Qt::ControlModifier);
    EXPECT_TRUE(news->Data.Marked);
    QTest::keyClick(w.Tree1, Qt::Key_U, Qt::ControlModifier);
    EXPECT_FALSE(news->Data.Marked);

    // Ctrl+C copies News, and Ctrl+V pastes it into Folder. The copy is appended inside Folder
    // while the original News stays at the top level.
    QTest::keyClick(w.Tree1, Qt::Key_C, Qt::ControlModifier);
    Select({Node(Alpha(), "Folder")});
    QTest::keyClick(w.Tree1, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Dump(Cat(0)), QStringLiteral("Folder(Inner,Sub(Deep),News),News,Trips"));

    // Del while renaming edits the caption; otherwise it deletes.
    Select({Node(Alpha(), "Trips")});
    QTest::keyClick(w.Tree1, Qt::Key_R, Qt::AltModifier);
    ASSERT_TRUE(w.Tree1->IsEditing());
    QLineEdit *editor = CaptionEditor();
    ASSERT_NE(editor, nullptr);
    // The cursor at 0 makes Del remove the "T", so "Trips" becomes "rips". The key edits the text
    // and does not delete the entry.
    editor->setCursorPosition(0);
    QTest::keyClick(editor, Qt::Key_Delete);
    EXPECT_EQ(editor->text(), QStringLiteral("rips"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(TestSupport::WaitFor([&] { return !w.Tree1->IsEditing(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(Dump(Cat(0)), QStringLiteral("Folder(Inner,Sub(Deep),News),News,rips"));
    Select({Node(Alpha(), "rips")});
    // Outside the editor, Del deletes the entry without asking, since it is not a catalog.
    QTest::keyClick(w.Tree1, Qt::Key_Delete);
    EXPECT_EQ(Dump(Cat(0)), QStringLiteral("Folder(Inner,Sub(Deep),News),News"));

}

TEST_F(TreeCommandsTest, PreferencesButtonStoresTheWindowPlaceAndOpensTheDialog)
{
    TfrmMainNew &w = *frmMainNew;
    w.move(123, 77);
    w.resize(333, 444);
    bool shown = false;
    // The zero-delay timer fires inside the dialog's modal loop, after click() has shown it. It
    // records whether the dialog is visible and rejects it so click() returns.
    QTimer::singleShot(0, [&] {
        shown = frmPreferences && frmPreferences->isVisible();
        if (frmPreferences)
            frmPreferences->reject();
    });
    w.btnPreferences->click();
    EXPECT_TRUE(shown);
    // The client area's place, as the start-up restores it.
    EXPECT_EQ(Prefs.WindowLeft, w.geometry().x());
    EXPECT_EQ(Prefs.WindowTop, w.geometry().y());
    EXPECT_EQ(Prefs.WindowWidth, 333);
    EXPECT_EQ(Prefs.WindowHeight, 444);
}
