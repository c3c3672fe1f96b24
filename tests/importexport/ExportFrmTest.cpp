/*
 * Drives the export wizard through its pages with next(), back() and its buttons. Page 1 picks a
 * catalog in cbCatalogs, page 2 holds the cbGenInfo and cbUserInfo choices, page 3 takes the path
 * in edtPath, and page 4 shows the result. Catalogs are made on disk by MakeWith before Open
 * builds the wizard, because the list is filled when the wizard is made. Message boxes are
 * answered through MessageBoxTestHook, which also records the texts shown. Passphrase prompts take
 * their answers from Env.Answers.
 */
#include "ExportFrm.h"
#include "ImportTestSupport.h"
#include "WizardTestSupport.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class ExportFrmTest : public WizardTest
{
protected:
    // The wizard is destroyed before the base fixture's teardown runs.
    void TearDown() override
    {
        Wizard.reset();
        WizardTest::TearDown();
    }
    // Each call replaces any earlier wizard, so a second Open after a change (new catalogs,
    // Prefs.UseShared) shows a freshly built list.
    void Open()
    {
        Wizard = std::make_unique<TfrmExport>();
        Wizard->show();
    }
    // A shared catalog is marked by a trailing "*", taken from the item's data; a shared and a
    // private catalog both named Both give "Both*" and "Both".
    QStringList Listed() const
    {
        QStringList items;
        for (int i = 0; i < Wizard->cbCatalogs->count(); ++i)
            items << Wizard->cbCatalogs->itemText(i) + (Wizard->cbCatalogs->itemData(i).toBool() ? "*" : "");
        return items;
    }
    // Pages 0 to 3 with the catalog at `index`, then the path.
    void RunTo3(int index, const QString &path)
    {
        Wizard->next();
        Wizard->cbCatalogs->setCurrentIndex(index);
        Wizard->next();
        Wizard->next();
        Wizard->edtPath->setText(path);
        ASSERT_EQ(Wizard->currentId(), 3);
    }
    std::unique_ptr<TCatalog> MakeWith(const QString &name, int bookmarks, bool shared = false,
                                       const QByteArray &passphrase = QByteArray())
    {
        auto catalog = std::make_unique<TCatalog>(name, shared, passphrase);
        EXPECT_TRUE(catalog->Open());
        for (int i = 0; i < bookmarks; ++i)
            catalog->AddUrl("b" + QByteArray::number(i), "http://b/" + QByteArray::number(i), "", "", 0);
        return catalog;
    }

    std::unique_ptr<TfrmExport> Wizard;
};

} // namespace

// Sorted as the main window's catalog list: case ignored, a shared catalog
// before a private one of the same name.
TEST_F(ExportFrmTest, ListsTheCatalogsSortedAsTheCatalogList)
{
    MakeWith("zoo", 0, true);
    MakeWith("Both", 0, true);
    MakeWith("Mine", 0);
    MakeWith("Both", 0);
    MakeWith("apple", 0);
    // Neither a dot-file nor an upper-case extension is listed; both are left out of the expected
    // list.
    TestSupport::WriteFile(Env.Private + ".hidden.vmc", "");
    TestSupport::WriteFile(Env.Private + "Upper.VMC", "");
    Open();
    EXPECT_EQ(Listed(), (QStringList{"apple", "Both*", "Both", "Mine", "zoo*"}));

    // Without shared catalogs the entries marked "*" drop out of the list.
    Prefs.UseShared = false;
    Open();
    EXPECT_EQ(Listed(), (QStringList{"apple", "Both", "Mine"}));
}

TEST_F(ExportFrmTest, NextWaitsForACatalogAndAPath)
{
    Open();
    EXPECT_EQ(Wizard->windowTitle(), QStringLiteral("Velmora Export Wizard"));
    EXPECT_FALSE(Wizard->button(QWizard::BackButton)->isEnabled());
    Wizard->next();
    EXPECT_FALSE(Wizard->button(QWizard::NextButton)->isEnabled()); // no catalogs at all

    MakeWith("Work", 1);
    Open();
    Wizard->next();
    // The combo starts with nothing chosen, so Next waits until an index is set.
    EXPECT_FALSE(Wizard->button(QWizard::NextButton)->isEnabled());
    Wizard->cbCatalogs->setCurrentIndex(0);
    EXPECT_TRUE(Wizard->button(QWizard::NextButton)->isEnabled());
    Wizard->next();
    EXPECT_FALSE(Wizard->cbGenInfo->isChecked());
    EXPECT_FALSE(Wizard->cbUserInfo->isChecked());
    Wizard->next();
    EXPECT_EQ(Wizard->lblSource->text(), QStringLiteral("Specify the destination path and filename:"));
    EXPECT_FALSE(Wizard->button(QWizard::NextButton)->isEnabled());
    Wizard->edtPath->setText("/x.htm");
    EXPECT_TRUE(Wizard->button(QWizard::NextButton)->isEnabled());
}

TEST_F(ExportFrmTest, ExportReportsTheCountAndWritesThePage)
{
    // The first bookmark gets a password, so the export can be checked for leaving it out when
    // user information is not asked for.
    auto catalog = MakeWith("Work", 7);
    const int32_t id = catalog->GetChild(0, 0);
    TUrl url;
    catalog->ReadUrl(id, url);
    url.Password = "hidden";
    catalog->WriteUrl(id, url);
    // Closed before the wizard opens the same catalog itself.
    catalog.reset();
    Open();
    const QString path = Dir.path() + "/out.htm";
    RunTo3(0, path);
    Wizard->next();
    ASSERT_EQ(Wizard->currentId(), 4);
    EXPECT_EQ(Wizard->lblResultTop->text(), QStringLiteral("You have successfully completed the Export Wizard."));
    EXPECT_EQ(Wizard->lblResult->text(), "7 bookmarks have been exported to " + path);
    // After a successful export only Finish is left; Back and Cancel are off.
    EXPECT_FALSE(Wizard->button(QWizard::BackButton)->isEnabled());
    EXPECT_FALSE(Wizard->button(QWizard::CancelButton)->isEnabled());
    const QByteArray page = ReadWholeFile(path);
    EXPECT_TRUE(page.startsWith("<!-- File created by Velmora  -->\r\n"));
    EXPECT_FALSE(page.contains("hidden")); // user information was not asked for
    Wizard->button(QWizard::FinishButton)->click();
    EXPECT_EQ(Wizard->result(), QDialog::Accepted);
}

TEST_F(ExportFrmTest, OneBookmarkIsReportedInTheSingular)
{
    MakeWith("One", 1).reset();
    Open();
    const QString path = Dir.path() + "/one.htm";
    RunTo3(0, path);
    Wizard->next();
    ASSERT_EQ(Wizard->currentId(), 4);
    EXPECT_EQ(Wizard->lblResult->text(), "1 bookmark has been exported to " + path);
}

TEST_F(ExportFrmTest, CatalogOpenElsewhereExportsWithoutAnyMessage)
{
    auto held = MakeWith("Work", 2); // as the main window holds it
    Open();
    const QString path = Dir.path() + "/held.htm";
    RunTo3(0, path);
    Wizard->next();
    EXPECT_EQ(Wizard->lblResult->text(), "2 bookmarks have been exported to " + path);
    EXPECT_EQ(Env.Infos, QStringList());
    EXPECT_EQ(MessageBoxTestHook::ShownTexts(), QStringList());
}

TEST_F(ExportFrmTest, ExistingFileIsReplacedOnlyAfterYes)
{
    MakeWith("Work", 2);
    const QString path = Dir.path() + "/out.htm";
    ASSERT_TRUE(WriteWholeFile(path, "keep me"));
    Open();
    RunTo3(0, path);
    // Answering No keeps the wizard on page 3 and leaves the old file alone. The second Next asks
    // again and is answered Yes.
    MessageBoxTestHook::PushAnswer(MessageBoxTestHook::No);
    Wizard->next();
    EXPECT_EQ(Wizard->currentId(), 3);
    EXPECT_EQ(MessageBoxTestHook::ShownTexts(), QStringList{"File already exists. Overwrite it ?"});
    EXPECT_EQ(ReadWholeFile(path), "keep me");
    MessageBoxTestHook::PushAnswer(MessageBoxTestHook::Yes);
    Wizard->next();
    EXPECT_EQ(Wizard->currentId(), 4);
    EXPECT_TRUE(ReadWholeFile(path).startsWith("<!--"));
}

TEST_F(ExportFrmTest, EmptyOrUnopenableCatalogReportsFailure)
{
    MakeWith("Empty", 0);
    Env.Answers = {QByteArray("secret")};
    // Env.Answers supplies the passphrase that creates the protected catalog. Prompts and
    // Remembered are then cleared, so the wizard has to ask again and gets no answer.
    MakeWith("Locked", 3, false, "secret");
    Env.Prompts.clear();
    Env.Remembered.clear(); // asked for again when the wizard opens it
    Open();
    const QString path = Dir.path() + "/empty.htm";
    // Indexes are looked up by text because the list is sorted, with Empty before Locked.
    RunTo3(Listed().indexOf("Empty"), path);
    Wizard->next();
    ASSERT_EQ(Wizard->currentId(), 4);
    EXPECT_EQ(Wizard->lblResultTop->text(), QStringLiteral("The Export Wizard was not able to export any bookmarks."));
    EXPECT_EQ(Wizard->lblResult->text(), QStringLiteral("No bookmarks were found in catalog Empty"));
    EXPECT_EQ(Wizard->lblFinish->text(),
              QStringLiteral("Click Finish to close this wizard or click Back to select another catalog."));
    EXPECT_TRUE(QFileInfo::exists(path)); // the empty page is still written
    EXPECT_TRUE(Wizard->button(QWizard::BackButton)->isEnabled());
    EXPECT_TRUE(Wizard->button(QWizard::CancelButton)->isEnabled());

    // Back to the catalogs; the protected one's passphrase is refused.
    Wizard->back();
    Wizard->back();
    Wizard->back();
    Wizard->cbCatalogs->setCurrentIndex(Listed().indexOf("Locked"));
    Wizard->next();
    Wizard->next();
    const QString lockedPath = Dir.path() + "/locked.htm";
    Wizard->edtPath->setText(lockedPath);
    Wizard->next();
    EXPECT_EQ(Wizard->lblResult->text(), QStringLiteral("No bookmarks were found in catalog Locked"));
    // A catalog that cannot be opened writes no page at all, unlike the empty catalog, whose page
    // was written.
    EXPECT_FALSE(QFileInfo::exists(lockedPath));
    EXPECT_EQ(Env.Prompts.size(), 1);

    // With the passphrase given it exports.
    Wizard->back();
    // One step back to the path page, then Next again with the passphrase now ready to be given.
    Env.Answers = {QByteArray("secret")};
    Wizard->next();
    EXPECT_EQ(Wizard->lblResult->text(), "3 bookmarks have been exported to " + lockedPath);
}

TEST_F(ExportFrmTest, WriteFailureIsShownAndStaysOnThePathPage)
{
    MakeWith("Work", 2);
    Open();
    // The folder does not exist, so writing fails and the wizard stays on page 3.
    RunTo3(0, Dir.path() + "/no/such/folder/out.htm");
    Wizard->next();
    EXPECT_EQ(Wizard->currentId(), 3);
    ASSERT_EQ(MessageBoxTestHook::ShownTexts().size(), 1);
    EXPECT_TRUE(MessageBoxTestHook::ShownTexts()[0].startsWith("The bookmarks could not be written to "));
}

TEST_F(ExportFrmTest, CancelOnEveryPage)
{
    MakeWith("Empty", 0);
    // page 0 cancels at once. To go further, a catalog is chosen before leaving page 1 and a path
    // is set before leaving page 3. Page 4 is reached by exporting the empty catalog, whose
    // failure result keeps Cancel enabled.
    for (int page = 0; page <= 4; ++page) {
        Open();
        for (int i = 0; i < page; ++i) {
            if (i == 1)
                Wizard->cbCatalogs->setCurrentIndex(0);
            if (i == 3)
                Wizard->edtPath->setText(Dir.path() + "/c.htm");
            Wizard->next();
        }
        ASSERT_EQ(Wizard->currentId(), page);
        Wizard->button(QWizard::CancelButton)->click();
        EXPECT_EQ(Wizard->result(), QDialog::Rejected) << page;
    }
}

TEST_F(ExportFrmTest, ExportWithSensitiveInfoIsWrittenForTheOwnerOnly)
{
    auto catalog = MakeWith("Work", 1);
    TUrl url;
    catalog->ReadUrl(catalog->GetChild(0, 0), url);
    url.UserName = "ann";
    url.Password = "hidden";
    catalog->WriteUrl(catalog->GetChild(0, 0), url);
    catalog.reset();
    const QString path = Dir.path() + "/out.htm";
    ASSERT_TRUE(WriteWholeFile(path, "an earlier export"));
    // The earlier export is readable by everyone, so the check below shows that the mode is
    // narrowed when user information is written.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    Open();
    Wizard->next();
    Wizard->cbCatalogs->setCurrentIndex(0);
    Wizard->next();
    Wizard->cbUserInfo->setChecked(true);
    Wizard->next();
    Wizard->edtPath->setText(path);
    MessageBoxTestHook::PushAnswer(MessageBoxTestHook::Yes);
    Wizard->next();
    ASSERT_EQ(Wizard->currentId(), 4);
    EXPECT_TRUE(ReadWholeFile(path).contains("Password: hidden"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask 07777 also takes in the setuid, setgid and sticky bits, so any of them being set
    // would fail the check.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}
