// Cut, copy and paste and drag and drop of tree nodes within a catalog and
// between two, foreign data dropped or pasted, and the failures that must
// not lose anything.
#include "TreeFixture.h"

#include "TestSupport.h"
#include "platform/SafeWrite.h"

#include <QAction>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QUrl>

namespace {

class ClipboardTest : public TreeTest
{
protected:
    // Clicks Trips, then News and Folder with Ctrl (bottom up), takes them
    // with the key (Ctrl+C, Ctrl+X; none: a drag) to Beta's Target, and
    // checks that they arrive in tree order.
    void TakeClickedUpwardsToTarget(Qt::Key key)
    {
        TfrmMainNew &w = *frmMainNew;
        w.ExpandNode(Alpha());
        const Qt::KeyboardModifiers modifiers[] = {Qt::NoModifier, Qt::ControlModifier, Qt::ControlModifier};
        const char *captions[] = {"Trips", "News", "Folder"};
        for (int i = 0; i < 3; ++i) {
            const QRect rect = w.Tree1->visualRect(Model().IndexOf(Node(Alpha(), captions[i])));
            QTest::mouseClick(w.Tree1->viewport(), Qt::LeftButton, modifiers[i], rect.center());
        }
        ASSERT_EQ(w.SelectedNodes().size(), 3);
        ASSERT_EQ(w.SelectedNodes().front(), Node(Alpha(), "Trips")) << "not in click order: the test shows nothing";
        if (key != Qt::Key_unknown) {
            QTest::keyClick(w.Tree1, key, Qt::ControlModifier);
            Select({Node(Beta(), "Target")});
            QTest::keyClick(w.Tree1, Qt::Key_V, Qt::ControlModifier);
        } else {
            ASSERT_TRUE(DropOn(Node(Beta(), "Target"), Dragged(w.SelectedNodes()), Qt::MoveAction));
        }
        EXPECT_EQ(Dump(Cat(1)), QStringLiteral("Target(Folder(Inner,Sub(Deep)),News,Trips),Other"));
    }
};

QByteArray Utf16(const QString &text)
{
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

} // namespace

TEST_F(ClipboardTest, CopyPasteMakesNewRecordsCutPasteMovesThem)
{
    TfrmMainNew &w = *frmMainNew;
    w.ExpandNode(Alpha());
    TBookmarkNode *folder = Node(Alpha(), "Folder");
    const QList<int32_t> before = Ids(Cat(0));

    Select({Node(Alpha(), "News")});
    w.CopyNodes();
    Select({folder});
    w.PasteNodes();
    EXPECT_EQ(Dump(Cat(0)), QStringLiteral("Folder(Inner,Sub(Deep),News),News,Trips"));
    EXPECT_EQ(Ids(Cat(0)).size(), before.size() + 1);

    Select({Node(Alpha(), "Trips")});
    w.CutNodes();
    // Cut alone changes nothing.
    EXPECT_EQ(Dump(Cat(0)), QStringLiteral("Folder(Inner,Sub(Deep),News),News,Trips"));
    Select({Node(Alpha(), "Folder")});
    w.PasteNodes();
    EXPECT_EQ(Dump(Cat(0)), QStringLiteral("Folder(Inner,Sub(Deep),News,Trips),News"));
    EXPECT_EQ(Ids(Cat(0)).size(), before.size() + 1); // moved, not copied
    // The tree shows what the catalog holds.
    EXPECT_EQ(Captions(Alpha()), (QStringList{QStringLiteral("Folder"), QStringLiteral("News")}));
    EXPECT_EQ(Captions(Node(Alpha(), "Folder")).size(), 4);
}

TEST_F(ClipboardTest, PasteOntoAnEntryGoesIntoItsFolderAndPasteNeedsTheTreeFocused)
{
    TfrmMainNew &w = *frmMainNew;
    w.ExpandNode(Beta());
    Select({Node(Alpha(), "News")});
    w.CopyNodes();
    Select({Node(Beta(), "Other")});
    w.edtCatalog->setFocus();
    w.PasteNodes();
    EXPECT_EQ(Dump(Cat(1)), QStringLiteral("Target(),Other"));
    w.Tree1->setFocus();
    w.PasteNodes();
    EXPECT_EQ(Dump(Cat(1)), QStringLiteral("Target(),Other,News"));
}

TEST_F(ClipboardTest, DraggingAFolderToAnotherCatalogMovesItsWholeSubtree)
{
    TfrmMainNew &w = *frmMainNew;
    w.ExpandNode(Beta());
    TBookmarkNode *folder = Node(Alpha(), "Folder");
    Select({folder});
    ASSERT_TRUE(DropOn(Node(Beta(), "Target"), Dragged({folder}), Qt::MoveAction));
    EXPECT_EQ(Dump(Cat(0)), QStringLiteral("News,Trips"));
    EXPECT_EQ(Dump(Cat(1)), QStringLiteral("Target(Folder(Inner,Sub(Deep))),Other"));
    // Keywords went along into the other catalog's dictionary.
    const int32_t copied = Cat(1)->GetChild(Cat(1)->GetChild(Cat(1)->GetChild(0, 0), 0), 0);
    TUrl inner;
    ASSERT_TRUE(Cat(1)->ReadUrl(copied, inner));
    QByteArray keywords;
    Cat(1)->GetKeywordText(inner.KeywordIds, keywords);
    EXPECT_EQ(keywords, "red, blue");
    EXPECT_EQ(Captions(Alpha()), (QStringList{QStringLiteral("News"), QStringLiteral("Trips")}));
    EXPECT_EQ(Captions(Node(Beta(), "Target")), QStringList{QStringLiteral("Folder")});
}

TEST_F(ClipboardTest, CopyDragKeepsTheSourceAndMakesNewRecords)
{
    TfrmMainNew &w = *frmMainNew;
    TBookmarkNode *news = Node(Alpha(), "News");
    const int32_t newsId = news->Data.Id;
    Select({news});
    ASSERT_TRUE(DropOn(Node(Alpha(), "Folder"), Dragged({news}), Qt::CopyAction));
    EXPECT_EQ(Dump(Cat(0)), QStringLiteral("Folder(Inner,Sub(Deep),News),News,Trips"));
    TGroup folder;
    ASSERT_TRUE(Cat(0)->ReadGroup(Cat(0)->GetChild(0, 0), folder));
    EXPECT_NE(folder.Children.Get(2), newsId);
    (void)w;
}

TEST_F(ClipboardTest, DropRulesOverTheTree)
{
    TfrmMainNew &w = *frmMainNew;
    TBookmarkNode *folder = Node(Alpha(), "Folder");
    TBookmarkNode *news = Node(Alpha(), "News");
    bool accept = true;

    Select({news});
    EXPECT_EQ(w.Tree1DragOver(true, Qt::NoModifier, Qt::CopyAction | Qt::MoveAction, folder, accept),
              Qt::MoveAction);
    EXPECT_TRUE(accept);
    EXPECT_EQ(w.Tree1DragOver(true, Qt::ControlModifier, Qt::CopyAction | Qt::MoveAction, folder, accept),
              Qt::CopyAction);
    w.Tree1DragOver(true, Qt::NoModifier, Qt::MoveAction, news, accept);
    EXPECT_FALSE(accept) << "an entry takes no drop";
    w.Tree1DragOver(true, Qt::NoModifier, Qt::MoveAction, nullptr, accept);
    EXPECT_FALSE(accept) << "empty space takes no drop";

    // A catalog root is dragged only as a copy.
    Select({Beta()});
    EXPECT_EQ(w.Tree1DragOver(true, Qt::NoModifier, Qt::MoveAction, folder, accept), Qt::IgnoreAction);
    EXPECT_FALSE(accept);
    EXPECT_EQ(w.Tree1DragOver(true, Qt::ControlModifier, Qt::CopyAction, folder, accept), Qt::CopyAction);
    EXPECT_TRUE(accept);

    // Foreign sources: copy, else move, else link.
    EXPECT_EQ(w.Tree1DragOver(false, Qt::NoModifier, Qt::CopyAction | Qt::MoveAction, folder, accept),
              Qt::CopyAction);
    EXPECT_EQ(w.Tree1DragOver(false, Qt::NoModifier, Qt::MoveAction, folder, accept), Qt::MoveAction);
    EXPECT_EQ(w.Tree1DragOver(false, Qt::NoModifier, Qt::LinkAction, folder, accept), Qt::LinkAction);

    // A folder never goes into itself or below itself.
    Select({folder});
    w.ExpandNode(folder);
    w.Tree1DragOver(true, Qt::NoModifier, Qt::MoveAction, Node(folder, "Sub"), accept);
    EXPECT_FALSE(accept);
    const QString before = Dump(Cat(0));
    DropOn(Node(folder, "Sub"), Dragged({folder}), Qt::MoveAction);
    EXPECT_EQ(Dump(Cat(0)), before);

    // Two catalogs open and no target: refused.
    QMimeData text;
    text.setText(QStringLiteral("http://x/"));
    EXPECT_EQ(w.Tree1DragDrop(&text, false, Qt::NoModifier, Qt::CopyAction, nullptr), Qt::IgnoreAction);
    EXPECT_EQ(Dump(Cat(0)), before);
}

TEST_F(ClipboardTest, CopyingACatalogRootCopiesItsRootFolderAsAFolder)
{
    TfrmMainNew &w = *frmMainNew;
    Select({Beta()});
    ASSERT_TRUE(DropOn(Node(Alpha(), "Folder"), Dragged({Beta()}), Qt::CopyAction));
    EXPECT_EQ(Dump(Cat(0)), QStringLiteral("Folder(Inner,Sub(Deep),Beta(Target(),Other)),News,Trips"));
    EXPECT_EQ(Dump(Cat(1)), QStringLiteral("Target(),Other"));
    // Cut is not offered for a catalog root.
    Select({Beta()});
    w.UpdateCommands();
    EXPECT_FALSE(w.mnuCut->isEnabled());
}

TEST_F(ClipboardTest, MoveIntoAReadOnlyOrFullTargetKeepsTheSourceWhole)
{
    TfrmMainNew &w = *frmMainNew;
    // Beta opened read-only (as when another process holds it).
    ReopenReadOnly(QStringLiteral("Beta"));
    const QString alpha = Dump(Cat(0));
    TBookmarkNode *folder = Node(Alpha(), "Folder");
    Select({folder});
    DropOn(Node(Beta(), "Target"), Dragged({folder}), Qt::MoveAction);
    EXPECT_EQ(Dump(Cat(0)), alpha);
    EXPECT_EQ(Dump(Cat(1)), QStringLiteral("Target(),Other"));
    EXPECT_FALSE(MessageBoxTestHook::ShownTexts().isEmpty());

    // A full disk: the copy fails half-way.
    w.CloseCatalog(QStringLiteral("Beta"));
    w.OpenCatalog(QStringLiteral("Beta"), QByteArray());
    w.RefreshTree(false);
    MessageBoxTestHook::Reset();
    MessageBoxTestHook::SetEnabled(true);
    folder = Node(Alpha(), "Folder");
    Select({folder});
    const qint64 size = QFileInfo(Cat(1)->FileName).size();
    {
        TFileSizeLimit limit(size + 40);
        DropOn(Node(Beta(), "Target"), Dragged({folder}), Qt::MoveAction);
    }
    EXPECT_EQ(Dump(Cat(0)), alpha);
    EXPECT_EQ(Dump(Cat(1)), QStringLiteral("Target(),Other"));
    EXPECT_FALSE(MessageBoxTestHook::ShownTexts().isEmpty());
}

TEST_F(ClipboardTest, PlainToProtectedCopyIsReadableWithThePassphrase)
{
    TfrmMainNew &w = *frmMainNew;
    ASSERT_TRUE(Cat(1)->SetPassphrase("secret"));
    TBookmarkNode *folder = Node(Alpha(), "Folder");
    Select({folder});
    ASSERT_TRUE(DropOn(Node(Beta(), "Target"), Dragged({folder}), Qt::MoveAction));
    w.CloseAllCatalogs();
    TCatalog reopened(QStringLiteral("Beta"), false, "secret");
    Prefs.MainPassphrase = "secret";
    ASSERT_TRUE(reopened.Open());
    EXPECT_TRUE(reopened.IsProtected());
    EXPECT_EQ(Dump(&reopened), QStringLiteral("Target(Folder(Inner,Sub(Deep))),Other"));
    // No plain text of the copied record in the file.
    EXPECT_FALSE(TestSupport::ReadFile(reopened.FileName).contains("http://inner/"));
}

TEST_F(ClipboardTest, ForeignDropsBecomeEntries)
{
    TfrmMainNew &w = *frmMainNew;
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("Shortcut to Notes.lnk"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA_SAMPLES_DIR "/lnk/sample14.lnk"), link));
    const QString desktop = dir.filePath(QStringLiteral("editor.desktop"));
    TestSupport::WriteFile(desktop, "[Desktop Entry]\nType=Application\nName=Text Editor\nExec=editor\n");

    TBookmarkNode *target = Node(Beta(), "Target");
    auto *browser = new QMimeData;
    browser->setData(CF_URLW, Utf16(QStringLiteral("https://example.org/page\nExample")));
    ASSERT_TRUE(DropOn(target, browser, Qt::CopyAction));
    auto *files = new QMimeData;
    files->setUrls({QUrl::fromLocalFile(link), QUrl::fromLocalFile(desktop)});
    ASSERT_TRUE(DropOn(Node(Beta(), "Target"), files, Qt::CopyAction));
    auto *netscape = new QMimeData;
    netscape->setData(CF_URL, "http://netscape.example/\nOld Browser");
    ASSERT_TRUE(DropOn(Node(Beta(), "Target"), netscape, Qt::CopyAction));

    EXPECT_EQ(Dump(Cat(1)), QStringLiteral("Target(Example,Notes,Text Editor,Old Browser),Other"));
    const int32_t targetId = Cat(1)->GetChild(0, 0);
    TUrl notes;
    ASSERT_TRUE(Cat(1)->ReadUrl(Cat(1)->GetChild(targetId, 1), notes));
    // The shortcut's target with its parameters, a program of another
    // system: no address, as an import would keep none.
    EXPECT_EQ(notes.Url, QByteArray()) << notes.Url.constData();
    TUrl editor;
    ASSERT_TRUE(Cat(1)->ReadUrl(Cat(1)->GetChild(targetId, 2), editor));
    EXPECT_EQ(editor.Url, QFile::encodeName(desktop));
    (void)w;
}

// Commands that other programs offer, pasted as text or dropped as a web
// address or a .url file, become entries named by them with no address:
// opening them starts nothing.
TEST_F(ClipboardTest, PastedAndDroppedCommandsBecomeEntriesThatStartNothing)
{
    TfrmMainNew &w = *frmMainNew;
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("ran"));
    const QString command = QStringLiteral("/bin/sh -c \"echo ran > '") + marker + QStringLiteral("'\"");
    const QString evil = dir.filePath(QStringLiteral("Evil.url"));
    TestSupport::WriteFile(evil, "[InternetShortcut]\r\nURL=" + command.toUtf8() + "\r\n");

    w.Tree1->setFocus();
    Select({Node(Beta(), "Target")});
    QGuiApplication::clipboard()->setText(command);
    w.PasteNodes();
    auto *files = new QMimeData;
    files->setUrls({QUrl::fromLocalFile(evil)});
    ASSERT_TRUE(DropOn(Node(Beta(), "Target"), files, Qt::CopyAction));
    auto *address = new QMimeData;
    address->setData(CF_URLW, Utf16(command + QStringLiteral("\nWiki")));
    ASSERT_TRUE(DropOn(Node(Beta(), "Target"), address, Qt::CopyAction));
    auto *text = new QMimeData;
    text->setData(QStringLiteral("text/plain"), command.toUtf8());
    ASSERT_TRUE(DropOn(Node(Beta(), "Target"), text, Qt::CopyAction));

    EXPECT_EQ(Dump(Cat(1)), QStringLiteral("Target(%1,Evil,Wiki,%1),Other").arg(command));
    const int32_t targetId = Cat(1)->GetChild(0, 0);
    const QByteArray urls[] = {"", "no path", "", ""};
    for (int i = 0; i < 4; ++i) {
        TUrl url;
        ASSERT_TRUE(Cat(1)->ReadUrl(Cat(1)->GetChild(targetId, i), url));
        EXPECT_EQ(url.Url, urls[i]) << i;
    }
    w.RefreshTree(false);
    w.ExpandNode(Node(Beta(), "Target"));
    for (const char *name : {"Evil", "Wiki"}) {
        Select({Node(Node(Beta(), "Target"), name)});
        w.OpenBookMark(false, 0);
    }
    QTest::qWait(300);
    EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(ClipboardTest, PastedTextBecomesOneEntryAndTheOnlyCatalogTakesItWithNothingSelected)
{
    TfrmMainNew &w = *frmMainNew;
    w.CloseCatalog(QStringLiteral("Beta"));
    w.RefreshTree(false);
    w.Tree1->setFocus();
    Select({});
    QGuiApplication::clipboard()->setText(QStringLiteral("  http://pasted.example/  "));
    w.PasteNodes();
    EXPECT_EQ(Dump(Cat(0)), QStringLiteral("Folder(Inner,Sub(Deep)),News,Trips,  http://pasted.example/  "));
    TUrl pasted;
    ASSERT_TRUE(Cat(0)->ReadUrl(Cat(0)->GetChild(0, 3), pasted));
    EXPECT_EQ(pasted.Url, "http://pasted.example/");
    // The new node sits under the catalog's root node, not beside it.
    EXPECT_EQ(Model().RootCount(), 1);
    EXPECT_EQ(Captions(Alpha()).size(), 4);
}

TEST_F(ClipboardTest, AnotherProcessesTreeDataIsNeverUsedAsACatalog)
{
    TfrmMainNew &w = *frmMainNew;
    TNodeStream stream;
    stream.Nodes.append({Node(Alpha(), "News")->Data.Id, 5,
                         NodeStream::CatalogHandle(Cat(0)), "News", ".url", 0});
    auto *data = new QMimeData;
    data->setData(CF_VIRTUALTREE, NodeStream::WriteWithToken(stream, QByteArray(16, '\x5a')));
    data->setData(CF_URLW, Utf16(QStringLiteral("http://foreign.example/\nForeign")));
    QGuiApplication::clipboard()->setMimeData(data);
    Select({Node(Beta(), "Target")});
    w.PasteNodes();
    EXPECT_EQ(Dump(Cat(1)), QStringLiteral("Target(Foreign),Other"));
    EXPECT_EQ(Dump(Cat(0)), QStringLiteral("Folder(Inner,Sub(Deep)),News,Trips"));

    // A stream of this process that names a closed catalog, or a record
    // that left its folder since, writes nothing.
    Select({Node(Alpha(), "News")});
    w.CutNodes();
    Select({Node(Alpha(), "Trips")});
    w.mnuDeleteClick();
    Select({Node(Alpha(), "News")});
    w.mnuDeleteClick();
    Select({Node(Alpha(), "Folder")});
    w.PasteNodes();
    EXPECT_EQ(Dump(Cat(0)), QStringLiteral("Folder(Inner,Sub(Deep))"));
}

TEST_F(ClipboardTest, EntriesCopiedTogetherArriveInTreeOrder)
{
    TakeClickedUpwardsToTarget(Qt::Key_C);
    EXPECT_EQ(Dump(Cat(0)), QStringLiteral("Folder(Inner,Sub(Deep)),News,Trips"));
}

TEST_F(ClipboardTest, EntriesCutTogetherArriveInTreeOrder)
{
    TakeClickedUpwardsToTarget(Qt::Key_X);
    EXPECT_EQ(Dump(Cat(0)), QString());
}

TEST_F(ClipboardTest, EntriesDraggedTogetherArriveInTreeOrder)
{
    TakeClickedUpwardsToTarget(Qt::Key_unknown);
    EXPECT_EQ(Dump(Cat(0)), QString());
}

TEST_F(ClipboardTest, AnotherInstanceGetsEachEntrysAddressAndCaption)
{
    TfrmMainNew &w = *frmMainNew;
    w.ExpandNode(Alpha());
    Select({Node(Alpha(), "Trips"), Node(Alpha(), "News")});
    w.CopyNodes();

    // What another process gets: every format, with a stream it refuses.
    // (Without the entry tree: as an instance that cannot read it sees it.)
    const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    TNodeStream stream;
    ASSERT_TRUE(NodeStream::Read(copied->data(CF_VIRTUALTREE), stream));
    const QByteArray foreignStream = NodeStream::WriteWithToken(stream, QByteArray(16, '\x11'));
    QList<QPair<QString, QByteArray>> formats;
    for (const QString &format : copied->formats())
        formats.append({format, copied->data(format)});

    // Each address format alone (beside the captions) gives a bookmark per
    // entry with its own address and name, in tree order. A list of URIs
    // carries no names.
    const struct
    {
        QString Format;
        QString Names;
    } cases[] = {
        {CF_URLW, QStringLiteral("News,Trips")},
        {CF_URL, QStringLiteral("News,Trips")},
        {QStringLiteral("text/uri-list"), QStringLiteral("http://news/,http://trips/")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Format.toStdString());
        auto *elsewhere = new QMimeData;
        elsewhere->setData(CF_VIRTUALTREE, foreignStream);
        for (const auto &[format, bytes] : formats)
            if (format == c.Format || format.startsWith(QLatin1String("text/plain")))
                elsewhere->setData(format, bytes);
        QGuiApplication::clipboard()->setMimeData(elsewhere);
        Select({Node(Beta(), "Target")});
        w.PasteNodes();
        EXPECT_EQ(Dump(Cat(1)), QStringLiteral("Target(%1),Other").arg(c.Names));
        const int32_t target = Cat(1)->GetChild(0, 0);
        EXPECT_EQ(UrlsIn(Cat(1), target), (QList<QByteArray>{"http://news/", "http://trips/"}));
        // The target empty again for the next format.
        while (Cat(1)->ChildCount(target) > 0)
            ASSERT_TRUE(Cat(1)->DeleteChild(target, Cat(1)->GetChild(target, 0)));
        w.RefreshTree(false);
    }

    // A folder among them has no address to give: nothing of the selection
    // is pasted, and the user is told, rather than the folder left out.
    Select({Node(Alpha(), "Trips"), Node(Alpha(), "News"), Node(Alpha(), "Folder")});
    w.CopyNodes();
    ASSERT_TRUE(NodeStream::Read(QGuiApplication::clipboard()->mimeData()->data(CF_VIRTUALTREE), stream));
    auto *withFolder = new QMimeData;
    withFolder->setData(CF_VIRTUALTREE, NodeStream::WriteWithToken(stream, QByteArray(16, '\x11')));
    for (const auto &[format, bytes] : formats)
        if (format != CF_VIRTUALTREE && format != CF_ENTRYTREE)
            withFolder->setData(format, bytes);
    QGuiApplication::clipboard()->setMimeData(withFolder);
    MessageBoxTestHook::Reset();
    MessageBoxTestHook::SetEnabled(true);
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.Tree1->setFocus();
    Select({Node(Beta(), "Target")});
    w.PasteNodes();
    EXPECT_EQ(Dump(Cat(1)), QStringLiteral("Target(),Other"));
    EXPECT_EQ(MessageBoxTestHook::ShownTexts(),
              QStringList{QStringLiteral("The entries copied in another window cannot be pasted here.")});
}

// Paste lands in the folder of the first selected node in tree order, also
// when the selection was made with Ctrl+click upwards.
TEST_F(ClipboardTest, PasteAfterCtrlClickUpwardsLandsAtTheFirstNodeInTheTree)
{
    TfrmMainNew &w = *frmMainNew;
    w.ExpandNode(Alpha());
    w.ExpandNode(Beta());
    Select({Node(Alpha(), "Trips")});
    w.CopyNodes();
    w.Tree1->setFocus();
    ClickNode(Node(Beta(), "Target"));
    ClickNode(Node(Alpha(), "News"), Qt::ControlModifier);
    ASSERT_EQ(w.SelectedNodes().size(), 2);
    Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Dump(Cat(0)), QStringLiteral("Folder(Inner,Sub(Deep)),News,Trips,Trips"));
    EXPECT_EQ(Dump(Cat(1)), QStringLiteral("Target(),Other"));
}

// What a drop or a paste brings follows the folder's children, unsorted,
// until the level is sorted again; folders open below the target stay open.
TEST_F(ClipboardTest, DroppedAndPastedEntriesLandLastUntilTheLevelIsSorted)
{
    TfrmMainNew &w = *frmMainNew;
    w.ExpandNode(Alpha());
    w.ExpandNode(Beta());
    TBookmarkNode *folder = Node(Alpha(), "Folder");
    w.ExpandNode(folder);
    ASSERT_EQ(Captions(Alpha()), (QStringList{"Folder", "News", "Trips"}));

    // "Other" sorts before "Trips": dropped, it still comes last.
    TBookmarkNode *other = Node(Beta(), "Other");
    Select({other});
    ASSERT_TRUE(DropOn(Alpha(), Dragged({other}), Qt::CopyAction));
    EXPECT_EQ(Captions(Alpha()), (QStringList{"Folder", "News", "Trips", "Other"}));
    EXPECT_TRUE(w.IsNodeExpanded(Node(Alpha(), "Folder")));

    // Pasted: after it.
    Select({Node(Node(Alpha(), "Folder"), "Inner")});
    w.CopyNodes();
    Select({Alpha()});
    w.Tree1->setFocus();
    w.PasteNodes();
    EXPECT_EQ(Captions(Alpha()), (QStringList{"Folder", "News", "Trips", "Other", "Inner"}));
    EXPECT_TRUE(w.IsNodeExpanded(Node(Alpha(), "Folder")));

    // Moved within its own folder: it goes last.
    TBookmarkNode *news = Node(Alpha(), "News");
    Select({news});
    ASSERT_TRUE(DropOn(Alpha(), Dragged({news}), Qt::MoveAction));
    EXPECT_EQ(Captions(Alpha()), (QStringList{"Folder", "Trips", "Other", "Inner", "News"}));
    EXPECT_EQ(Dump(Cat(0)), QStringLiteral("Folder(Inner,Sub(Deep)),Trips,Other,Inner,News"));

    // Into a folder that was never opened: its own children sorted, the new
    // one after them.
    TBookmarkNode *sub = Node(Node(Alpha(), "Folder"), "Sub");
    Cat(0)->AddUrl("Zeta", "http://zeta/", "", "", sub->Data.Id);
    Cat(0)->AddUrl("Beta", "http://beta/", "", "", sub->Data.Id);
    Select({Node(Alpha(), "Trips")});
    ASSERT_TRUE(DropOn(sub, Dragged({Node(Alpha(), "Trips")}), Qt::CopyAction));
    EXPECT_EQ(Captions(sub), (QStringList{"Beta", "Deep", "Zeta", "Trips"}));

    w.mnuSortClick();
    EXPECT_EQ(Captions(Alpha()), (QStringList{"Folder", "Inner", "News", "Other", "Trips"}));
    EXPECT_EQ(Captions(sub), (QStringList{"Beta", "Deep", "Trips", "Zeta"}));
}

// Foreign data of several entries that the catalog refuses part way (a
// failed write, a full disk): all of them or none, with one error when
// none, and the tree shows what the catalog holds.
TEST_F(ClipboardTest, AForeignPasteOfManyIsAllOrNoneWithOneError)
{
    TfrmMainNew &w = *frmMainNew;
    w.ExpandNode(Beta());
    const auto paste = [this, &w](int count) {
        QList<QUrl> urls;
        for (int i = 0; i < count; ++i)
            urls << QUrl(QStringLiteral("http://site%1.example/").arg(i));
        auto *data = new QMimeData;
        data->setUrls(urls);
        QGuiApplication::clipboard()->setMimeData(data);
        Select({Node(Beta(), "Target")});
        // The error box of a turn before took the window's activation.
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        w.Tree1->setFocus();
        MessageBoxTestHook::Reset();
        MessageBoxTestHook::SetEnabled(true);
        w.PasteNodes();
    };
    const auto emptyTarget = [this, &w] {
        const int32_t target = Cat(1)->GetChild(0, 0);
        while (Cat(1)->ChildCount(target) > 0)
            ASSERT_TRUE(Cat(1)->DeleteChild(target, Cat(1)->GetChild(target, 0)));
        w.RefreshTree(false);
        w.ExpandNode(Beta());
    };

    // A failed write at each write point in turn. Before the catalog has
    // committed: none of them, one error. After (a block given up is not
    // freed): all of them, nothing to tell.
    const QStringList all{QStringLiteral("http://site0.example/"), QStringLiteral("http://site1.example/"),
                          QStringLiteral("http://site2.example/")};
    for (int fault = 1;; ++fault) {
        ASSERT_LT(fault, 200);
        SetWriteFaultPlan(fault);
        paste(3);
        const bool struck = WriteFaultCount() >= fault;
        SetWriteFaultPlan(0);
        QStringList stored;
        for (const QByteArray &url : UrlsIn(Cat(1), Cat(1)->GetChild(0, 0)))
            stored << QString::fromUtf8(url);
        EXPECT_EQ(Captions(Node(Beta(), "Target")), stored) << "write " << fault;
        if (!struck) {
            EXPECT_EQ(stored, all);
            break;
        }
        if (stored.isEmpty()) {
            EXPECT_EQ(MessageBoxTestHook::ShownTexts().size(), 1) << "write " << fault;
        } else {
            EXPECT_EQ(stored, all) << "write " << fault;
            EXPECT_TRUE(MessageBoxTestHook::ShownTexts().isEmpty()) << "write " << fault;
        }
        emptyTarget();
    }
    emptyTarget();

    // A full disk: nothing is added, one error says so.
    {
        TFileSizeLimit limit(1);
        paste(5);
    }
    EXPECT_EQ(MessageBoxTestHook::ShownTexts().size(), 1);
    EXPECT_EQ(Dump(Cat(1)), QStringLiteral("Target(),Other"));
    EXPECT_TRUE(Captions(Node(Beta(), "Target")).isEmpty());
}
