/*
 * Drives the import wizard through its pages as a user would, checking the catalog files it leaves
 * in the private or shared folder, the result texts and the button states. RunTo steps from the
 * welcome page (0) through source (1), name (2) and path (3) to the result page (4). Many tests
 * replace the fixture's wizard with a new one per case, so Wizard always points at the wizard
 * under test. File choosers, the file size limit and the progress hooks are swapped in for a test
 * and put back afterwards, so later tests see the defaults.
 */
#include "ExportFrm.h"
#include "ImportFrm.h"
#include "ImportTestSupport.h"
#include "WizardTestSupport.h"
#include "WorkProgress.h"

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

class ImportFrmTest : public WizardTest
{
protected:
    void SetUp() override
    {
        // The base setup runs before the wizard is built, and show() is needed because Enabled
        // counts a button only while it is visible.
        WizardTest::SetUp();
        Wizard = std::make_unique<TfrmImport>();
        Wizard->show();
    }
    void TearDown() override
    {
        // The wizard is destroyed before the base teardown runs, so it is gone before anything the
        // base class undoes.
        Wizard.reset();
        WizardTest::TearDown();
    }

    bool Enabled(QWizard::WizardButton which) const
    {
        QAbstractButton *b = Wizard->button(which);
        // A button counts as usable only when it is both visible and enabled, since QWizard hides
        // buttons that a page does not use.
        return b->isVisible() && b->isEnabled();
    }
    // Pages 0 to 3 with the given source, catalog name and path.
    void RunTo(int page, QRadioButton *source, const QString &name = QString(), const QString &path = QString())
    {
        // Each step builds on the one before: one next() leaves the welcome page, the source is
        // checked before leaving page 1, the name is typed on page 2 and the path on page 3. For
        // page 4 the import runs with that path. For example, RunTo(3, rbNB, "Mine") calls next()
        // three times and types only the name. A null name or path keeps the wizard's own default,
        // while an empty, non-null one clears the field.
        if (page >= 1)
            Wizard->next();
        if (page >= 2) {
            source->setChecked(true);
            Wizard->next();
            if (!name.isNull())
                Wizard->edtName->setText(name);
        }
        if (page >= 3) {
            Wizard->next();
            if (!path.isNull())
                Wizard->edtPath->setText(path);
        }
        if (page >= 4)
            Wizard->next();
        // ASSERT_EQ inside a void helper returns only from RunTo, so the calling test keeps
        // running after a failed walk unless it checks the page again.
        ASSERT_EQ(Wizard->currentId(), page);
    }
    bool CatalogExists(const QString &name, bool shared) const
    {
        // The folder paths are joined to the name with nothing between them, so the check relies
        // on Env.Shared and Env.Private ending in a separator.
        return QFileInfo::exists((shared ? Env.Shared : Env.Private) + name + ".vmc");
    }

    // Assigning a new wizard destroys the previous one, which tests do between cases.
    std::unique_ptr<TfrmImport> Wizard;
};

} // namespace

TEST_F(ImportFrmTest, OpensOnTheWelcomePage)
{
    EXPECT_EQ(Wizard->windowTitle(), QStringLiteral("Velmora Import Wizard"));
    EXPECT_EQ(Wizard->currentId(), 0);
    // Back is checked with isEnabled alone, while Next and Cancel must also be visible.
    EXPECT_FALSE(Wizard->button(QWizard::BackButton)->isEnabled());
    EXPECT_TRUE(Enabled(QWizard::NextButton));
    EXPECT_TRUE(Enabled(QWizard::CancelButton));
    // The HTML bookmark file every browser exports comes first.
    EXPECT_TRUE(Wizard->rbNB->isChecked());
}

// Each source with a real input: the count, the texts, the new catalog with
// its tree, and neither Back nor Cancel after success.
TEST_F(ImportFrmTest, EverySourceFillsANewCatalog)
{
    // There are two shortcuts, one in a subfolder, with lower- and upper-case extensions. The
    // whole folder counts 2, and the last case, given only News, counts 1.
    const QString favorites = Dir.path() + "/Favorites";
    TestSupport::WriteFile(favorites + "/News/a.url", "[InternetShortcut]\nURL=http://a/\n");
    TestSupport::WriteFile(favorites + "/b.URL", "[InternetShortcut]\nURL=http://b/\n");
    const struct
    {
        // A pointer to member lets each case pick its radio button from whichever wizard is
        // current in the loop.
        QRadioButton *TfrmImport::*Source;
        QString Path;
        QString Name;
        const char *Counted; // nullptr: not looked at
    } cases[] = {
        {&TfrmImport::rbIE, favorites, "Imported Internet Explorer Favorites", "2 bookmarks have been imported."},
        {&TfrmImport::rbNB, SamplePath("netscape/netscape_nested.htm"), "Imported Netscape Bookmarks",
         "8 bookmarks have been imported."},
        {&TfrmImport::rbOB, SamplePath("opera/opera6.adr"), "Imported Opera Bookmarks", nullptr},
        {&TfrmImport::rbFF, favorites + "/News", "My Shortcuts", "1 bookmark has been imported."},
    };
    for (const auto &c : cases) {
        // Each case needs a new wizard, because after a success Back and Cancel are disabled and
        // Finish closes the dialog.
        Wizard = std::make_unique<TfrmImport>();
        Wizard->show();
        // No name is given, so the field keeps the source's default, which the next check pins
        // down.
        RunTo(3, (*Wizard).*(c.Source));
        EXPECT_EQ(Wizard->edtName->text(), c.Name);
        Wizard->edtPath->setText(c.Path);
        Wizard->next();
        ASSERT_EQ(Wizard->currentId(), 4);
        EXPECT_EQ(Wizard->NewCatalogName, c.Name);
        EXPECT_EQ(Wizard->lblResultTop->text(), QStringLiteral("You have successfully completed the Import Wizard."));
        // The hotlist case has no expected count, so its result line is not compared.
        if (c.Counted) {
            EXPECT_EQ(Wizard->lblResult->text(),
                      QStringLiteral("%1 A new catalog named '%2' has been added to your list.")
                          .arg(QLatin1String(c.Counted), c.Name));
        }
        EXPECT_EQ(Wizard->lblFinish->text(), QStringLiteral("To close this wizard, click Finish."));
        EXPECT_FALSE(Wizard->button(QWizard::BackButton)->isEnabled());
        EXPECT_FALSE(Wizard->button(QWizard::CancelButton)->isEnabled());
        EXPECT_TRUE(Enabled(QWizard::FinishButton));
        // No shared choice is made here, so the catalog is expected in the private folder.
        ASSERT_TRUE(CatalogExists(c.Name, false));
        {
            // The catalog gets its own scope so it is destroyed before Finish is clicked and the
            // next case starts.
            TCatalog catalog(c.Name, false);
            ASSERT_TRUE(catalog.Open());
            // A non-empty outline shows that a tree was written, without fixing its exact shape.
            EXPECT_NE(CatalogOutline(catalog), QString());
        }
        Wizard->button(QWizard::FinishButton)->click();
        EXPECT_EQ(Wizard->result(), QDialog::Accepted);
        EXPECT_EQ(Wizard->NewCatalogName, c.Name);
    }
}

// Nothing imported (a missing file, a file of folders only, an empty
// folder): no catalog stays behind, the failure texts show, and Back leads
// to the path, from where a good one succeeds.
TEST_F(ImportFrmTest, NothingImportedRemovesTheCatalogAndBackAllowsAnotherTry)
{
    const QString foldersOnly = Dir.path() + "/folders.html";
    // The file holds a folder with one ftp link, and the test expects this to give no bookmarks.
    TestSupport::WriteFile(foldersOnly, "<DT><H3>Only</H3>\n<DL><p>\n<DT><A HREF=\"ftp://s/\">S</A>\n</DL><p>\n");
    const QString missing = Dir.path() + "/missing.html";
    RunTo(3, Wizard->rbNB, "Mine");
    // Both failures run in the same wizard, going back to page 3 between them, which shows that a
    // failed try can be repeated.
    for (const QString &path : {missing, foldersOnly}) {
        Wizard->edtPath->setText(path);
        Wizard->next();
        ASSERT_EQ(Wizard->currentId(), 4);
        EXPECT_EQ(Wizard->NewCatalogName, QString());
        EXPECT_FALSE(CatalogExists("Mine", false));
        // No file of any kind, hidden ones included, may stay in the private folder, so partial
        // files are caught as well as the .vmc.
        EXPECT_EQ(QDir(Env.Private).entryList(QDir::Files | QDir::Hidden), QStringList());
        EXPECT_EQ(Wizard->lblResultTop->text(),
                  QStringLiteral("The Import Wizard was not able to import any bookmarks."));
        // startsWith is used because the text goes on after the path.
        EXPECT_TRUE(Wizard->lblResult->text().startsWith(QStringLiteral("No bookmarks were found in the file ") + path));
        EXPECT_EQ(Wizard->lblFinish->text(),
                  QStringLiteral("Click Finish to close this wizard or click Back to select another file."));
        EXPECT_TRUE(Enabled(QWizard::BackButton));
        EXPECT_TRUE(Enabled(QWizard::CancelButton));
        Wizard->back();
        ASSERT_EQ(Wizard->currentId(), 3);
    }
    // The same name then succeeds, so a failed try leaves nothing that blocks it.
    Wizard->edtPath->setText(SamplePath("netscape/netscape_basic.htm"));
    Wizard->next();
    EXPECT_EQ(Wizard->NewCatalogName, QStringLiteral("Mine"));
    EXPECT_TRUE(CatalogExists("Mine", false));

    // An empty Favorites folder.
    Wizard = std::make_unique<TfrmImport>();
    Wizard->show();
    // The folder holds only an empty subfolder: there are folders but no shortcuts.
    QDir().mkpath(Dir.path() + "/EmptyFavorites/Sub");
    RunTo(4, Wizard->rbIE, "Favs", Dir.path() + "/EmptyFavorites");
    // This source reports a folder, not a file, with its own wording.
    EXPECT_EQ(Wizard->lblResult->text(), QStringLiteral("No favorites were found in ") + Dir.path() + "/EmptyFavorites");
    EXPECT_FALSE(CatalogExists("Favs", false));
}

// A full disk part-way through the import, from each kind of source: no
// catalog stays behind and the result names the system's reason.
TEST_F(ImportFrmTest, FailedWritePartWayRemovesTheCatalog)
{
    // Enough bookmarks that the catalog outgrows the limit part-way.
    QByteArray page;
    QByteArray hotlist = "Opera Hotlist version 2.0\nOptions: encoding = utf8, version=3\n\n";
    const QString favorites = Dir.path() + "/ManyFavorites";
    // With 400 entries per source, the written catalog is expected to outgrow the 20000-byte limit
    // before the import ends.
    for (int i = 0; i < 400; ++i) {
        const QByteArray n = QByteArray::number(i);
        page += "<DT><A HREF=\"http://x.example/" + n + "\">Bookmark number " + n + "</A>\n";
        hotlist += "#URL\n\tNAME=Bookmark number " + n + "\n\tURL=http://x.example/" + n + "\n\n";
        TestSupport::WriteFile(favorites + "/Bookmark number " + n + ".url",
                               "[InternetShortcut]\nURL=http://x.example/" + n + "\n");
    }
    const QString html = Dir.path() + "/big.html";
    TestSupport::WriteFile(html, page);
    const QString adr = Dir.path() + "/big.adr";
    TestSupport::WriteFile(adr, hotlist);
    const struct
    {
        QRadioButton *TfrmImport::*Source;
        QString Path;
    } cases[] = {
        {&TfrmImport::rbNB, html},
        {&TfrmImport::rbOB, adr},
        {&TfrmImport::rbIE, favorites},
    };
    // The expected reason is fetched from the system the same way, so the check holds in any
    // locale.
    const QString reason = QString::fromLocal8Bit(std::strerror(EFBIG));
    for (const auto &c : cases) {
        // Any failure is labelled with the current case's path.
        SCOPED_TRACE(c.Path.toStdString());
        Wizard = std::make_unique<TfrmImport>();
        Wizard->show();
        RunTo(3, (*Wizard).*(c.Source), "Full", c.Path);
        {
            // The scope ends right after the import step, so only that step runs under the 20000
            // limit and the later checks do not.
            TFileSizeLimit limit(20000);
            Wizard->next();
        }
        ASSERT_EQ(Wizard->currentId(), 4);
        EXPECT_EQ(Wizard->NewCatalogName, QString());
        EXPECT_EQ(Wizard->lblResultTop->text(),
                  QStringLiteral("The Import Wizard was not able to import any bookmarks."));
        // The label is printed on failure to show which reason was actually given.
        EXPECT_TRUE(Wizard->lblResult->text().contains(reason)) << Wizard->lblResult->text().toStdString();
        EXPECT_FALSE(CatalogExists("Full", false));
        EXPECT_EQ(QDir(Env.Private).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
}

TEST_F(ImportFrmTest, TitlesGiveDescriptionsAndKeywordsWhenTheSettingsSaySo)
{
    const QString path = Dir.path() + "/one.html";
    TestSupport::WriteFile(path, "<DT><A HREF=\"http://cars.example/\">Fast Red Cars</A>\n");
    // Both settings are on before the import; the checks below expect the title to become the
    // description and words of it to become keywords.
    Prefs.UseTitle = true;
    Prefs.GenKey = true;
    RunTo(4, Wizard->rbNB, "Cars", path);
    TCatalog catalog("Cars", false);
    ASSERT_TRUE(catalog.Open());
    TUrl url;
    // The file has one link, read back through GetChild(0, 0).
    ASSERT_TRUE(catalog.ReadUrl(catalog.GetChild(0, 0), url));
    EXPECT_EQ(url.Description, QByteArray("Fast Red Cars"));
    QByteArray keywords;
    catalog.GetKeywordText(url.KeywordIds, keywords);
    // Only containment is checked, which leaves the splitting and any further keywords open.
    EXPECT_TRUE(keywords.contains("Fast")) << keywords.toStdString();
    EXPECT_TRUE(keywords.contains("Cars")) << keywords.toStdString();
}

TEST_F(ImportFrmTest, TakenNameIsRefusedAndSourceDefaultsReturn)
{
    // The known names are given directly. The typed "work" differs from "Work" only in case and is
    // still refused, and the message repeats the spelling as typed.
    Wizard->KnownCatalogNames = {"Work"};
    RunTo(2, Wizard->rbOB, "work");
    Wizard->next();
    // Staying on page 2 is how the refusal shows.
    EXPECT_EQ(Wizard->currentId(), 2);
    EXPECT_EQ(MessageBoxTestHook::ShownTexts(),
              QStringList{"Catalog work already exists. Please enter a different name."});

    // A catalog file of that name in the shared folder is refused as well.
    TestSupport::WriteFile(Env.Shared + "Other.vmc", "");
    // "OTHER" against the file Other.vmc shows that the file check also ignores case.
    Wizard->edtName->setText("OTHER");
    Wizard->next();
    EXPECT_EQ(Wizard->currentId(), 2);

    // Back to the sources and forward again: the defaults of the source.
    Wizard->edtName->setText("Typed");
    // Going back to the sources and choosing another one replaces the typed name, and later the
    // path, with that source's defaults.
    Wizard->back();
    Wizard->rbFF->setChecked(true);
    Wizard->next();
    EXPECT_EQ(Wizard->edtName->text(), QStringLiteral("My Shortcuts"));
    Wizard->next();
    EXPECT_EQ(Wizard->lblSource->text(),
              QStringLiteral("Shortcuts will be created to files and folders below this folder:"));
    // The path field comes back empty for this source.
    EXPECT_EQ(Wizard->edtPath->text(), QString());
}

TEST_F(ImportFrmTest, SharedChoiceFollowsTheSetting)
{
    const QString sample = SamplePath("netscape/netscape_basic.htm");
    RunTo(2, Wizard->rbNB, "Public");
    // Before UseShared is cleared, the shared choice is offered.
    EXPECT_TRUE(Wizard->rbShared->isEnabled());
    Wizard->rbShared->setChecked(true);
    Wizard->next();
    Wizard->edtPath->setText(sample);
    Wizard->next();
    EXPECT_TRUE(CatalogExists("Public", true));

    // The setting is cleared before the new wizard is built, so it takes effect at construction or
    // on show.
    Prefs.UseShared = false;
    Wizard = std::make_unique<TfrmImport>();
    // Shared is checked before show(), so the test sees the wizard fall back to private even when
    // shared was selected.
    Wizard->rbShared->setChecked(true);
    Wizard->show();
    EXPECT_FALSE(Wizard->rbShared->isEnabled());
    EXPECT_TRUE(Wizard->rbPrivate->isChecked());
    RunTo(4, Wizard->rbNB, "Private", sample);
    EXPECT_TRUE(CatalogExists("Private", false));
    EXPECT_FALSE(CatalogExists("Private", true));
}

TEST_F(ImportFrmTest, CancelOnEveryPageLeavesNoCatalog)
{
    // Page 4 is included: there the import of the missing file has failed and Cancel stays
    // enabled, so cancelling must still leave nothing.
    for (int page = 0; page <= 4; ++page) {
        Wizard = std::make_unique<TfrmImport>();
        Wizard->show();
        RunTo(page, Wizard->rbNB, "Cancelled", Dir.path() + "/none.html");
        Wizard->button(QWizard::CancelButton)->click();
        EXPECT_EQ(Wizard->result(), QDialog::Rejected) << page;
        EXPECT_EQ(Wizard->NewCatalogName, QString()) << page;
        EXPECT_FALSE(CatalogExists("Cancelled", false)) << page;
    }
}

TEST_F(ImportFrmTest, BrowseUsesTheSourcesChooser)
{
    QStringList asked;
    // The choosers are static function objects; the originals are saved and put back at the end so
    // later tests get the real dialogs.
    const auto savedFolder = TWizardFrame::ChooseFolder;
    const auto savedFile = TWizardFrame::ChooseOpenFile;
    TWizardFrame::ChooseFolder = [&](QWidget *, const QString &title, const QString &path, const QString &) {
        asked << "folder:" + title + ":" + path;
        return QStringLiteral("/chosen/folder");
    };
    TWizardFrame::ChooseOpenFile = [&](QWidget *, const QString &, const QString &path, const QString &filter) {
        // Only the first ';'-separated part of the filter is recorded.
        asked << "file:" + filter.section(';', 0, 0) + ":" + path;
        return QString(); // cancelled
    };
    // The path typed in the field is what the chooser receives as its start.
    RunTo(3, Wizard->rbIE, QString(), "/start");
    Wizard->Button1->click();
    EXPECT_EQ(Wizard->edtPath->text(), QStringLiteral("/chosen/folder"));
    Wizard = std::make_unique<TfrmImport>();
    Wizard->show();
    RunTo(3, Wizard->rbOB, QString(), "/start.adr");
    Wizard->Button1->click();
    // The cancelled file chooser leaves the field as it was.
    EXPECT_EQ(Wizard->edtPath->text(), QStringLiteral("/start.adr"));
    TWizardFrame::ChooseFolder = savedFolder;
    TWizardFrame::ChooseOpenFile = savedFile;
    // The folder chooser serves one source and the file chooser the other, each with its own title
    // or filter.
    EXPECT_EQ(asked, (QStringList{"folder:Select Favorites folder:/start",
                                  "file:Opera bookmark files (*.adr *.ADR):/start.adr"}));
}

namespace {

// The progress dialog of the import under way, if one shows.
QProgressDialog *ProgressOf(QWidget *wizard)
{
    // findChildren searches recursively, and only a visible dialog counts, so a hidden one left
    // from earlier is not returned.
    for (QProgressDialog *dialog : wizard->findChildren<QProgressDialog *>()) {
        if (dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

class ImportProgressFrmTest : public ImportFrmTest
{
protected:
    void TearDown() override
    {
        // StepHook and ShowAfterMs are static, so they are reset here to no hook and 500 ms; the
        // long-import test's timing bounds assume that 500.
        TWorkProgress::StepHook = nullptr;
        TWorkProgress::ShowAfterMs = 500;
        ImportFrmTest::TearDown();
    }
};

} // namespace

// An import slowed down to over a second: after half a second a window-modal
// progress dialog over the wizard shows how far it has come, the events
// keep being handled (a timer fires), and the wizard does not close
// meanwhile. The import then ends as usual.
TEST_F(ImportProgressFrmTest, ALongImportShowsItsProgress)
{
    QByteArray page;
    for (int i = 0; i < 1000; ++i)
        page += "<DT><A HREF=\"http://x.example/" + QByteArray::number(i) + "\">Bookmark</A>\n";
    const QString html = Dir.path() + "/long.html";
    TestSupport::WriteFile(html, page);
    RunTo(3, Wizard->rbNB, "Long", html);

    QElapsedTimer clock;
    qint64 firstShownAt = -1;
    int maxValue = -1;
    bool modal = false;
    QString label;
    // The hook runs on each progress step. It slows the import, then, once a dialog is visible,
    // records when it first appeared, whether it is window-modal over the wizard, the highest
    // value and the label.
    TWorkProgress::StepHook = [&](QProgressDialog *) {
        QThread::usleep(1000);
        QProgressDialog *dialog = ProgressOf(Wizard.get());
        if (!dialog)
            return;
        // reject() is called once while the dialog shows. The wizard must still be visible at the
        // end, so closing is held off until the import is over.
        if (firstShownAt < 0) {
            firstShownAt = clock.elapsed();
            Wizard->reject(); // waits for the import
        }
        modal = dialog->windowModality() == Qt::WindowModal && dialog->parentWidget() == Wizard.get();
        maxValue = qMax(maxValue, dialog->value());
        label = dialog->labelText();
    };
    bool timerFired = false;
    // The 100 ms timer can fire only if events keep being processed while next() is running the
    // import.
    QTimer::singleShot(100, [&] { timerFired = true; });
    clock.start();
    Wizard->next();
    ASSERT_EQ(Wizard->currentId(), 4);
    // The 450 to 900 ms window brackets the 500 ms delay with room for timer slack.
    EXPECT_GE(firstShownAt, 450);
    EXPECT_LT(firstShownAt, 900);
    EXPECT_TRUE(modal);
    EXPECT_GT(maxValue, 0);
    EXPECT_TRUE(label.startsWith(QStringLiteral("Importing bookmarks: "))) << label.toStdString();
    EXPECT_TRUE(timerFired);
    EXPECT_TRUE(Wizard->isVisible());
    // The dialog must be gone once next() has returned.
    EXPECT_EQ(ProgressOf(Wizard.get()), nullptr);
    EXPECT_EQ(Wizard->NewCatalogName, QStringLiteral("Long"));
    EXPECT_TRUE(Wizard->lblResult->text().startsWith(QStringLiteral("1000 bookmarks have been imported.")));
}

// Cancel in the progress dialog, for each kind of source: the wizard says
// so, no catalog file stays behind, nothing is handed to the list, and Back
// leads to another try.
TEST_F(ImportProgressFrmTest, CancelLeavesNoCatalogBehind)
{
    const QString favorites = Dir.path() + "/Favorites";
    // The files are five folders with one shortcut each.
    for (int i = 0; i < 5; ++i)
        TestSupport::WriteFile(favorites + QStringLiteral("/Folder %1/a.url").arg(i),
                               "[InternetShortcut]\nURL=http://a/\n");
    const struct
    {
        QRadioButton *TfrmImport::*Source;
        QString Path;
    } cases[] = {
        {&TfrmImport::rbNB, SamplePath("netscape/firefox_nested.htm")},
        {&TfrmImport::rbOB, SamplePath("opera/opera-1150.adr")},
        {&TfrmImport::rbIE, favorites},
        {&TfrmImport::rbFF, favorites},
    };
    // With no delay the dialog shows from the first step, so the hook finds it at once.
    TWorkProgress::ShowAfterMs = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Path.toStdString());
        Wizard = std::make_unique<TfrmImport>();
        Wizard->show();
        RunTo(3, (*Wizard).*(c.Source), "Stopped", c.Path);
        bool pressed = false;
        // Clicks the dialog's Cancel button on the first step where the dialog is visible, and
        // only once, guarded by pressed.
        TWorkProgress::StepHook = [&](QProgressDialog *) {
            QProgressDialog *dialog = ProgressOf(Wizard.get());
            if (!dialog || pressed)
                return;
            pressed = true;
            for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
                if (button->text() == QStringLiteral("Cancel"))
                    button->click();
            }
        };
        Wizard->next();
        ASSERT_TRUE(pressed);
        ASSERT_EQ(Wizard->currentId(), 4);
        EXPECT_EQ(Wizard->lblResultTop->text(), QStringLiteral("Import cancelled."));
        EXPECT_EQ(Wizard->lblResult->text(), QStringLiteral("No bookmarks were imported and no catalog was created."));
        EXPECT_EQ(Wizard->NewCatalogName, QString());
        EXPECT_EQ(QDir(Env.Private).entryList(QDir::Files | QDir::Hidden), QStringList());
        EXPECT_TRUE(Enabled(QWizard::BackButton));
        EXPECT_TRUE(Enabled(QWizard::CancelButton));
        // The hook is cleared before the retry so the second import runs to the end.
        TWorkProgress::StepHook = nullptr;
        Wizard->back();
        Wizard->next();
        EXPECT_EQ(Wizard->NewCatalogName, QStringLiteral("Stopped"));
        EXPECT_TRUE(CatalogExists("Stopped", false));
        // Deleting the catalog lets the next case use the name Stopped again, which the name check
        // would otherwise refuse.
        DeleteCatalogFiles(QStringLiteral("Stopped"), false);
    }
}

// The file and folder choosers never start in the folder the program was
// started from: with no full path in the field, in the home folder, and once
// the user has chosen something, in that folder, in both wizards for the
// rest of the run. A full path in the field stays where it points.
TEST_F(ImportFrmTest, BrowseStartsAtHomeAndThenWhereTheUserLastChose)
{
    QTemporaryDir dir;
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString started = dir.filePath(QStringLiteral("started here"));
    const QString saves = dir.filePath(QStringLiteral("saves"));
    for (const QString &folder : {home, started, saves})
        ASSERT_TRUE(QDir().mkpath(folder));
    // HOME points at a temporary folder, which the choosers are expected to start in.
    TestSupport::ScopedEnv homeVariable("HOME", QFile::encodeName(home));
    const QString savedCurrent = QDir::currentPath();
    // The current folder is moved elsewhere, so a chooser starting there can be told apart from
    // home.
    QDir::setCurrent(started);
    // The remembered folder is shared by both wizards for the whole run, so it is cleared to keep
    // earlier tests from changing the start.
    TWizardFrame::ForgetLastFolder();

    QStringList asked;
    QString answer;
    const auto savedFolder = TWizardFrame::ChooseFolder;
    const auto savedOpen = TWizardFrame::ChooseOpenFile;
    const auto savedSave = TWizardFrame::ChooseSaveFile;
    // One recorder serves all three choosers: it logs the start path and returns whatever answer
    // holds, with an empty answer acting as a cancel.
    const auto record = [&](QWidget *, const QString &, const QString &path, const QString &) {
        asked << path;
        return answer;
    };
    TWizardFrame::ChooseFolder = record;
    TWizardFrame::ChooseOpenFile = record;
    TWizardFrame::ChooseSaveFile = record;

    // Import, nothing in the field: home. Cancelled: nothing remembered.
    RunTo(3, Wizard->rbNB, QString(), QString());
    Wizard->edtPath->clear();
    Wizard->Button1->click();
    // A name alone is no place: home, the name kept.
    Wizard->edtPath->setText(QStringLiteral("bookmarks.html"));
    Wizard->Button1->click();
    // The user chooses a file elsewhere.
    answer = saves + QStringLiteral("/bookmarks.html");
    Wizard->edtPath->clear();
    Wizard->Button1->click();
    EXPECT_EQ(Wizard->edtPath->text(), answer);

    // The export then starts where that was, with its suggested name; a full
    // path in the field is kept.
    TfrmExport exportWizard;
    exportWizard.show();
    // Clearing the answer makes the export's choosers cancel, so each click starts from the field
    // as set.
    answer.clear();
    exportWizard.btnBrowse->click();
    exportWizard.edtPath->setText(QStringLiteral("out.htm"));
    exportWizard.btnBrowse->click();
    exportWizard.edtPath->setText(home + QStringLiteral("/page.htm"));
    exportWizard.btnBrowse->click();

    TWizardFrame::ChooseFolder = savedFolder;
    TWizardFrame::ChooseOpenFile = savedOpen;
    TWizardFrame::ChooseSaveFile = savedSave;
    TWizardFrame::ForgetLastFolder();
    QDir::setCurrent(savedCurrent);
    // The six starts follow click order. The import's three clicks start at home, with the bare
    // name appended the second time. The export's clicks start at the chosen folder saves, then at
    // saves with out.htm, and then at the full path unchanged.
    EXPECT_EQ(asked, (QStringList{home, home + QStringLiteral("/bookmarks.html"), home, saves,
                                  saves + QStringLiteral("/out.htm"), home + QStringLiteral("/page.htm")}));
}
