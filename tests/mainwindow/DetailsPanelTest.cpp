// The details panel: what it shows for one, several or no selected nodes,
// the implicit save on every refill, the user-name/password row with its
// drag-out, and the enabled state of the commands.
#include "MainWindowFixture.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QToolButton>

namespace {

// Fixture that opens the window with the details panel shown over one catalog, "Panel": a folder
// holding "Inner", then "News", "Trips" and "Login" at the top level, where only Login has a user
// name, a password and a rating.
class DetailsPanelTest : public MainWindowTest
{
protected:
    // The catalog is written to disk first, then opened in the window and the tree rebuilt, so
    // Catalog and Root are the objects the window itself holds.
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // Set before Window() is called at the end of SetUp.
        Prefs.DetailsOpen = true;
        MakeCatalog(QStringLiteral("Panel"), false, [](TCatalog &c) {
            const int32_t folder = c.AddGroup("Folder", 0);
            c.AddUrl("Inner", "http://inner/", "inside", "", folder);
            c.AddUrl("News", "http://news/", "daily news", "news, sport", 0);
            c.AddUrl("Trips", "http://trips/", "", "Sport, travel", 0);
            const int32_t login = c.AddUrl("Login", "http://login/", "", "", 0);
            TUrl url;
            // A failed ASSERT here returns from the lambda only, but gtest still records the
            // failure.
            ASSERT_TRUE(c.ReadUrl(login, url));
            url.UserName = "me";
            url.Password = "s3cret";
            url.Rating = 2;
            // The rewrite must keep the record's id, so later lookups by that id find the user
            // name, password and rating.
            ASSERT_EQ(c.WriteUrl(login, url), login);
        });
        TfrmMainNew &w = Window();
        w.OpenCatalog(QStringLiteral("Panel"), QByteArray());
        w.RefreshTree(false);
        // The only catalog open; the pointer stays valid while the window keeps the catalog open.
        Catalog = w.OpenCatalogs.front()->Catalog.get();
        // Root is the first catalog's root node; every rebuild frees the nodes, so tests that
        // rebuild fetch it again.
        Root = Model().Root(0);
    }

    // Reads the stored record by the node's id, straight from the catalog rather than from the
    // panel; a failed read adds a non-fatal failure and returns a default TUrl.
    TUrl Read(TBookmarkNode *node)
    {
        TUrl url;
        EXPECT_TRUE(Catalog->ReadUrl(node->Data.Id, url));
        return url;
    }

    // Looks only among Root's direct children, so Root must be current and the caption must be at
    // the top level.
    TBookmarkNode *Node(const char *caption) { return Child(Root, QString::fromLatin1(caption)); }

    TCatalog *Catalog = nullptr;
    TBookmarkNode *Root = nullptr;
};

} // namespace

TEST_F(DetailsPanelTest, OneBookmarkFillsThePanel)
{
    TfrmMainNew &w = *frmMainNew;
    Select({Node("News")});
    EXPECT_TRUE(w.edtRemarks->isEnabled());
    EXPECT_TRUE(w.edtKeywords->isEnabled());
    EXPECT_EQ(w.edtRemarks->toPlainText(), QStringLiteral("daily news"));
    EXPECT_EQ(w.edtKeywords->text(), QStringLiteral("news, sport"));
    EXPECT_EQ(w.cbRating->currentIndex(), 0);
    EXPECT_FALSE(w.DetailsModified);
    // The grey glyph means nothing is waiting to be saved.
    EXPECT_EQ(GlyphName(w.btnSave), QStringLiteral("SAVEGREY"));
    ASSERT_EQ(w.SelectedData.size(), 1);
    // SelectedData holds pointers to the nodes' own Data, so the address is compared, not the
    // contents.
    EXPECT_EQ(w.SelectedData.front(), &Node("News")->Data);

    Select({Node("Login")});
    EXPECT_EQ(w.edtUsername->text(), QStringLiteral("me"));
    EXPECT_EQ(w.edtPassword->text(), QStringLiteral("s3cret"));
    EXPECT_EQ(w.edtPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(w.cbRating->currentText(), QStringLiteral("2 - Interesting"));
    EXPECT_TRUE(w.edtRemarks->toPlainText().isEmpty());

    // Nothing selected: everything empty and disabled.
    Select({});
    // An empty selection disables the fields and clears them, so a stale user name cannot be
    // edited.
    EXPECT_FALSE(w.edtRemarks->isEnabled());
    EXPECT_FALSE(w.cbRating->isEnabled());
    EXPECT_TRUE(w.edtUsername->text().isEmpty());
    EXPECT_TRUE(w.SelectedData.isEmpty());
}

TEST_F(DetailsPanelTest, EditsAreSavedWhenTheSelectionChanges)
{
    TfrmMainNew &w = *frmMainNew;
    TBookmarkNode *news = Node("News");
    Select({news});
    w.edtRemarks->setFocus();
    w.edtRemarks->moveCursor(QTextCursor::End);
    // keyClicks types at the cursor placed at the end, giving "daily news and more".
    QTest::keyClicks(w.edtRemarks, QStringLiteral(" and more"));
    EXPECT_TRUE(w.DetailsModified);
    EXPECT_EQ(GlyphName(w.btnSave), QStringLiteral("SAVE"));
    w.edtKeywords->setFocus();
    w.edtKeywords->selectAll();
    QTest::keyClicks(w.edtKeywords, QStringLiteral("news, weather"));
    EXPECT_TRUE(w.KeywordsModified);
    w.cbRating->setCurrentIndex(3);
    w.cbRatingChange();

    // Clicking another node saves the first before the second is shown.
    const QRect trips = w.Tree1->visualRect(Model().IndexOf(Node("Trips")));
    QTest::mouseClick(w.Tree1->viewport(), Qt::LeftButton, Qt::NoModifier, trips.center());
    ASSERT_EQ(w.SelectedData.size(), 1);
    EXPECT_EQ(w.SelectedData.front(), &Node("Trips")->Data);
    const TUrl saved = Read(news);
    EXPECT_EQ(saved.Description, QByteArray("daily news and more"));
    EXPECT_EQ(saved.Rating, 3);
    QByteArray keywords;
    // Turns the stored keyword ids back into the ", "-joined text.
    Catalog->GetKeywordText(saved.KeywordIds, keywords);
    EXPECT_EQ(keywords, QByteArray("news, weather"));
    // Only the edited fields are replaced; the rest of the record is written back unchanged.
    EXPECT_EQ(saved.Url, QByteArray("http://news/")) << "other fields stay";
    EXPECT_FALSE(w.DetailsModified);
    EXPECT_FALSE(w.KeywordsModified);
    EXPECT_EQ(GlyphName(w.btnSave), QStringLiteral("SAVEGREY"));
    // The new keyword reached the keyword list.
    bool listed = false;
    // Scans the whole keyword list; once a match is found, || skips the remaining comparisons.
    for (int i = 0; i < w.KeywordModel->Count(); ++i)
        listed = listed || w.KeywordModel->Row(i).Keyword == "weather";
    EXPECT_TRUE(listed);
}

// A list pasted into the keyword field keeps no tab or line break: each run
// of them becomes ", ", so the keyword file never gets a keyword that spans
// two lines or holds a tab.
TEST_F(DetailsPanelTest, PastedKeywordsKeepNoTabOrLineBreak)
{
    TfrmMainNew &w = *frmMainNew;
    TBookmarkNode *news = Node("News");
    Select({news});
    w.edtKeywords->setFocus();
    w.edtKeywords->selectAll();
    // insert replaces the selected text as a paste would: "\t" becomes ", ", and the run "\r\n\t"
    // becomes a single ", ".
    w.edtKeywords->insert(QStringLiteral("news\tweather\r\n\ttravel"));
    EXPECT_EQ(w.edtKeywords->text(), QStringLiteral("news, weather, travel"));
    // After the text is rewritten, the cursor sits at its end, here position 21.
    EXPECT_EQ(w.edtKeywords->cursorPosition(), w.edtKeywords->text().size());
    EXPECT_TRUE(w.KeywordsModified);
    // Saves without changing the selection, so only the explicit save writes the keywords.
    w.btnSaveClick();
    QByteArray keywords;
    Catalog->GetKeywordText(Read(news).KeywordIds, keywords);
    EXPECT_EQ(keywords, QByteArray("news, weather, travel"));
}

TEST_F(DetailsPanelTest, PendingEditsAreWrittenWhenTheSessionEnds)
{
    TfrmMainNew &w = *frmMainNew;
    TBookmarkNode *news = Node("News");
    Select({news});
    w.edtRemarks->setFocus();
    w.edtRemarks->moveCursor(QTextCursor::End);
    QTest::keyClicks(w.edtRemarks, QStringLiteral(" till the end"));
    ASSERT_TRUE(w.DetailsModified);
    // Ending the session writes the pending edit, with no selection change needed.
    w.WMEndSession();
    EXPECT_EQ(Read(news).Description, QByteArray("daily news till the end"));
    EXPECT_FALSE(w.DetailsModified);
}

TEST_F(DetailsPanelTest, AnyKeyOrPastedTextMarksTheDetailsChanged)
{
    TfrmMainNew &w = *frmMainNew;
    Select({Node("Trips")});
    // Trips has no remarks, so Delete removes nothing, yet the key alone marks the details
    // changed.
    QTest::keyClick(w.edtRemarks, Qt::Key_Delete);
    EXPECT_TRUE(w.DetailsModified);
    w.btnSaveClick();
    EXPECT_FALSE(w.DetailsModified);
    // Text that arrives without a key press (a paste with the mouse).
    w.edtUsername->insert(QStringLiteral("pasted"));
    EXPECT_TRUE(w.DetailsModified);
    Select({Node("News")});
    // Changing the selection wrote Trips' new user name before News was shown.
    EXPECT_EQ(Read(Node("Trips")).UserName, QByteArray("pasted"));
}

TEST_F(DetailsPanelTest, KeysThatOnlyMoveOrSaveLeaveThePanelSaved)
{
    TfrmMainNew &w = *frmMainNew;
    Select({Node("News")});
    w.edtRemarks->setFocus();
    const Qt::Key moves[] = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up,     Qt::Key_Down,
                             Qt::Key_Home, Qt::Key_End,   Qt::Key_PageUp, Qt::Key_PageDown};
    // Three fields, eight keys each: 24 presses, none of which may mark the panel changed.
    for (QWidget *field : {static_cast<QWidget *>(w.edtRemarks), static_cast<QWidget *>(w.edtUsername),
                           static_cast<QWidget *>(w.edtKeywords)})
        for (Qt::Key key : moves) {
            QTest::keyClick(field, key);
            EXPECT_FALSE(w.DetailsModified) << field->metaObject()->className() << " key " << key;
            EXPECT_EQ(GlyphName(w.btnSave), QStringLiteral("SAVEGREY"));
        }
    // Tab leaves the remarks instead of typing into them.
    w.edtRemarks->setFocus();
    // Tab moves the focus on and leaves the remarks' text unchanged.
    QTest::keyClick(w.edtRemarks, Qt::Key_Tab);
    EXPECT_FALSE(w.DetailsModified);
    EXPECT_EQ(Read(Node("News")).Description, QByteArray("daily news"));

    // Typing, then Ctrl+S: saved, and the save button says so.
    w.edtRemarks->setFocus();
    QTest::keyClicks(w.edtRemarks, QStringLiteral("!"));
    EXPECT_TRUE(w.DetailsModified);
    // The key goes to the window, so Ctrl+S is handled as the user's shortcut rather than as text
    // for the focused field.
    QTest::keyClick(w.windowHandle(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(w.DetailsModified);
    EXPECT_EQ(GlyphName(w.btnSave), QStringLiteral("SAVEGREY"));
    const TUrl saved = Read(Node("News"));
    EXPECT_TRUE(saved.Description.contains('!'));

    // Nothing is written again on the next selection: an edit made on disk
    // meanwhile stays.
    TUrl changed = saved;
    changed.Description = "changed on disk";
    ASSERT_EQ(Catalog->WriteUrl(Node("News")->Data.Id, changed), Node("News")->Data.Id);
    Select({Node("Trips")});
    EXPECT_EQ(Read(Node("News")).Description, QByteArray("changed on disk"));
}

TEST_F(DetailsPanelTest, PendingEditsSurviveRebuildsAndCollapses)
{
    TfrmMainNew &w = *frmMainNew;
    Select({Node("Trips")});
    // setPlainText alone marks the panel changed, as the ASSERT below requires.
    w.edtRemarks->setPlainText(QStringLiteral("before rebuild"));
    ASSERT_TRUE(w.DetailsModified);
    // A rebuild saves first, then drops the selection, since the old nodes are freed.
    w.RefreshTree(false);
    EXPECT_TRUE(w.SelectedData.isEmpty());
    // Root is fetched again because the rebuild freed the old one.
    Root = Model().Root(0);
    EXPECT_EQ(Read(Node("Trips")).Description, QByteArray("before rebuild"));

    // Collapsing the folder of the selected entry frees its node.
    TBookmarkNode *folder = Node("Folder");
    // Children of a folder are loaded only when it is expanded.
    w.ExpandNode(folder);
    TBookmarkNode *inner = Child(folder, QStringLiteral("Inner"));
    Select({inner});
    // The id is kept because collapsing frees the node that holds it.
    const int32_t innerId = inner->Data.Id;
    w.edtRemarks->setPlainText(QStringLiteral("before collapse"));
    w.Tree1->collapse(Model().IndexOf(folder));
    // Collapsing empties the folder's children and clears the selection that pointed into them.
    EXPECT_TRUE(folder->Children.empty());
    EXPECT_TRUE(w.SelectedData.isEmpty());
    TUrl url;
    ASSERT_TRUE(Catalog->ReadUrl(innerId, url));
    EXPECT_EQ(url.Description, QByteArray("before collapse"));

    // Closing the catalog saves too, and the panel does not write afterwards.
    Select({Node("News")});
    w.edtRemarks->setPlainText(QStringLiteral("before close"));
    const int32_t newsId = Node("News")->Data.Id;
    // Closing saves the pending remarks; the panel refresh and tree rebuild after it must find
    // nothing left to write.
    w.CloseAllCatalogs();
    w.ShowDetails();
    w.RefreshTree(false);
    // A separate catalog object reads the file from disk, independent of the window.
    TCatalog reopened(QStringLiteral("Panel"), false);
    ASSERT_TRUE(reopened.Open());
    ASSERT_TRUE(reopened.ReadUrl(newsId, url));
    EXPECT_EQ(url.Description, QByteArray("before close"));
}

TEST_F(DetailsPanelTest, SeveralSelectedShowMergedKeywordsAndWriteNothing)
{
    TfrmMainNew &w = *frmMainNew;
    TBookmarkNode *news = Node("News");
    TBookmarkNode *trips = Node("Trips");
    Select({news, trips, Node("Folder")});
    EXPECT_EQ(w.SelectedData.size(), 3);
    // News gives "news, sport" and Trips "Sport, travel"; "Sport" is taken as the "sport" already
    // listed, so only "travel" is added, giving "news, sport, travel".
    EXPECT_EQ(w.edtKeywords->text(), QStringLiteral("news, sport, travel"));
    for (QWidget *control : {static_cast<QWidget *>(w.edtRemarks), static_cast<QWidget *>(w.edtKeywords),
                             static_cast<QWidget *>(w.edtUsername), static_cast<QWidget *>(w.cbRating)})
        EXPECT_FALSE(control->isEnabled());
    EXPECT_TRUE(w.edtRemarks->toPlainText().isEmpty());

    const TUrl before = Read(news);
    // Forced on while several nodes are shown: the next selection must write nothing and still
    // clear the flag.
    w.DetailsModified = true;
    Select({trips});
    const TUrl after = Read(news);
    EXPECT_EQ(after.Description, before.Description);
    EXPECT_EQ(after.KeywordIds, before.KeywordIds);
    EXPECT_FALSE(w.DetailsModified);
}

TEST_F(DetailsPanelTest, FoldersShowDescriptionAndRatingOnly)
{
    TfrmMainNew &w = *frmMainNew;
    TBookmarkNode *folder = Node("Folder");
    for (const bool allow : {false, true}) {
        Prefs.AllowGroupRating = allow;
        // Selecting nothing first makes the folder a fresh selection, so the panel refills under
        // the new preference.
        Select({});
        Select({folder});
        EXPECT_TRUE(w.edtRemarks->isEnabled());
        EXPECT_FALSE(w.edtKeywords->isEnabled());
        // Folders hide the user-name row altogether.
        EXPECT_FALSE(w.edtUsername->isVisible());
        EXPECT_EQ(w.cbRating->isEnabled(), allow);
    }
    w.edtRemarks->setPlainText(QStringLiteral("a folder"));
    // The loop ended with AllowGroupRating true, so the rating list is enabled here.
    w.cbRating->setCurrentIndex(1);
    w.cbRatingChange();
    // Selecting the root saves the folder; its name and its one child must stay as they were.
    Select({Root});
    TGroup group;
    ASSERT_TRUE(Catalog->ReadGroup(folder->Data.Id, group));
    EXPECT_EQ(group.Description, QByteArray("a folder"));
    EXPECT_EQ(group.Rating, 1);
    EXPECT_EQ(group.Name, QByteArray("Folder"));
    EXPECT_EQ(group.Children.count(), 1);

    // The catalog root is a folder too: its description lands in record 0.
    w.edtRemarks->setPlainText(QStringLiteral("the catalog"));
    Select({folder});
    ASSERT_TRUE(Catalog->ReadGroup(0, group));
    EXPECT_EQ(group.Description, QByteArray("the catalog"));
}

TEST_F(DetailsPanelTest, UserNameRowFollowsTheEntryOrTheUsersChoice)
{
    TfrmMainNew &w = *frmMainNew;
    Select({Node("Login")});
    // Login has a user name, so the row opens by itself.
    EXPECT_TRUE(w.UserPasswordVisible);
    EXPECT_EQ(GlyphName(w.btnShowUserNameAndPassword), QStringLiteral("ARROWSRIGHT"));
    Select({Node("News")});
    EXPECT_FALSE(w.UserPasswordVisible);
    EXPECT_EQ(GlyphName(w.btnShowUserNameAndPassword), QStringLiteral("ARROWSLEFT"));
    // A password without a user name shows the row too.
    const int32_t login = Node("Login")->Data.Id;
    TUrl url;
    ASSERT_TRUE(Catalog->ReadUrl(login, url));
    // Only the user name is cleared; the password stays.
    url.UserName.clear();
    ASSERT_EQ(Catalog->WriteUrl(login, url), login);
    Select({Node("Login")});
    EXPECT_TRUE(w.UserPasswordVisible);
    Select({Node("News")});
    EXPECT_FALSE(w.UserPasswordVisible);

    // The button makes the row stay open for every entry, whatever the entry holds.
    w.btnShowUserNameAndPasswordClick();
    EXPECT_TRUE(w.ShowUserPassword);
    EXPECT_TRUE(w.UserPasswordVisible);
    // With the row shown, the memo is narrower than the window minus its left margin on both
    // sides.
    EXPECT_LT(w.edtRemarks->width(), w.width() - 2 * w.edtRemarks->x());
    Select({Node("Trips")});
    EXPECT_TRUE(w.UserPasswordVisible) << "the user's choice";
    // The toggle sits at the memo's top right corner; the rating list ends
    // with the memo.
    EXPECT_EQ(w.btnShowUserNameAndPassword->geometry().right(), w.edtRemarks->geometry().right());
    EXPECT_EQ(w.cbRating->geometry().right(), w.edtRemarks->geometry().right());
}

TEST_F(DetailsPanelTest, RemarksLabelShortensWithTheWindow)
{
    TfrmMainNew &w = *frmMainNew;
    const QFontMetrics metrics = w.lblRemarks->fontMetrics();
    const int button = w.btnShowUserNameAndPassword->width();
    const int left = w.edtRemarks->x();
    // Resizes so that the memo minus the toggle is room wide; returns false when the window did
    // not take that width, and the checks for that width are skipped.
    auto layoutFor = [&](int room) {
        w.resize(room + button + 2 * left, w.height());
        w.ShowUserPasswordRow(false);
        return w.edtRemarks->width() - button == room;
    };
    const QString full = QStringLiteral("Description/Remarks:");
    // One pixel too narrow for the whole caption.
    const int narrow = metrics.horizontalAdvance(full) - 1;
    if (layoutFor(narrow)) {
        // Characters go from the end until the text and "..." fit.
        const QString shown = w.lblRemarks->text();
        EXPECT_TRUE(shown.endsWith(QStringLiteral("..."))) << shown.toStdString();
        EXPECT_TRUE(full.startsWith(shown.chopped(3)));
        EXPECT_LE(metrics.horizontalAdvance(shown), narrow);
        // Shown is a prefix of p characters plus "..."; one more character, full.left(p + 1) plus
        // "...", no longer fits, so the cut is the longest that fits.
        EXPECT_GT(metrics.horizontalAdvance(full.left(shown.size() - 2) + QStringLiteral("...")), narrow);
        EXPECT_FALSE(w.lblRemarks->isHidden());
    }
    if (layoutFor(metrics.horizontalAdvance(QStringLiteral("Description/Remarks:")) + 5)) {
        EXPECT_EQ(w.lblRemarks->text(), QStringLiteral("Description/Remarks:"));
        EXPECT_FALSE(w.lblRemarks->isHidden());
    }
    // Narrower than even "D...": the label is hidden instead.
    if (layoutFor(metrics.horizontalAdvance(QStringLiteral("D...")) - 1)) {
        EXPECT_TRUE(w.lblRemarks->isHidden());
    }
}

TEST_F(DetailsPanelTest, DraggingOutGivesTheTextOfTheField)
{
    TfrmMainNew &w = *frmMainNew;
    Select({Node("Login")});
    QStringList dragged;
    // The hook receives the MIME data in place of a real drag, so the dragged text can be checked.
    TfrmMainNew::TextDragHook = [&](QMimeData *data) { dragged << data->text(); };

    struct Case
    {
        QPoint To;
        Qt::MouseButtons Buttons;
        Qt::KeyboardModifiers Modifiers;
        bool Drags;
    };
    // From the press at (50,50): 11 pixels down and right drags, 10 does not, a purely horizontal
    // move does not, and Shift, two buttons or no button stop the drag.
    const QList<Case> cases = {
        {{61, 61}, Qt::LeftButton, Qt::NoModifier, true},
        {{100, 50}, Qt::LeftButton, Qt::NoModifier, false}, // purely horizontal
        {{60, 60}, Qt::LeftButton, Qt::NoModifier, false},  // 10 is not enough
        {{61, 61}, Qt::LeftButton, Qt::ShiftModifier, false},
        {{61, 61}, Qt::LeftButton | Qt::RightButton, Qt::NoModifier, false},
        {{61, 61}, Qt::NoButton, Qt::NoModifier, false},
    };
    for (const Case &c : cases) {
        dragged.clear();
        // Each case starts with a fresh press point.
        w.drgMouseDown(QPoint(50, 50));
        w.drgPasswordMouseMove(w.drgPassword, c.To, c.Buttons, c.Modifiers);
        EXPECT_EQ(dragged, c.Drags ? QStringList{"s3cret"} : QStringList()) << c.To.x() << "," << c.To.y();
    }
    // A stored password gives the drag area a hand cursor.
    EXPECT_EQ(w.drgPassword->cursor().shape(), Qt::PointingHandCursor);
    w.drgMouseDown(QPoint(0, 0));
    // Dragging from the user-name field itself, 20 pixels down and right of the press, carries the
    // user name.
    w.drgUserNameMouseMove(w.edtUsername, QPoint(20, 20), Qt::LeftButton, Qt::NoModifier);
    EXPECT_EQ(dragged.last(), QStringLiteral("me"));

    // An empty user name: no hand cursor and no drag.
    Select({Node("News")});
    dragged.clear();
    // The press point is still the (0,0) from above; with no user name, nothing is dragged.
    w.drgUserNameMouseMove(w.drgUserName, QPoint(20, 20), Qt::LeftButton, Qt::NoModifier);
    EXPECT_TRUE(dragged.isEmpty());
    EXPECT_NE(w.drgUserName->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(DetailsPanelTest, CommandStatesFollowSelectionAndOpenCatalogs)
{
    TfrmMainNew &w = *frmMainNew;
    // Starts with an empty clipboard so that Paste has a known state.
    QGuiApplication::clipboard()->clear();
    Select({});
    // With one catalog open, a new folder has a place even with nothing selected.
    EXPECT_TRUE(w.mnuNewFolder->isEnabled()) << "one catalog open";
    EXPECT_TRUE(w.btnBookmarkPage->isEnabled());
    EXPECT_EQ(GlyphName(w.btnBookmarkPage), QStringLiteral("NewBookmark"));
    EXPECT_FALSE(w.mnuOpen->isEnabled());
    EXPECT_FALSE(w.mnuCut->isEnabled());
    EXPECT_FALSE(w.mnuPaste->isEnabled()) << "nothing on the clipboard";
    EXPECT_TRUE(w.btnKeywords->isEnabled());

    // A catalog root in the selection disables Cut but not Copy.
    Select({Root, Node("News")});
    EXPECT_TRUE(w.mnuCopy->isEnabled());
    EXPECT_FALSE(w.mnuCut->isEnabled());
    EXPECT_TRUE(w.mnuProperties->isEnabled());
    Select({Node("News")});
    EXPECT_TRUE(w.mnuCut->isEnabled());
    QGuiApplication::clipboard()->setText(QStringLiteral("http://pasted/"));
    // Changing the clipboard alone is not checked here; UpdateCommands recomputes the states.
    w.UpdateCommands();
    EXPECT_TRUE(w.mnuPaste->isEnabled());

    // Two catalogs and nothing selected: nothing can be added.
    MakeCatalog(QStringLiteral("Second"));
    // The catalog list is refilled after the new file is made, before it is opened.
    w.FillCatalogList();
    w.OpenCatalog(QStringLiteral("Second"), QByteArray());
    w.RefreshTree(false);
    Select({});
    // With two catalogs and nothing selected, there is no target for a new bookmark or folder.
    EXPECT_FALSE(w.mnuNewBookmark->isEnabled());
    EXPECT_FALSE(w.btnNewFolder->isEnabled());
    EXPECT_EQ(GlyphName(w.btnNewFolder), QStringLiteral("NewFolderGrey"));
    // Paste stays disabled although the clipboard holds text, since there is no target.
    EXPECT_FALSE(w.mnuPaste->isEnabled());
    // Root(1) is the second catalog's root, which gives new bookmarks a target again.
    Select({Model().Root(1)});
    EXPECT_TRUE(w.mnuNewBookmark->isEnabled());
    // Leaves the clipboard empty at the end.
    QGuiApplication::clipboard()->clear();
}
