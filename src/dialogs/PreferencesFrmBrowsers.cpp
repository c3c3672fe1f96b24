/*
 * Builds two preference pages on top of the shared page base. The Browsers page puts a list of
 * definition names beside a column of Edit, Remove and Add Custom buttons and refills that list
 * from a TBrowsers through Fill. The Tools page holds one wizard button each in an Import and an
 * Export group.
 */
#include "PreferencesFrmBrowsers.h"

#include "Browsers.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TPrefsBrowsersPage::TPrefsBrowsersPage(QWidget *parent)
    : TPreferencesPage(QStringLiteral("Browser Settings / Open With definitions"), parent)
{
    // Everything goes into Body, the vertical layout the base page creates under its heading.
    Body->addWidget(new QLabel(QStringLiteral("Definitions:"), this));
    cbBrowsers = new QListWidget(this);
    btnEditBrowserDef = new QPushButton(QStringLiteral("Edit"), this);
    btnRemoveBrowserDef = new QPushButton(QStringLiteral("Remove"), this);
    Button4 = new QPushButton(QStringLiteral("Add Custom..."), this);
    // Edit and Remove start disabled because nothing is selected in the freshly built list.
    btnEditBrowserDef->setEnabled(false);
    btnRemoveBrowserDef->setEnabled(false);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(btnEditBrowserDef);
    buttons->addWidget(btnRemoveBrowserDef);
    buttons->addWidget(Button4);
    // The stretch keeps the three buttons packed at the top of their column.
    buttons->addStretch();
    auto *row = new QHBoxLayout;
    // Stretch factor 1 lets the list take the spare width, and Body gets the whole row with factor
    // 1 so the list also takes the spare height.
    row->addWidget(cbBrowsers, 1);
    row->addLayout(buttons);
    Body->addLayout(row, 1);
}

void TPrefsBrowsersPage::Fill(const TBrowsers &browsers)
{
    // Clearing first makes repeated fills replace the list instead of appending to it.
    cbBrowsers->clear();
    // Starting at 1 skips entry 0, so a TBrowsers with Count() of 0 or 1 leaves the list empty.
    for (int32_t i = 1; i < browsers.Count(); ++i)
        cbBrowsers->addItem(browsers.GetName(i));
}

// Each group's trailing stretch keeps its button at the left, and the final stretch in Body pushes
// both groups to the top.
TPrefsToolsPage::TPrefsToolsPage(QWidget *parent) : TPreferencesPage(QStringLiteral("Tools"), parent)
{
    auto *import = new QGroupBox(QStringLiteral("Import"), this);
    btnWizard = new QPushButton(QStringLiteral("Start Wizard"), import);
    auto *importLayout = new QHBoxLayout(import);
    importLayout->addWidget(btnWizard);
    importLayout->addStretch();
    auto *exportGroup = new QGroupBox(QStringLiteral("Export"), this);
    btnExportWizard = new QPushButton(QStringLiteral("Start Wizard"), exportGroup);
    auto *exportLayout = new QHBoxLayout(exportGroup);
    exportLayout->addWidget(btnExportWizard);
    exportLayout->addStretch();
    Body->addWidget(import);
    Body->addWidget(exportGroup);
    Body->addStretch();
}
