/*
 * The export wizard's pages are built once here: choosing a catalog, the format and what to
 * include, and the destination file, each with a Complete test that the wizard asks again when the
 * watched widget signals CompleteChanged. Leaving the destination page runs its Validate,
 * ExportChosen, which asks before overwriting, calls RunExport and fills the result page's labels
 * from the count it gets. RunExport opens its own read-only catalog by the name and shared flag
 * that FillCatalogs stored in the combo box. The include options are read only when the export
 * runs, so a change made after going Back still counts.
 */
#include "ExportFrm.h"

#include "Catalog.h"
#include "CatalogEnvironment.h"
#include "Help.h"
#include "ImportExport.h"
#include "Preferences.h"
#include "WindowHelpers.h"
#include "TextCodec.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

TfrmExport::TfrmExport(QWidget *parent) : TWizardFrame(QStringLiteral("Velmora Export Wizard"), parent)
{
    InstallHelpKey(this, THelpContext::ExportWizard);
    AddWelcomePage(QStringLiteral("Welcome to the Export Wizard"),
                   QStringLiteral("This wizard will help you to export a catalog to an html file, so you can open it "
                                  "in your browser or send it to others."));

    TWizardPage *choice = AddPage(QStringLiteral("Select the catalog to export"));
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("Name:"), choice));
    cbCatalogs = new QComboBox(choice);
    cbCatalogs->setEditable(false);
    nameRow->addWidget(cbCatalogs, 1);
    static_cast<QVBoxLayout *>(choice->layout())->addLayout(nameRow);
    static_cast<QVBoxLayout *>(choice->layout())->addStretch();
    // FillCatalogs leaves no item selected, so this page stays incomplete until the user picks a
    // catalog.
    choice->Complete = [this] { return !cbCatalogs->currentText().isEmpty(); };
    connect(cbCatalogs, &QComboBox::currentIndexChanged, choice, &TWizardPage::CompleteChanged);

    TWizardPage *format = AddPage(QStringLiteral("Select the format into which you want to export"));
    auto *formatBox = new QGroupBox(format);
    auto *formatColumn = new QVBoxLayout(formatBox);
    rbNB = new QRadioButton(QStringLiteral("HTML Bookmark file"), formatBox);
    rbNB->setChecked(true);
    formatColumn->addWidget(rbNB);
    format->layout()->addWidget(formatBox);
    cbGenInfo = new QCheckBox(QStringLiteral("Include general info (description, keywords, rating)"), format);
    cbUserInfo = new QCheckBox(QStringLiteral("Include sensitive info (username, password)"), format);
    format->layout()->addWidget(cbGenInfo);
    format->layout()->addWidget(cbUserInfo);
    static_cast<QVBoxLayout *>(format->layout())->addStretch();

    TWizardPage *target = AddPage(QStringLiteral("Specify the destination path and filename:"));
    // The cast takes the first item of the page's layout, which must be a QLabel widget for the
    // cast to hold; it is read before pathRow is added, so that row is never at index 0.
    lblSource = static_cast<QLabel *>(target->layout()->itemAt(0)->widget());
    auto *pathRow = new QHBoxLayout;
    edtPath = new QLineEdit(target);
    btnBrowse = new QPushButton(QStringLiteral("Browse ..."), target);
    pathRow->addWidget(edtPath, 1);
    pathRow->addWidget(btnBrowse);
    static_cast<QVBoxLayout *>(target->layout())->addLayout(pathRow);
    static_cast<QVBoxLayout *>(target->layout())->addStretch();
    target->Complete = [this] { return !edtPath->text().isEmpty(); };
    connect(edtPath, &QLineEdit::textChanged, target, &TWizardPage::CompleteChanged);
    connect(btnBrowse, &QPushButton::clicked, this, &TfrmExport::btnBrowseClick);
    // ExportChosen returns false when the user declines to overwrite or the write fails, and true
    // once the result page's texts are set.
    target->Validate = [this] { return ExportChosen(); };

    AddResultPage();
    // The list is filled once, when the wizard is built; a catalog file made while it is open does
    // not appear.
    FillCatalogs();
}

void TfrmExport::FillCatalogs()
{
    cbCatalogs->clear();
    TCatalogEnvironment &env = CatalogEnvironment();
    std::vector<std::pair<QString, bool>> catalogs;
    auto add = [&catalogs](const QString &folder, bool shared) {
        // An empty folder would make QDir list the current directory and offer any catalog files
        // lying there.
        if (folder.isEmpty())
            return;
        // Exactly the files a catalog object opens: ".vmc" in lower case.
        const QStringList files = QDir(folder).entryList({QStringLiteral("*.vmc")},
                                                         QDir::Files | QDir::Hidden | QDir::CaseSensitive,
                                                         QDir::Unsorted);
        for (const QString &file : files) {
            // QDir::Hidden also lists dot files, which are dropped here; the rest lose their
            // four-character ".vmc", so "work.vmc" shows as "work".
            if (!file.startsWith(QLatin1Char('.')))
                catalogs.emplace_back(file.left(file.size() - 4), shared);
        }
    };
    // Shared catalogs go in first, so the stable sort keeps a shared one ahead of a private one of
    // the same name.
    if (Prefs.UseShared)
        add(env.SharedFolder(), true);
    add(env.PrivateFolder(), false);
    // Sorted as the main window's catalog list: case ignored, a shared
    // catalog before a private one of the same name.
    std::stable_sort(catalogs.begin(), catalogs.end(), [](const auto &a, const auto &b) {
        return TextCodec::CompareText(a.first, b.first) < 0;
    });
    for (const auto &[name, shared] : catalogs)
        cbCatalogs->addItem(name, shared);
    // Index -1 shows an empty box, leaving the first page incomplete until a choice is made.
    cbCatalogs->setCurrentIndex(-1);
}

int TfrmExport::RunExport(const QString &path, const QString &name, bool shared, QString *error)
{
    // A catalog object makes a new catalog when its file is missing: check
    // first, so that a catalog removed meanwhile is not recreated empty.
    if (!QFileInfo::exists(TCatalog::FolderOf(shared) + name + QStringLiteral(".vmc")))
        return 0;
    // Only read: opened read-only, so that a catalog the main window holds
    // open exports without a word about access rights.
    TCatalog catalog(name, shared, QByteArray());
    // A catalog that cannot be opened gives 0, as a missing file does, so ExportChosen reports it
    // as holding no bookmarks.
    if (!catalog.OpenForReading())
        return 0;
    // The checkboxes of the format page are read now, not when that page was left.
    const TExportResult result = ExportCatalogToHtml(path, catalog, cbGenInfo->isChecked(), cbUserInfo->isChecked());
    if (!result.Ok) {
        if (error)
            *error = result.Error;
        // -1 keeps a failed write apart from an export that simply found no bookmarks.
        return -1;
    }
    return result.Count;
}

bool TfrmExport::ExportChosen()
{
    const QString path = edtPath->text();
    // Declining leaves the wizard on the destination page with the existing file untouched.
    if (QFileInfo::exists(path) && !AskYesNo(QStringLiteral("File already exists. Overwrite it ?")))
        return false;
    const QString name = cbCatalogs->currentText();
    QString error;
    // The item data is the shared flag that FillCatalogs stored next to each name.
    const int count = RunExport(path, name, cbCatalogs->currentData().toBool(), &error);
    if (count < 0) {
        ShowMessageBox(QStringLiteral("The bookmarks could not be written to ") + path + QStringLiteral(":\n") + error,
                       mkError);
        return false;
    }
    // A count of 0 covers both an empty catalog and one that could not be opened; both get the "no
    // bookmarks" texts.
    if (count > 0) {
        lblResultTop->setText(QStringLiteral("You have successfully completed the Export Wizard."));
        lblResult->setText((count == 1 ? QStringLiteral("1 bookmark has been exported to ")
                                       : QString::number(count) + QStringLiteral(" bookmarks have been exported to ")) +
                           path);
        lblFinish->setText(QStringLiteral("To close this wizard, click Finish."));
    } else {
        lblResultTop->setText(QStringLiteral("The Export Wizard was not able to export any bookmarks."));
        lblResult->setText(QStringLiteral("No bookmarks were found in catalog ") + name);
        lblFinish->setText(
            QStringLiteral("Click Finish to close this wizard or click Back to select another catalog."));
    }
    // Finishing is offered only when something was written; otherwise the texts point the user
    // Back.
    SetFinished(count > 0);
    return true;
}

void TfrmExport::btnBrowseClick()
{
    QString chosen = Choose(ChooseSaveFile, QString(), edtPath->text(),
                            QStringLiteral("Html files (*.htm *.html);;All files (*)"), false);
    if (chosen.isEmpty())
        return;
    // Only a name with no suffix at all gets ".htm": "links" becomes "links.htm", while
    // "links.txt" stays as chosen.
    if (QFileInfo(chosen).suffix().isEmpty())
        chosen += QStringLiteral(".htm");
    edtPath->setText(chosen);
}
