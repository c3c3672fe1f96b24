// The folder chooser and the browser definition dialog.
#include "CustomOpenWith.h"
#include "FolderSelectFrm.h"
#include "TestSupport.h"

#include "../catalog_ui/ModalDriver.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

// The names the tree shows below a folder, once the model has read it.
QStringList ShownChildren(TfrmFolderSelect &dialog, const QString &folder)
{
    // The model reads folders lazily: looking a folder up by path gives its index, and fetchMore
    // starts the read only when canFetchMore says the folder has not been read yet.
    const QModelIndex parent = dialog.Model->index(folder);
    if (dialog.Model->canFetchMore(parent))
        dialog.Model->fetchMore(parent);
    // The read finishes asynchronously, so the row count is polled for up to 3000 ms; a folder
    // that shows no rows fails here too, so callers pass only folders that hold a subfolder.
    if (!QTest::qWaitFor([&] { return dialog.Model->rowCount(parent) > 0; }, 3000))
        ADD_FAILURE() << "the tree never read " << qPrintable(folder);
    QTest::qWait(50); // rows of one folder arrive together
    QStringList names;
    for (int row = 0; row < dialog.Model->rowCount(parent); ++row)
        names << dialog.Model->fileName(dialog.Model->index(row, 0, parent));
    // Sorting keeps the comparison from depending on the order in which the model lists its rows.
    names.sort();
    return names;
}

} // namespace

TEST(FolderSelectFrmTest, ShowsFoldersOnlyAndNoLinks)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("Catalogs/Inner"));
    QDir(dir.path()).mkpath(QStringLiteral("Other"));
    TestSupport::WriteFile(dir.filePath(QStringLiteral("file.txt")), "x");
    // A link back up would make an endless tree.
    ASSERT_TRUE(QFile::link(dir.path(), dir.filePath(QStringLiteral("Catalogs/loop"))));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("Other")), dir.filePath(QStringLiteral("to other"))));

    TfrmFolderSelect dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Select folder"));
    EXPECT_EQ(dialog.lblSearch->text(), QStringLiteral("Select folder for shared catalogs:"));
    EXPECT_EQ(dialog.Button1->text(), QStringLiteral("Create Folder"));
    // At the top, file.txt and the link "to other" are left out, and below Catalogs the "loop"
    // link is left out, so only real folders remain: Catalogs and Other, then Inner.
    EXPECT_EQ(ShownChildren(dialog, dir.path()), (QStringList{"Catalogs", "Other"}));
    EXPECT_EQ(ShownChildren(dialog, dir.filePath(QStringLiteral("Catalogs"))), QStringList{"Inner"});
}

TEST(FolderSelectFrmTest, OkTakesTheSelectedFolderCancelLeavesThePath)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("Start"));
    QDir(dir.path()).mkpath(QStringLiteral("Chosen"));
    TfrmFolderSelect dialog;

    // Cancel: the caller's folder stays.
    dialog.FolderPath = dir.filePath(QStringLiteral("Start"));
    bool okEnabled = false;
    QString selected;
    // The step runs while exec() is modal, so it only records what it sees; the checks come after
    // exec() returns.
    ModalDriver cancel(&dialog, {[&] {
                           okEnabled = dialog.btnOk->isEnabled();
                           selected = dialog.SelectedPath();
                           dialog.btnCancel->click();
                       }});
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_TRUE(okEnabled);
    // A FolderPath naming an existing folder starts out selected with OK enabled, and Cancel
    // leaves FolderPath as it was.
    EXPECT_EQ(selected, dir.filePath(QStringLiteral("Start")));
    EXPECT_EQ(dialog.FolderPath, dir.filePath(QStringLiteral("Start")));

    // Nothing selected: OK is disabled; another folder chosen: OK takes it.
    dialog.FolderPath = dir.filePath(QStringLiteral("missing"));
    bool okWithoutSelection = true;
    ModalDriver choose(&dialog, {[&] {
                           okWithoutSelection = dialog.btnOk->isEnabled();
                           ASSERT_TRUE(dialog.BrowseTo(dir.filePath(QStringLiteral("Chosen"))));
                           dialog.btnOk->click();
                       }});
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_FALSE(okWithoutSelection);
    EXPECT_EQ(dialog.FolderPath, dir.filePath(QStringLiteral("Chosen")));
}

TEST(FolderSelectFrmTest, CreateFolderMakesANewFolderInTheSelectedOne)
{
    QTemporaryDir dir;
    // With "New Folder" already taken, the created folder gets the suffix " (2)".
    QDir(dir.path()).mkpath(QStringLiteral("New Folder"));
    TfrmFolderSelect dialog;
    dialog.FolderPath = dir.path();
    dialog.show();
    dialog.Button1->click();
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("New Folder (2)"))).exists());
    // The created folder becomes the selection, and with a selection OK is enabled.
    EXPECT_EQ(dialog.SelectedPath(), dir.filePath(QStringLiteral("New Folder (2)")));
    EXPECT_TRUE(dialog.btnOk->isEnabled());
}

TEST(CustomOpenWithTest, NameRuleAndDdeSwitch)
{
    TfrmOpenWith dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Custom Open With"));
    EXPECT_FALSE(dialog.btnOk->isEnabled());
    EXPECT_FALSE(dialog.cbUseDDE->isChecked());
    EXPECT_FALSE(dialog.edtDDEName->isEnabled());
    EXPECT_FALSE(dialog.lblDDEName->isEnabled());
    const struct {
        const char *Name;
        bool Ok;
    } names[] = {{"Firefox", true}, {"   ", false}, {"", false}, {" a ", true}};
    for (const auto &n : names) {
        dialog.edtName->setText(QLatin1String(n.Name));
        EXPECT_EQ(dialog.btnOk->isEnabled(), n.Ok) << n.Name;
    }
    // The DDE box switches both the DDE name edit and its label, on and off.
    dialog.cbUseDDE->click();
    EXPECT_TRUE(dialog.edtDDEName->isEnabled());
    EXPECT_TRUE(dialog.lblDDEName->isEnabled());
    dialog.cbUseDDE->click();
    EXPECT_FALSE(dialog.edtDDEName->isEnabled());
}

TEST(CustomOpenWithTest, ChoosingTheProgramFillsPathAndDdeName)
{
    TfrmOpenWith dialog;
    dialog.edtName->setText(QStringLiteral("Mine"));
    dialog.edtPath->setText(QStringLiteral("/opt/browsers"));
    QString answer;
    QStringList asked;
    // The static hook replaces the file dialog: it records the title and starting folder it is
    // given, ignores the third argument, and returns answer as the chosen file, an empty answer
    // meaning Cancel.
    TfrmOpenWith::FileDialogHook = [&](const QString &title, const QString &folder, const QString &) {
        asked << title << folder;
        return answer;
    };
    const struct {
        const char *Chosen;
        const char *Dde;
    } cases[] = {{"/opt/b/IExplore.exe", "IExplore"}, {"/opt/b/my.browser.exe", "my"}, {"/usr/bin/firefox", ""}};
    for (const auto &c : cases) {
        answer = QLatin1String(c.Chosen);
        dialog.btnSelect->click();
        EXPECT_EQ(dialog.edtPath->text(), QLatin1String(c.Chosen));
        EXPECT_EQ(dialog.edtDDEName->text(), QLatin1String(c.Dde));
    }
    EXPECT_EQ(asked.value(0), QStringLiteral("Select Browser"));
    // Only the first click's arguments are checked: the starting folder was the path typed before
    // any choice.
    EXPECT_EQ(asked.value(1), QStringLiteral("/opt/browsers"));
    // Cancel in the file dialog changes nothing; name and DDE box untouched.
    answer.clear();
    dialog.btnSelect->click();
    // The path keeps the last choice, /usr/bin/firefox.
    EXPECT_EQ(dialog.edtPath->text(), QStringLiteral("/usr/bin/firefox"));
    EXPECT_EQ(dialog.edtName->text(), QStringLiteral("Mine"));
    EXPECT_FALSE(dialog.cbUseDDE->isChecked());
    // The hook is static and outlives the dialog, so it is cleared for later tests.
    TfrmOpenWith::FileDialogHook = nullptr;
}
