// The Browsers and Tools pages at work: the browser list edited in place
// through the browser definition dialog (the file is written by Apply,
// Cancel reads it back), and the import and export wizards.
#include "PreferencesFrm.h"
#include "PreferencesFrmBrowsers.h"

#include "Browsers.h"
#include "CustomOpenWith.h"
#include "ExportFrm.h"
#include "ImportFrm.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <memory>

void TfrmPreferences::ConnectToolHandlers()
{
    // Mouse clicks and keyboard row changes both refresh the Edit and Remove buttons.
    connect(Browsers->cbBrowsers, &QListWidget::itemClicked, this, [this] { cbBrowsersClick(); });
    connect(Browsers->cbBrowsers, &QListWidget::currentRowChanged, this, [this] { cbBrowsersClick(); });
    connect(Browsers->Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    connect(Browsers->btnEditBrowserDef, &QPushButton::clicked, this, [this] { btnEditBrowserDefClick(); });
    connect(Browsers->btnRemoveBrowserDef, &QPushButton::clicked, this, [this] { btnRemoveBrowserDefClick(); });
    connect(Tools->btnWizard, &QPushButton::clicked, this, [this] { btnImportWizardClick(); });
    connect(Tools->btnExportWizard, &QPushButton::clicked, this, [this] { btnExportWizardClick(); });
}

void TfrmPreferences::cbBrowsersClick()
{
    // Row r stands for definition r + 1, so the first row is definition 1.
    const int row = Browsers->cbBrowsers->currentRow();
    const bool selected = row >= 0 && Browsers->cbBrowsers->currentItem()->isSelected();
    Browsers->btnEditBrowserDef->setEnabled(selected);
    // The built-in browsers stay; the list shows them from index 1 on.
    Browsers->btnRemoveBrowserDef->setEnabled(selected && !BrowserList().IsBuiltIn(row + 1));
}

void TfrmPreferences::Button4Click()
{
    auto dialog = std::make_unique<TfrmOpenWith>(this);
    // A cancelled dialog adds nothing.
    if (dialog->exec() != QDialog::Accepted)
        return;
    TBrowsers &browsers = BrowserList();
    // The new definition goes last, so Count() - 1 is its index, and the row appended below keeps
    // row = index - 1 true.
    browsers.Add(dialog->edtName->text(), dialog->edtPath->text(), dialog->edtDDEName->text());
    browsers.SetUseDDE(browsers.Count() - 1, dialog->cbUseDDE->isChecked());
    Browsers->cbBrowsers->addItem(dialog->edtName->text());
}

void TfrmPreferences::btnEditBrowserDefClick()
{
    QListWidgetItem *item = Browsers->cbBrowsers->currentItem();
    if (!item || !item->isSelected())
        return;
    // The bounds test returns when the list shows a row with no definition behind it.
    const int32_t index = Browsers->cbBrowsers->currentRow() + 1;
    TBrowsers &browsers = BrowserList();
    if (index >= browsers.Count())
        return;
    auto dialog = std::make_unique<TfrmOpenWith>(this);
    dialog->setWindowTitle(browsers.GetName(index));
    dialog->edtName->setText(browsers.GetName(index));
    dialog->edtPath->setText(browsers.GetPath(index));
    dialog->edtDDEName->setText(browsers.GetDDE(index));
    dialog->cbUseDDE->setChecked(browsers.GetUseDDE(index));
    // Cancel leaves both the definition and its row untouched.
    if (dialog->exec() != QDialog::Accepted)
        return;
    // The row's text and the definition change together, so the list keeps matching BrowserList.
    item->setText(dialog->edtName->text());
    browsers.SetName(index, dialog->edtName->text());
    browsers.SetPath(index, dialog->edtPath->text());
    browsers.SetDDE(index, dialog->edtDDEName->text());
    browsers.SetUseDDE(index, dialog->cbUseDDE->isChecked());
    SetDirty();
}

void TfrmPreferences::btnRemoveBrowserDefClick()
{
    QListWidget *list = Browsers->cbBrowsers;
    QListWidgetItem *item = list->currentItem();
    if (!item || !item->isSelected())
        return;
    // By position: definitions may share a name (a custom one named like a
    // built-in one, or like the default browser).
    BrowserList().RemoveAt(list->row(item) + 1);
    // Nothing is selected afterwards; the buttons keep their state until the
    // list is clicked again.
    {
        // The blocker keeps currentRowChanged from running cbBrowsersClick while the item is
        // removed and the current row is reset.
        const QSignalBlocker blocker(list);
        // takeItem hands the item over to the caller, so it is deleted here.
        delete list->takeItem(list->row(item));
        list->setCurrentRow(-1);
        list->clearSelection();
    }
    SetDirty();
}

void TfrmPreferences::PlaceWizard(QWidget *wizard) const
{
    // With the dialog at x 1800, a wizard 400 wide and a screen 1920 wide, 2200 passes the edge,
    // so left becomes 1920 - 400 - 50 = 1470. The top stays the dialog's.
    int left = x() + 20;
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const int screenWidth = screen ? screen->geometry().width() : 0;
    if (screenWidth > 0 && left + wizard->width() > screenWidth)
        left = screenWidth - wizard->width() - 50;
    wizard->move(left, y());
}

void TfrmPreferences::btnImportWizardClick()
{
    auto wizard = std::make_unique<TfrmImport>(this);
    PlaceWizard(wizard.get());
    // The name is cleared first, because an empty name after exec means there is no catalog to
    // open.
    wizard->NewCatalogName.clear();
    wizard->KnownCatalogNames = m_host->CatalogListNames();
    wizard->exec();
    const QString name = wizard->NewCatalogName;
    if (name.isEmpty())
        return;
    // ImportCount counts the imports that gave a name, so the host can tell the first one apart.
    ++ImportCount;
    m_host->OpenImportedCatalog(name, ImportCount == 1);
}

void TfrmPreferences::btnExportWizardClick()
{
    auto wizard = std::make_unique<TfrmExport>(this);
    PlaceWizard(wizard.get());
    // The export wizard runs modal and gives nothing back to this dialog.
    wizard->exec();
}
