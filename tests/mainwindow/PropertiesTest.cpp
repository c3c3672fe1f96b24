// The properties dialog filled from the selection and written back: one
// bookmark, one folder, a catalog root, several entries (the marker rules,
// keyword additions and removals), following the selection, and the
// dialog's own field drops, keyword column and buttons.
#include "TreeFixture.h"

#include "app/Ratings.h"
#include "dialogs/PropertiesFrm.h"
#include "integration/Browsers.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTextCursor>
#include <QToolButton>
#include <QUrl>

namespace {

class PropertiesTest : public TreeTest
{
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        frmMainNew->ExpandNode(Alpha());
    }

    TfrmProperties &Open(const QList<TBookmarkNode *> &nodes)
    {
        Select(nodes);
        frmMainNew->mnuPropertiesClick();
        EXPECT_NE(frmProperties, nullptr);
        return *frmProperties;
    }

    TUrl Url(const char *caption)
    {
        TUrl url;
        EXPECT_TRUE(Cat(0)->ReadUrl(Node(Alpha(), caption)->Data.Id, url)) << caption;
        return url;
    }

    QByteArray Keywords(const TUrl &url)
    {
        QByteArray text;
        Cat(0)->GetKeywordText(url.KeywordIds, text);
        return text;
    }

    void SetUrl(const char *caption, const QByteArray &description, const QByteArray &keywords, int32_t rating)
    {
        const int32_t id = Node(Alpha(), caption)->Data.Id;
        TUrl url;
        ASSERT_TRUE(Cat(0)->ReadUrl(id, url));
        url.Description = description;
        url.Rating = rating;
        ASSERT_TRUE(Cat(0)->SetKeywords(keywords, url.KeywordIds));
        ASSERT_EQ(Cat(0)->WriteUrl(id, url), id);
    }

    void SetAccess(const char *caption, int32_t openWith, const QByteArray &user, const QByteArray &password)
    {
        const int32_t id = Node(Alpha(), caption)->Data.Id;
        TUrl url;
        ASSERT_TRUE(Cat(0)->ReadUrl(id, url));
        url.OpenWith = openWith;
        url.UserName = user;
        url.Password = password;
        ASSERT_EQ(Cat(0)->WriteUrl(id, url), id);
    }

    // Two browsers besides the default (ids 7 and 8) in the open-with list,
    // for the whole test.
    struct TTwoBrowsers
    {
        TTwoBrowsers() : Saved(BrowserList().List), SavedLast(BrowserList().LastID)
        {
            BrowserList().List = {
                {0, QStringLiteral("<Default>"), QStringLiteral("<Default>"), QStringLiteral("<Default>"), false},
                {7, QStringLiteral("Browser"), QStringLiteral("browser"), QString(), false},
                {8, QStringLiteral("Other"), QStringLiteral("other"), QString(), false},
            };
            BrowserList().LastID = 8;
        }
        ~TTwoBrowsers()
        {
            BrowserList().List = Saved;
            BrowserList().LastID = SavedLast;
        }
        std::vector<TBrowser> Saved;
        int32_t SavedLast;
    };
};

} // namespace

TEST_F(PropertiesTest, OneBookmarkShowsAndWritesEveryField)
{
    TfrmProperties &f = Open({Node(Alpha(), "News")});
    EXPECT_EQ(f.windowTitle(), QStringLiteral("News Properties"));
    EXPECT_EQ(f.edtName->text(), QStringLiteral("News"));
    EXPECT_EQ(f.edtUrl->text(), QStringLiteral("http://news/"));
    EXPECT_EQ(f.memDescription->toPlainText(), QStringLiteral("daily"));
    EXPECT_EQ(f.edtKeywords->toPlainText(), QStringLiteral("news"));
    EXPECT_EQ(f.cbOpenWith->currentIndex(), 0);
    EXPECT_FALSE(f.cbEncrypt->isVisibleTo(&f));
    EXPECT_TRUE(f.edtUser->isEnabled());
    EXPECT_FALSE(f.Modified);
    EXPECT_EQ(f.btnOK->text(), QStringLiteral("Done"));
    // The keyword column offers the catalog's keywords, sorted.
    QStringList choices;
    for (int i = 0; i < f.lbxKeys->count(); ++i)
        choices << f.lbxKeys->item(i)->text();
    EXPECT_EQ(choices, (QStringList{QStringLiteral("blue"), QStringLiteral("news"), QStringLiteral("red")}));

    f.edtName->setText(QStringLiteral("Headlines"));
    EXPECT_EQ(f.btnOK->text(), QStringLiteral("Save"));
    f.edtUrl->setText(QStringLiteral("http://headlines/"));
    f.edtUser->setText(QStringLiteral("me"));
    f.edtPass->setText(QStringLiteral("pw"));
    f.cbRating->setCurrentIndex(2);
    f.edtKeywords->setPlainText(QStringLiteral("news, world"));
    f.btnApply->click();
    TUrl url;
    ASSERT_TRUE(Cat(0)->ReadUrl(Node(Alpha(), "Headlines")->Data.Id, url));
    EXPECT_EQ(url.Url, "http://headlines/");
    EXPECT_EQ(url.UserName, "me");
    EXPECT_EQ(url.Password, "pw");
    EXPECT_EQ(url.Rating, RatingValue(Prefs.Ratings.at(2)));
    EXPECT_EQ(Keywords(url), "news, world");
    EXPECT_TRUE(f.isVisible()) << "Apply keeps the dialog open";
}

// The keyword column sorts as the keyword panel does: case ignored.
TEST_F(PropertiesTest, KeywordChoicesSortWithCaseIgnored)
{
    SetUrl("News", "daily", "news, Dash, args, Local, file", 0);
    TfrmProperties &f = Open({Node(Alpha(), "News")});
    QStringList choices;
    for (int i = 0; i < f.lbxKeys->count(); ++i)
        choices << f.lbxKeys->item(i)->text();
    EXPECT_EQ(choices, (QStringList{"args", "blue", "Dash", "file", "Local", "news", "red"}));
}

TEST_F(PropertiesTest, DoneWritesOnlyAfterAChange)
{
    TfrmProperties &f = Open({Node(Alpha(), "News")});
    const QByteArray before = TestSupport::ReadFile(Cat(0)->FileName);
    f.btnOK->click();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(TestSupport::ReadFile(Cat(0)->FileName), before);

    Open({Node(Alpha(), "News")});
    f.memDescription->setPlainText(QStringLiteral("weekly"));
    f.btnOK->click();
    EXPECT_EQ(Url("News").Description, "weekly");
    f.show();
    f.memDescription->setPlainText(QStringLiteral("never"));
    f.btnCancel->click();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(Url("News").Description, "weekly");
}

TEST_F(PropertiesTest, FolderAndCatalogRoot)
{
    TfrmProperties &f = Open({Node(Alpha(), "Folder")});
    EXPECT_TRUE(f.edtUrl->isVisibleTo(&f));
    EXPECT_FALSE(f.edtUrl->isEnabled());
    EXPECT_FALSE(f.edtUser->isEnabled());
    f.memDescription->setPlainText(QStringLiteral("a folder"));
    f.btnApply->click();
    TGroup folder;
    ASSERT_TRUE(Cat(0)->ReadGroup(Node(Alpha(), "Folder")->Data.Id, folder));
    EXPECT_EQ(folder.Description, "a folder");

    // Root: protection and folder shown, the entry rows hidden.
    Select({Alpha()});
    EXPECT_TRUE(f.cbEncrypt->isVisibleTo(&f));
    EXPECT_TRUE(f.rbPrivate->isVisibleTo(&f));
    EXPECT_FALSE(f.edtUrl->isVisibleTo(&f));
    EXPECT_FALSE(f.cbRating->isVisibleTo(&f));
    EXPECT_FALSE(f.cbEncrypt->isChecked());
    EXPECT_TRUE(f.rbPrivate->isChecked());
    EXPECT_EQ(f.edtName->text(), QStringLiteral("Alpha"));

    // Protect it (the main passphrase answers) and rename it.
    Prefs.PassOne = true;
    Prefs.MainPassphrase = "main secret";
    f.cbEncrypt->click();
    f.edtName->setText(QStringLiteral("Renamed"));
    f.btnApply->click();
    EXPECT_TRUE(Cat(0)->IsProtected());
    EXPECT_TRUE(QFile::exists(Prefs.PrivateFolder + QStringLiteral("Renamed.vmc")));
    EXPECT_EQ(OpenNames(), (QStringList{QStringLiteral("Renamed"), QStringLiteral("Beta")}));
    EXPECT_EQ(TBookmarkTreeModel::Caption(Alpha()->Data), QStringLiteral("Renamed"));
    EXPECT_FALSE(TestSupport::ReadFile(Cat(0)->FileName).contains("http://news/"));

    // Unprotect and move it to the shared folder.
    Prefs.UseShared = true;
    Select({Alpha()});
    ASSERT_TRUE(f.cbEncrypt->isChecked());
    f.cbEncrypt->click();
    f.rbShared->click();
    f.btnApply->click();
    EXPECT_FALSE(Cat(0)->IsProtected());
    EXPECT_TRUE(Cat(0)->Shared);
    EXPECT_TRUE(QFile::exists(Prefs.SharedFolder + QStringLiteral("Renamed.vmc")));
    EXPECT_TRUE(TestSupport::ReadFile(Cat(0)->FileName).contains("http://news/"));

    // A taken name is refused before anything is written.
    MessageBoxTestHook::Reset();
    MessageBoxTestHook::SetEnabled(true);
    Select({Alpha()});
    f.edtName->setText(QStringLiteral("BETA"));
    f.memDescription->setPlainText(QStringLiteral("not written"));
    f.btnApply->click();
    EXPECT_EQ(MessageBoxTestHook::ShownTexts().size(), 1);
    TGroup root;
    ASSERT_TRUE(Cat(0)->ReadGroup(0, root));
    EXPECT_EQ(root.Name, "Renamed");
    EXPECT_NE(root.Description, "not written");
}

TEST_F(PropertiesTest, SeveralEntriesShowTheMarkerAndApplyOnlyWhatChanged)
{
    SetUrl("News", "A", "A, B", 1);
    SetUrl("Trips", "A", "B, C", 2);
    Cat(0)->AddUrl("Third", "http://third/", "B", "", 0);
    Model().ReloadChildren(Alpha());
    const QList<TBookmarkNode *> three = {Node(Alpha(), "News"), Node(Alpha(), "Third"), Node(Alpha(), "Trips")};
    TfrmProperties &f = Open(three);
    const QString marker = QStringLiteral("<multiple (3)>");
    EXPECT_EQ(f.memDescription->toPlainText(), marker);
    EXPECT_EQ(f.edtName->text(), marker);
    EXPECT_FALSE(f.edtName->isEnabled());
    EXPECT_EQ(f.edtKeywords->toPlainText(), QStringLiteral("A, B, C"));
    // The lists show the marker without holding it.
    EXPECT_EQ(f.cbRating->currentIndex(), -1);
    EXPECT_EQ(f.cbRating->placeholderText(), marker);
    EXPECT_EQ(f.windowTitle(), QStringLiteral(" Multiselection (3) Properties "));

    // Nothing changed: nothing written.
    f.btnApply->click();
    EXPECT_EQ(Url("News").Description, "A");
    EXPECT_EQ(Url("Third").Description, "B");
    EXPECT_EQ(Url("News").Rating, 1);
    EXPECT_EQ(Url("Trips").Rating, 2);

    // Text typed after the marker goes behind each description.
    f.memDescription->setPlainText(marker + QStringLiteral(" X"));
    f.btnApply->click();
    EXPECT_EQ(Url("News").Description, "A  X");
    EXPECT_EQ(Url("Third").Description, "B  X");

    // Keywords: B deleted and D typed.
    Open(three);
    f.edtKeywords->setPlainText(QStringLiteral("A, C, D"));
    f.btnApply->click();
    EXPECT_EQ(Keywords(Url("News")), "A, D");
    EXPECT_EQ(Keywords(Url("Trips")), "C, D");
    EXPECT_EQ(Keywords(Url("Third")), "D");

    // A replaced description goes to all.
    Open(three);
    f.memDescription->setPlainText(QStringLiteral("Z"));
    f.btnApply->click();
    for (const char *caption : {"News", "Trips", "Third"})
        EXPECT_EQ(Url(caption).Description, "Z") << caption;
}

TEST_F(PropertiesTest, TheDialogFollowsTheSelectionAndShowsCloseForReadOnly)
{
    TfrmProperties &f = Open({Node(Alpha(), "News")});
    Select({Node(Alpha(), "Trips")});
    EXPECT_EQ(f.edtName->text(), QStringLiteral("Trips"));
    EXPECT_TRUE(f.btnApply->isVisibleTo(&f));

    TfrmMainNew &w = *frmMainNew;
    ReopenReadOnly(QStringLiteral("Beta"));
    w.ExpandNode(Beta());
    Select({Node(Beta(), "Other")});
    EXPECT_FALSE(f.btnApply->isVisibleTo(&f));
    EXPECT_FALSE(f.btnOK->isVisibleTo(&f));
    EXPECT_EQ(f.btnCancel->text(), QStringLiteral("Close"));
    // Enter is Close there.
    f.activateWindow();
    ASSERT_TRUE(TestSupport::WaitFor([&f] { return QApplication::activeWindow() == &f; }, 2000));
    f.edtName->setFocus();
    QTest::keyClick(f.windowHandle(), Qt::Key_Return);
    EXPECT_TRUE(TestSupport::WaitFor([&f] { return !f.isVisible(); }, 2000)) << "Enter does not close";
}

TEST_F(PropertiesTest, FieldDropsKeywordColumnAndFirstPosition)
{
    Prefs.PropLeft = 0;
    Prefs.PropTop = 0;
    TfrmMainNew &w = *frmMainNew;
    TfrmProperties &f = Open({Node(Alpha(), "News")});
    // Places are the client areas' (a frame's size is the window manager's).
    EXPECT_EQ(f.geometry().topLeft(), w.geometry().topLeft() + QPoint(-100, 140));

    f.DropText(f.edtName, QStringLiteral("X"));
    EXPECT_EQ(f.edtName->text(), QStringLiteral("NewsX"));
    f.edtName->setSelection(0, 2);
    f.DropText(f.edtName, QStringLiteral("Y"));
    EXPECT_EQ(f.edtName->text(), QStringLiteral("NewsX"));
    f.edtKeywords->setPlainText(QStringLiteral("A"));
    f.DropText(f.edtKeywords, QStringLiteral("B, A"));
    EXPECT_EQ(f.edtKeywords->toPlainText(), QStringLiteral("A, B"));

    const int narrow = f.width();
    f.btnExpandRightClick();
    EXPECT_TRUE(f.KeywordListShown);
    EXPECT_GT(f.width(), narrow);
    EXPECT_EQ(f.btnExpandRight->toolTip(), QStringLiteral("Hide Keyword List"));
    EXPECT_FALSE(f.btnAdd->isEnabled());
    f.lbxKeys->item(0)->setSelected(true); // blue
    f.lbxKeys->item(2)->setSelected(true); // red
    EXPECT_TRUE(f.btnAdd->isEnabled());
    f.btnAdd->click();
    EXPECT_EQ(f.edtKeywords->toPlainText(), QStringLiteral("A, B, blue, red"));
    EXPECT_TRUE(f.Modified);

    // A press on selected text drags it out; caret and selection stay.
    QString dragged;
    TfrmProperties::TextDragHook = [&](QMimeData *data) { dragged = data->text(); };
    f.activateWindow();
    f.edtUrl->setFocus();
    f.edtUrl->setSelection(0, 4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.edtUrl->hasFocus(); }));
    QTest::mouseClick(f.edtUrl, Qt::LeftButton, Qt::NoModifier,
                      QPoint(f.edtUrl->fontMetrics().horizontalAdvance(QStringLiteral("ht")) + 4, f.edtUrl->height() / 2));
    TfrmProperties::TextDragHook = nullptr;
    EXPECT_EQ(dragged, QStringLiteral("http"));
    EXPECT_EQ(f.edtUrl->selectedText(), QStringLiteral("http"));

    f.close();
    EXPECT_EQ(QPoint(Prefs.PropLeft, Prefs.PropTop), f.geometry().topLeft());
}

// The keyword column's state goes into the settings that are saved when the
// program ends (Exit) or the session ends, while the dialog still exists.
TEST_F(PropertiesTest, KeywordColumnStateIsInTheSavedSettings)
{
    Prefs.KWPOpen = false;
    TfrmMainNew &w = *frmMainNew;
    TfrmProperties &f = Open({Node(Alpha(), "News")});
    ASSERT_FALSE(f.KeywordListShown);
    f.btnExpandRight->click();
    ASSERT_TRUE(f.KeywordListShown);
    w.mnuExitClick();
    EXPECT_TRUE(Prefs.KWPOpen);

    // The next dialog starts with the column as it was left.
    delete frmProperties;
    TfrmProperties &next = Open({Node(Alpha(), "News")});
    EXPECT_TRUE(next.KeywordListShown);
    next.btnExpandRight->click();
    w.EndSession();
    QSettings stored(Path(QStringLiteral("user/Velmora.conf")), QSettings::IniFormat);
    ASSERT_TRUE(stored.contains(QStringLiteral("Settings/KWPOpen")));
    EXPECT_FALSE(stored.value(QStringLiteral("Settings/KWPOpen")).toBool());
}

// In the lists of several entries the marker is shown, never a value: Enter
// in them adds nothing, applying leaves each entry's rating and program as
// they were, and only an item the user picked is written to all.
TEST_F(PropertiesTest, TheMarkerOfTheListsIsNeverAValue)
{
    const TTwoBrowsers browsers;
    SetUrl("News", "A", "", 1);
    SetUrl("Trips", "A", "", 2);
    SetAccess("News", 7, "", "");
    SetAccess("Trips", 8, "", "");
    const QList<TBookmarkNode *> two = {Node(Alpha(), "News"), Node(Alpha(), "Trips")};
    TfrmProperties &f = Open(two);
    const QString marker = QStringLiteral("<multiple (2)>");
    const int openWithItems = f.cbOpenWith->count();
    const int ratingItems = f.cbRating->count();
    for (QComboBox *box : {f.cbOpenWith, f.cbRating}) {
        EXPECT_FALSE(box->isEditable());
        EXPECT_EQ(box->currentIndex(), -1);
        EXPECT_EQ(box->placeholderText(), marker);
    }

    f.activateWindow();
    for (QComboBox *box : {f.cbOpenWith, f.cbRating}) {
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Return);
        QTest::keyClick(box, Qt::Key_Enter, Qt::KeypadModifier);
    }
    EXPECT_EQ(f.cbOpenWith->count(), openWithItems);
    EXPECT_EQ(f.cbRating->count(), ratingItems);
    f.memDescription->setPlainText(QStringLiteral("B"));
    f.btnApply->click();
    EXPECT_EQ(Url("News").Rating, 1);
    EXPECT_EQ(Url("Trips").Rating, 2);
    EXPECT_EQ(Url("News").OpenWith, 7);
    EXPECT_EQ(Url("Trips").OpenWith, 8);
    EXPECT_EQ(Url("Trips").Description, "B");

    // A real choice goes to every entry.
    Open(two);
    f.cbRating->setCurrentIndex(3);
    f.cbOpenWith->setCurrentIndex(0);
    f.btnApply->click();
    for (const char *caption : {"News", "Trips"}) {
        EXPECT_EQ(Url(caption).Rating, RatingValue(Prefs.Ratings.at(3))) << caption;
        EXPECT_EQ(Url(caption).OpenWith, 0) << caption;
    }

    // One entry afterwards: plain lists with its own values.
    Open({Node(Alpha(), "News")});
    EXPECT_TRUE(f.cbOpenWith->placeholderText().isEmpty());
    EXPECT_EQ(f.cbOpenWith->currentIndex(), 0);
    EXPECT_EQ(f.cbRating->currentIndex(), 3);
}

// Fields of several entries that differ show the marker; applying another
// field keeps each entry's own program, user name and password.
TEST_F(PropertiesTest, SeveralEntriesKeepTheirOwnProgramUserNameAndPassword)
{
    const TTwoBrowsers browsers;
    Cat(0)->AddUrl("Third", "http://third/", "", "", 0);
    Model().ReloadChildren(Alpha());
    SetAccess("News", 7, "me", "first");
    SetAccess("Third", 7, "me", "first");
    SetAccess("Trips", 8, "me", "second");
    const QList<TBookmarkNode *> three = {Node(Alpha(), "News"), Node(Alpha(), "Third"), Node(Alpha(), "Trips")};
    const QString marker = QStringLiteral("<multiple (3)>");
    TfrmProperties &f = Open(three);
    EXPECT_EQ(f.edtUser->text(), QStringLiteral("me"));
    EXPECT_EQ(f.edtPass->text(), marker);
    EXPECT_EQ(f.cbOpenWith->currentIndex(), -1);

    f.memDescription->setPlainText(QStringLiteral("Z"));
    f.btnApply->click();
    const struct
    {
        const char *caption;
        int32_t openWith;
        QByteArray password;
    } kept[] = {{"News", 7, "first"}, {"Third", 7, "first"}, {"Trips", 8, "second"}};
    for (const auto &k : kept) {
        const TUrl url = Url(k.caption);
        EXPECT_EQ(url.Description, "Z") << k.caption;
        EXPECT_EQ(url.OpenWith, k.openWith) << k.caption;
        EXPECT_EQ(url.UserName, "me") << k.caption;
        EXPECT_EQ(url.Password, k.password) << k.caption;
    }

    // The same program and password for all: shown as they are.
    SetAccess("Trips", 7, "me", "first");
    Open(three);
    EXPECT_EQ(f.edtPass->text(), QStringLiteral("first"));
    EXPECT_EQ(f.cbOpenWith->currentIndex(), 1);
    EXPECT_TRUE(f.cbOpenWith->placeholderText().isEmpty());
}

// F1 in the properties dialog opens the help on an entry's details.
TEST_F(PropertiesTest, F1OpensTheDetailsPageOfTheHelp)
{
    const TestSupport::TRecordingOpener opener;
    Prefs.AppDir = Path(QStringLiteral("program"));
    const QString page = Prefs.AppDir + QStringLiteral("/help/details.html");
    TestSupport::WriteFile(page, "<html></html>");
    TfrmProperties &f = Open({Node(Alpha(), "News")});
    f.edtName->setFocus();
    ASSERT_TRUE(TestSupport::PressF1In(&f));
    EXPECT_EQ(opener.WaitForOpened(), QStringList{QUrl::fromLocalFile(page).toString(QUrl::FullyEncoded)});
}

// Esc in an open drop-down list closes only the list: the dialog stays with
// what was typed, and a second Esc closes it without applying. The keys go
// to the window that has them, as a person's keys do.
TEST_F(PropertiesTest, EscInAnOpenDropDownClosesOnlyTheDropDown)
{
    TfrmProperties &f = Open({Node(Alpha(), "News")});
    for (QComboBox *combo : {f.cbRating, f.cbOpenWith}) {
        SCOPED_TRACE(combo == f.cbRating ? "Rating" : "Open with");
        ASSERT_TRUE(f.isVisible());
        // The user works in the dialog: it is the active window.
        f.activateWindow();
        ASSERT_TRUE(TestSupport::WaitFor([&f] { return QApplication::activeWindow() == &f; }, 2000));
        f.memDescription->setFocus();
        f.memDescription->moveCursor(QTextCursor::End);
        QTest::keyClicks(f.memDescription, QStringLiteral(" typed"));
        combo->setFocus();
        QTest::keyClick(combo, Qt::Key_F4);
        QWidget *popup = combo->view()->window();
        ASSERT_TRUE(TestSupport::WaitFor([popup] { return popup->isVisible(); }, 2000));
        ASSERT_EQ(QApplication::activePopupWidget(), popup);
        QTest::keyClick(popup->windowHandle(), Qt::Key_Escape);

        EXPECT_TRUE(TestSupport::WaitFor([popup] { return !popup->isVisible(); }, 2000));
        QTest::qWait(50);
        EXPECT_TRUE(f.isVisible());
        EXPECT_TRUE(f.memDescription->toPlainText().endsWith(QLatin1String(" typed")));
        EXPECT_TRUE(f.Modified);
    }
    EXPECT_EQ(f.memDescription->toPlainText(), QStringLiteral("daily typed typed"));

    // Esc in the dialog itself: Cancel, nothing written.
    f.activateWindow();
    ASSERT_TRUE(TestSupport::WaitFor([&f] { return QApplication::activeWindow() == &f; }, 2000));
    QTest::keyClick(f.windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(TestSupport::WaitFor([&f] { return !f.isVisible(); }, 2000));
    EXPECT_EQ(Url("News").Description, "daily");
}

// Properties filled with the keyboard only: Tab leaves the keyword field
// for the user name (Shift+Tab comes back), a tab or line break pasted into
// the keywords becomes a separator, and Enter presses Save, from a one-line
// field as from the keywords. The keys go to the window, as a person's do.
TEST_F(PropertiesTest, KeyboardOnlyMovesBetweenFieldsAndEnterSaves)
{
    const auto type = [](QWindow *window, const QString &text) {
        for (const QChar c : text)
            QTest::keyClick(window, c.toLatin1());
    };
    TfrmProperties &f = Open({Node(Alpha(), "News")});
    f.activateWindow();
    ASSERT_TRUE(TestSupport::WaitFor([&f] { return QApplication::activeWindow() == &f; }, 2000));
    QWindow *window = f.windowHandle();
    f.edtKeywords->setFocus();
    f.edtKeywords->moveCursor(QTextCursor::End);
    type(window, QStringLiteral(", world"));
    QTest::keyClick(window, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), f.edtUser);
    type(window, QStringLiteral("alice"));
    QTest::keyClick(window, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), f.edtKeywords);
    EXPECT_EQ(f.edtKeywords->toPlainText(), QStringLiteral("news, world"));

    // Pasted: tabs and line breaks between keywords.
    f.edtKeywords->moveCursor(QTextCursor::End);
    QApplication::clipboard()->setText(QStringLiteral("\tred\nblue\r\n\tgreen"));
    QTest::keyClick(window, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(f.edtKeywords->toPlainText(), QStringLiteral("news, world, red, blue, green"));
    type(window, QStringLiteral("x"));
    EXPECT_EQ(f.edtKeywords->toPlainText(), QStringLiteral("news, world, red, blue, greenx"));
    QTest::keyClick(window, Qt::Key_Backspace);

    // Enter in the keywords: Save, and the dialog closes.
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_TRUE(TestSupport::WaitFor([&f] { return !f.isVisible(); }, 2000));
    TUrl url = Url("News");
    EXPECT_EQ(url.UserName, "alice");
    EXPECT_EQ(Keywords(url).toStdString(), "news, world, red, blue, green");

    // Enter in a one-line field saves as well.
    Open({Node(Alpha(), "News")});
    f.activateWindow();
    ASSERT_TRUE(TestSupport::WaitFor([&f] { return QApplication::activeWindow() == &f; }, 2000));
    f.edtName->setFocus();
    f.edtName->selectAll();
    type(f.windowHandle(), QStringLiteral("Headlines"));
    QTest::keyClick(f.windowHandle(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(TestSupport::WaitFor([&f] { return !f.isVisible(); }, 2000));
    EXPECT_NE(Node(Alpha(), "Headlines"), nullptr);
}
