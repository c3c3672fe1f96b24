/*
 * Builds a wizard that creates a new catalog and fills it from one chosen source, then reports the
 * outcome on its result page. Leaving the source page fills in the label, default name and path
 * for that source. Leaving the name page checks the name. Leaving the path page runs the whole
 * import. RunImport creates the catalog, picks the importer by Source(), deletes the catalog's
 * files on cancel or failure, and sets NewCatalogName only on success. While an import runs, the
 * Importing flag stops reject() from closing the wizard.
 */
#include "ImportFrm.h"

#include "Catalog.h"
#include "Help.h"
#include "ImportExport.h"
#include "Preferences.h"
#include "Scanner.h"
#include "TextCodec.h"
#include "WindowHelpers.h"
#include "WorkProgress.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Texts for one import source. BrowseTitle is set only for the folder sources and Filter only for
// the file sources, and Button1Click picks the kind of dialog by whether Filter is null.
struct TSourceTexts
{
    const char *Label;
    const char *DefaultName;
    const char *BrowseTitle; // folder sources
    const char *Filter;      // file sources
    const char *Failure;
};

// Indexed by Source(), so the order must stay Favorites, Netscape, Opera, folder of files.
const TSourceTexts kSources[] = {
    {"Bookmarks will be imported from this folder:", "Imported Internet Explorer Favorites",
     "Select Favorites folder", nullptr, "No favorites were found in "},
    {"Bookmarks will be imported from this file:", "Imported Netscape Bookmarks", nullptr,
     "Netscape bookmark files (*.html *.HTML *.htm *.HTM);;All files (*)", "No bookmarks were found in the file "},
    {"Bookmarks will be imported from this file:", "Imported Opera Bookmarks", nullptr,
     "Opera bookmark files (*.adr *.ADR);;All files (*)", "No bookmarks were found in the file "},
    {"Shortcuts will be created to files and folders below this folder:", "My Shortcuts",
     "Select root to creating shortcuts", nullptr, "No bookmarks were found in the file "},
};

} // namespace

TfrmImport::TfrmImport(QWidget *parent) : TWizardFrame(QStringLiteral("Velmora Import Wizard"), parent)
{
    InstallHelpKey(this, THelpContext::ImportWizard);
    AddWelcomePage(QStringLiteral("Welcome to the Import Wizard"),
                   QStringLiteral("This wizard will help you to import your existing Internet Explorer Favorites, "
                                  "Netscape Bookmarks or Opera Bookmarks and create a new catalog for it."));

    TWizardPage *sources = AddPage(QStringLiteral("Select the items you want to import"));
    auto *sourceBox = new QGroupBox(sources);
    auto *sourceColumn = new QVBoxLayout(sourceBox);
    rbIE = new QRadioButton(QStringLiteral("Internet Explorer Favorites"), sourceBox);
    rbNB = new QRadioButton(QStringLiteral("Netscape/ Mozilla Bookmarks"), sourceBox);
    rbOB = new QRadioButton(QStringLiteral("Opera Bookmarks"), sourceBox);
    rbFF = new QRadioButton(QStringLiteral("Create shortcut collection to files and folders"), sourceBox);
    for (QRadioButton *button : {rbIE, rbNB, rbOB, rbFF})
        sourceColumn->addWidget(button);
    // Every browser exports its bookmarks as such an HTML file.
    rbNB->setChecked(true);
    sources->layout()->addWidget(sourceBox);
    auto *note = new QLabel(QStringLiteral("To import from multiple sources you must run this wizard multiple times."),
                            sources);
    note->setWordWrap(true);
    sources->layout()->addWidget(note);
    static_cast<QVBoxLayout *>(sources->layout())->addStretch();
    // Each time page 1 is left, the name and path are reset to the chosen source's defaults. A
    // name typed earlier is therefore replaced after going Back and Forward again.
    sources->Validate = [this] {
        SourceChosen();
        return true;
    };

    TWizardPage *naming = AddPage(QStringLiteral("Enter a name for the new catalog"));
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("Name:"), naming));
    edtName = new QLineEdit(naming);
    nameRow->addWidget(edtName, 1);
    static_cast<QVBoxLayout *>(naming->layout())->addLayout(nameRow);
    rbPrivate = new QRadioButton(QStringLiteral("Private catalog"), naming);
    rbShared = new QRadioButton(QStringLiteral("Public catalog"), naming);
    auto *kind = new QButtonGroup(naming);
    kind->addButton(rbPrivate);
    kind->addButton(rbShared);
    rbPrivate->setChecked(true);
    naming->layout()->addWidget(rbPrivate);
    naming->layout()->addWidget(rbShared);
    static_cast<QVBoxLayout *>(naming->layout())->addStretch();
    // On a bad name, NameChosen shows the error and returns false.
    naming->Validate = [this] { return NameChosen(); };

    TWizardPage *source = AddPage(QString());
    // Takes the first widget in the page's layout as the source label, which SourceChosen later
    // retitles. The page is added with an empty title for this reason.
    lblSource = static_cast<QLabel *>(source->layout()->itemAt(0)->widget());
    auto *pathRow = new QHBoxLayout;
    edtPath = new QLineEdit(source);
    Button1 = new QPushButton(QStringLiteral("Browse ..."), source);
    pathRow->addWidget(edtPath, 1);
    pathRow->addWidget(Button1);
    static_cast<QVBoxLayout *>(source->layout())->addLayout(pathRow);
    static_cast<QVBoxLayout *>(source->layout())->addStretch();
    connect(Button1, &QPushButton::clicked, this, &TfrmImport::Button1Click);
    // RunImport always returns true, so the result page is reached and shows success, failure or
    // cancel alike.
    source->Validate = [this] { return RunImport(); };

    AddResultPage();
    // Cancel clears the name, so the caller never sees a catalog from a wizard that was cancelled.
    connect(button(QWizard::CancelButton), &QAbstractButton::clicked, this, [this] { NewCatalogName.clear(); });
}

void TfrmImport::showEvent(QShowEvent *event)
{
    // Prefs.UseShared is read again on every show. When sharing is off, both choices are disabled
    // and Private is forced, so RunImport cannot ask for a shared catalog.
    rbPrivate->setEnabled(Prefs.UseShared);
    rbShared->setEnabled(Prefs.UseShared);
    if (!Prefs.UseShared)
        rbPrivate->setChecked(true);
    TWizardFrame::showEvent(event);
}

int TfrmImport::Source() const
{
    // Checks Netscape, Opera and folder in turn and falls back to 0, so Favorites is the answer
    // when rbIE or no button is checked.
    return rbNB->isChecked() ? 1 : rbOB->isChecked() ? 2 : rbFF->isChecked() ? 3 : 0;
}

// For example, with Opera chosen the index is 2: the label reads "from this file", the name
// becomes "Imported Opera Bookmarks" and the path comes from GetOperaBookmarkFile. The
// folder-of-files source (3) starts with an empty path.
void TfrmImport::SourceChosen()
{
    const int source = Source();
    lblSource->setText(QLatin1String(kSources[source].Label));
    edtName->setText(QLatin1String(kSources[source].DefaultName));
    switch (source) {
    case 0: edtPath->setText(GetFavoritesFolder()); break;
    case 1: edtPath->setText(GetNetscapeBookmarkFile()); break;
    case 2: edtPath->setText(GetOperaBookmarkFile()); break;
    default: edtPath->clear(); break;
    }
}

bool TfrmImport::NameChosen()
{
    QString name;
    // CheckCatalogName returns an error text, or an empty one on success. It compares against
    // KnownCatalogNames and writes the accepted form of the name into name.
    const QString error = CheckCatalogName(edtName->text(), KnownCatalogNames, &name);
    if (!error.isEmpty()) {
        ShowMessageBox(error, mkError);
        return false;
    }
    // Shows the accepted form, so RunImport, which reads the edit, uses exactly that name.
    edtName->setText(name);
    return true;
}

bool TfrmImport::RunImport()
{
    const QString name = edtName->text();
    // The Shared choice counts only while sharing is enabled in the preferences.
    const bool shared = Prefs.UseShared && rbShared->isChecked();
    const QString path = edtPath->text();
    const int source = Source();
    TImportResult result;
    QString recordFile;
    {
        // A long import shows its progress and can be cancelled; meanwhile
        // the wizard does not close.
        TWorkProgress progress(this, QStringLiteral("Importing bookmarks..."), true);
        // Passes each progress report on to the dialog. The bool that progress.Step returns goes
        // back through TCatalogImportTarget::Progress, and false there cancels the import.
        const TImportProgressFn step = [&progress](const TImportProgress &at) {
            return progress.Step(at.Done, at.Total, QStringLiteral("Importing bookmarks: %1").arg(at.Count));
        };
        Importing = true;
        TCatalog catalog(name, shared, QByteArray());
        // The file name is taken before Open, so the files can be deleted below even when opening
        // fails and the importer never runs.
        recordFile = catalog.FileName;
        if (catalog.Open()) {
            TImportOptions options;
            options.UseTitle = Prefs.UseTitle;
            options.GenKey = Prefs.GenKey;
            // Captures AppDir by value and converts between stored bytes and QString on each call,
            // since the importers work on stored bytes.
            options.GenerateKeywords = [programFolder = Prefs.AppDir](const QByteArray &title) {
                QString keywords;
                GenerateKeywords(TextCodec::FromStored(title), QString(), keywords, programFolder);
                return TextCodec::ToStored(keywords);
            };
            // Opera gets no options, and sources 0 and 3 both go to ImportFavorites, which takes
            // the path as a folder.
            switch (source) {
            case 1: result = ImportNetscapeBookmarks(path, catalog, options, step); break;
            case 2: result = ImportOperaBookmarks(path, catalog, step); break;
            default: result = ImportFavorites(path, catalog, options, step); break;
            }
        }
        Importing = false;
    }
    // An import that adds zero bookmarks counts as a failure too, so its empty catalog is deleted.
    const bool succeeded = result.Count > 0 && !result.Failed && !result.Cancelled;
    if (result.Cancelled) {
        DeleteCatalogFiles(recordFile);
        NewCatalogName.clear();
        lblResultTop->setText(QStringLiteral("Import cancelled."));
        lblResult->setText(QStringLiteral("No bookmarks were imported and no catalog was created."));
        lblFinish->setText(QStringLiteral("Click Finish to close this wizard or click Back to select another file."));
    } else if (succeeded) {
        NewCatalogName = name;
        lblResultTop->setText(QStringLiteral("You have successfully completed the Import Wizard."));
        // For example, Count 1 gives "1 bookmark has been imported.", while Count 12 gives "12
        // bookmarks have been imported."
        lblResult->setText((result.Count == 1 ? QStringLiteral("1 bookmark has been imported. ")
                                              : QString::number(result.Count) +
                                                    QStringLiteral(" bookmarks have been imported. ")) +
                           QStringLiteral("A new catalog named '") + name +
                           QStringLiteral("' has been added to your list."));
        lblFinish->setText(QStringLiteral("To close this wizard, click Finish."));
    } else {
        DeleteCatalogFiles(recordFile);
        NewCatalogName.clear();
        lblResultTop->setText(QStringLiteral("The Import Wizard was not able to import any bookmarks."));
        // The source's failure prefix plus the path; any importer or write error follows after a
        // blank line.
        QString text = QLatin1String(kSources[source].Failure) + path;
        if (!result.Error.isEmpty())
            text += QStringLiteral("\n\n") + result.Error;
        lblResult->setText(text);
        lblFinish->setText(QStringLiteral("Click Finish to close this wizard or click Back to select another file."));
    }
    SetFinished(succeeded);
    return true;
}

void TfrmImport::reject()
{
    // Cancel, Escape and the close button wait while an import runs: its
    // own dialog cancels it.
    if (!Importing)
        TWizardFrame::reject();
}

// Opens a file dialog for sources with a filter and a folder dialog for the others, in both cases
// starting at the current path. An empty choice, as from a closed dialog, leaves the path as it
// was.
void TfrmImport::Button1Click()
{
    const int source = Source();
    const TSourceTexts &texts = kSources[source];
    QString chosen;
    if (texts.Filter)
        chosen = Choose(ChooseOpenFile, QString(), edtPath->text(), QLatin1String(texts.Filter), false);
    else
        chosen = Choose(ChooseFolder, QLatin1String(texts.BrowseTitle), edtPath->text(), QString(), true);
    if (!chosen.isEmpty())
        edtPath->setText(chosen);
}
