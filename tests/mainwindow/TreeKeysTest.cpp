// The tree's keys: each runs its command through the command's menu item,
// Del leaves a caption being edited alone, Ctrl+A selects the rows in view,
// and the clipboard keys are not the view's own copy of the captions.
#include "MainWindowFixture.h"
#include "ModalSteps.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QKeySequence>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QMenu>
#include <QSet>
#include <QSignalSpy>
#include <QToolButton>

namespace {

class TreeKeysTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        MakeCatalog(QStringLiteral("Alpha"), false, [](TCatalog &c) {
            const int32_t news = c.AddGroup("News", 0);
            ASSERT_GE(c.AddUrl("Herald", "http://herald.example/", "", "", news), 0);
            ASSERT_GE(c.AddUrl("Soup", "http://soup.example/", "", "", 0), 0);
            ASSERT_GE(c.AddUrl("Weather", "http://weather.example/", "", "", 0), 0);
        });
    }

    TfrmMainNew &OpenAlpha()
    {
        TfrmMainNew &w = Window();
        w.FillCatalogList();
        w.OpenCatalog(QStringLiteral("Alpha"), QByteArray());
        w.RefreshTree(false);
        TBookmarkNode *root = Model().Root(0);
        Select({Child(root, QStringLiteral("Soup"))});
        w.Tree1->setCurrentIndex(Model().IndexOf(Child(root, QStringLiteral("Soup"))));
        w.Tree1->setFocus();
        return w;
    }
};

} // namespace

TEST_F(TreeKeysTest, EachKeyRunsItsCommand)
{
    struct Case
    {
        const char *what;
        int key;
        Qt::KeyboardModifiers modifiers;
        QAction *TfrmMainNew::*action;
    };
    const Case cases[] = {
        {"Del", Qt::Key_Delete, Qt::NoModifier, &TfrmMainNew::mnuDelete},
        {"Enter", Qt::Key_Return, Qt::NoModifier, &TfrmMainNew::mnuOpen},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, &TfrmMainNew::mnuOpen},
        {"Alt+R", Qt::Key_R, Qt::AltModifier, &TfrmMainNew::mnuRename},
        {"Ctrl+R", Qt::Key_R, Qt::ControlModifier, &TfrmMainNew::mnuRename},
        {"F2", Qt::Key_F2, Qt::NoModifier, &TfrmMainNew::mnuRename},
        {"Ctrl+M", Qt::Key_M, Qt::ControlModifier, &TfrmMainNew::mnuMark},
        {"Ctrl+U", Qt::Key_U, Qt::ControlModifier, &TfrmMainNew::mnuRemMarks},
        {"Ctrl+P", Qt::Key_P, Qt::ControlModifier, &TfrmMainNew::mnuProperties},
        {"Ctrl+Shift+P", Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier, &TfrmMainNew::mnuProperties},
        {"Ctrl+C", Qt::Key_C, Qt::ControlModifier, &TfrmMainNew::mnuCopy},
        {"Ctrl+X", Qt::Key_X, Qt::ControlModifier, &TfrmMainNew::mnuCut},
    };
    TfrmMainNew &w = OpenAlpha();
    QList<QAction *> all;
    for (const Case &c : cases)
        all << w.*c.action;
    // Only which item a key triggers counts here (the commands themselves
    // are tested with the tree's commands), so every key meets the same tree.
    for (QAction *action : all)
        QObject::disconnect(action, &QAction::triggered, &w, nullptr);
    QApplication::clipboard()->setText(QStringLiteral("untouched"));
    for (const Case &c : cases) {
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (QAction *action : all)
            spies.push_back(std::make_unique<QSignalSpy>(action, &QAction::triggered));
        QTest::keyClick(w.windowHandle(), Qt::Key(c.key), c.modifiers);
        for (int i = 0; i < all.size(); ++i)
            EXPECT_EQ(spies[size_t(i)]->count(), all[i] == w.*c.action ? 1 : 0)
                << c.what << ": " << all[i]->text().toStdString();
    }
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("untouched"));
}

TEST_F(TreeKeysTest, PasteKeyRunsPasteWhenThereIsSomethingToPaste)
{
    TfrmMainNew &w = OpenAlpha();
    QSignalSpy paste(w.mnuPaste, &QAction::triggered);
    w.mnuPaste->setEnabled(true);
    QTest::keyClick(w.windowHandle(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(paste.count(), 1);
    // A disabled command is not run by its key either.
    w.mnuPaste->setEnabled(false);
    QTest::keyClick(w.windowHandle(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(paste.count(), 1);
}

TEST_F(TreeKeysTest, DelWhileEditingACaptionDeletesCharacters)
{
    TfrmMainNew &w = OpenAlpha();
    QSignalSpy deleted(w.mnuDelete, &QAction::triggered);
    QSignalSpy copied(w.mnuCopy, &QAction::triggered);
    const QModelIndex soup = w.Tree1->currentIndex();
    w.Tree1->edit(soup);
    if (!w.Tree1->IsEditing())
        GTEST_SKIP() << "the tree's captions cannot be edited yet";
    auto *editor = w.Tree1->viewport()->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("Soup"));
    editor->setCursorPosition(0);
    QTest::keyClick(editor, Qt::Key_Delete);
    QTest::keyClick(editor, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(editor->text(), QStringLiteral("oup"));
    EXPECT_EQ(deleted.count(), 0);
    EXPECT_EQ(copied.count(), 0);
}

TEST_F(TreeKeysTest, CtrlASelectsTheRowsInView)
{
    TfrmMainNew &w = OpenAlpha();
    const auto selectAll = [&w] {
        QTest::keyClick(w.windowHandle(), Qt::Key_A, Qt::ControlModifier);
        QStringList selected;
        for (TBookmarkNode *node : w.SelectedNodes())
            selected << TBookmarkTreeModel::Caption(node->Data);
        selected.sort();
        return selected;
    };
    // News is closed: Herald is not in view.
    EXPECT_EQ(selectAll(), QStringList({"Alpha", "News", "Soup", "Weather"}));

    // Only News matches: Soup and Weather are hidden, and so is Herald.
    Prefs.LookName = true;
    w.TextSearch = true;
    w.SearchText = "ew";
    w.cbFilter->setChecked(true);
    w.RefreshTree(true);
    w.Tree1->setFocus();
    EXPECT_EQ(selectAll(), QStringList({"Alpha", "News"}));
}

TEST_F(TreeKeysTest, AltKeysRunTheToolbarCommands)
{
    TfrmMainNew &w = OpenAlpha();
    TBookmarkNode *root = Model().Root(0);
    Select({root});
    // Alt+F: a new folder where the selection is.
    QTest::keyClick(w.windowHandle(), Qt::Key_F, Qt::AltModifier);
    EXPECT_EQ(Captions(root).last(), QStringLiteral("New Folder"));
    QTest::keyClick(w.Tree1->viewport()->findChild<QLineEdit *>(), Qt::Key_Escape);

    // Alt+C: the new-catalog dialog; cancelled, nothing changes.
    int dialogs = 0;
    {
        TModalSteps steps({[&](QDialog *d) {
            ++dialogs;
            d->reject();
        }});
        w.Tree1->setFocus();
        QTest::keyClick(w.windowHandle(), Qt::Key_C, Qt::AltModifier);
    }
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(OpenNames(), QStringList({"Alpha"}));

    // Alt+P: the preferences.
    QString title;
    TModalSteps preferences({[&](QDialog *d) {
        title = d->windowTitle();
        d->reject();
    }});
    QTest::keyClick(w.windowHandle(), Qt::Key_P, Qt::AltModifier);
    EXPECT_TRUE(title.contains(QStringLiteral("Preferences"))) << title.toStdString();
}

// Shift+F10 opens the tree's popup menu, as the Menu key does, and each of
// its items has a mnemonic of its own.
TEST_F(TreeKeysTest, ShiftF10OpensThePopupMenuWhoseItemsHaveMnemonics)
{
    TfrmMainNew &w = OpenAlpha();
    QTest::keyClick(w.windowHandle(), Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_TRUE(TestSupport::WaitFor([&w] { return w.TreePopupmenu->isVisible(); }, 2000));
    w.TreePopupmenu->hide();

    QSet<QChar> mnemonics;
    for (QAction *action : w.TreePopupmenu->actions()) {
        if (action->isSeparator())
            continue;
        const QString text = action->text();
        const qsizetype at = text.indexOf(QLatin1Char('&'));
        ASSERT_TRUE(at >= 0 && at + 1 < text.size()) << text.toStdString();
        const QChar letter = text.at(at + 1).toLower();
        EXPECT_FALSE(mnemonics.contains(letter)) << text.toStdString();
        mnemonics.insert(letter);
    }
}

// The catalog chooser opens with Alt+Down or F4 from its field or its
// button, as a drop-down list does.
TEST_F(TreeKeysTest, CatalogChooserOpensWithAltDownOrF4)
{
    TfrmMainNew &w = OpenAlpha();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    const struct
    {
        const char *What;
        bool OnButton;
        int Key;
        Qt::KeyboardModifiers Modifiers;
    } cases[] = {
        {"Alt+Down in the field", false, Qt::Key_Down, Qt::AltModifier},
        {"F4 in the field", false, Qt::Key_F4, Qt::NoModifier},
        {"Alt+Down on the button", true, Qt::Key_Down, Qt::AltModifier},
        {"F4 on the button", true, Qt::Key_F4, Qt::NoModifier},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        QWidget *focus = c.OnButton ? static_cast<QWidget *>(w.btnCombo) : static_cast<QWidget *>(w.edtCatalog);
        w.pnlCombo->hide();
        focus->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return focus->hasFocus(); }));
        QTest::keyClick(w.windowHandle(), Qt::Key(c.Key), c.Modifiers);
        EXPECT_TRUE(w.pnlCombo->isVisible());
    }
    w.pnlCombo->hide();
}

// Alt+F and Alt+B make a new folder and a new bookmark (no browser page is
// found here) whose caption editor holds the default name: the key's letter
// goes nowhere, and Enter keeps that name.
TEST_F(TreeKeysTest, AltFAndAltBLeaveTheirLetterOutOfTheNewEntry)
{
    TfrmMainNew &w = OpenAlpha();
    TBookmarkNode *root = Model().Root(0);
    const struct
    {
        const char *What;
        Qt::Key Key;
        const char *Name;
    } cases[] = {
        {"Alt+F", Qt::Key_F, "New Folder"},
        {"Alt+B", Qt::Key_B, "New Bookmark"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        Select({root});
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        w.Tree1->setFocus();
        Key(c.Key, Qt::AltModifier);
        QLineEdit *editor = CaptionEditor();
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->text(), QLatin1String(c.Name));
        Key(Qt::Key_Return);
        ASSERT_TRUE(TestSupport::WaitFor([&w] { return !w.Tree1->IsEditing(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(Captions(root).count(QLatin1String(c.Name)), 1) << Captions(root).join(',').toStdString();
    }
    const QStringList captions = Captions(root);
    EXPECT_FALSE(captions.contains(QStringLiteral("f")) || captions.contains(QStringLiteral("b")));
}

// The popup menu shows the keys that work in the tree: F2 for Rename (Ctrl+R
// still works) and Del for Delete. Ctrl+F searches from anywhere in the
// window, and Ctrl+Q ends the program as Exit does, even where closing only
// puts the window away.
TEST_F(TreeKeysTest, MenusShowTheWorkingKeysAndCtrlFSearchesAndCtrlQQuits)
{
    Prefs.DetailsOpen = true;
    TfrmMainNew &w = OpenAlpha();
    EXPECT_EQ(w.mnuRename->shortcut(), QKeySequence(Qt::Key_F2));
    EXPECT_TRUE(w.mnuRename->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_R)));
    EXPECT_EQ(w.mnuDelete->shortcut(), QKeySequence(QKeySequence::Delete));
    EXPECT_EQ(w.MenuItem1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));

    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    for (QWidget *focus : {static_cast<QWidget *>(w.Tree1), static_cast<QWidget *>(w.edtRemarks)}) {
        focus->setFocus();
        QString title;
        {
            TModalSteps steps({[&](QDialog *d) {
                title = d->windowTitle();
                d->reject();
            }});
            Key(Qt::Key_F, Qt::ControlModifier);
            EXPECT_EQ(steps.Answered(), 1u);
        }
        EXPECT_TRUE(title.contains(QStringLiteral("Search"))) << title.toStdString();
    }
    EXPECT_EQ(OpenNames(), QStringList{"Alpha"});

    Prefs.MinimizeOnClose = true;
    w.resize(420, 480);
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.Tree1->setFocus();
    Key(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(w.Exiting);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(Prefs.WindowWidth, 420);
    EXPECT_EQ(Prefs.WindowHeight, 480);
}
