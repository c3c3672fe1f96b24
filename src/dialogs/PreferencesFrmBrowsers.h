// The Browsers and Tools pages of the preferences dialog. The Browsers page
// lists the browser definitions (entry 0, the desktop's default browser, is
// never listed: list row r is definition r + 1); the Tools page starts the
// import and export wizards.
#pragma once

#include "PreferencesFrmPages.h"

class TBrowsers;

class TPrefsBrowsersPage : public TPreferencesPage
{
    Q_OBJECT
public:
    explicit TPrefsBrowsersPage(QWidget *parent = nullptr);
    QListWidget *cbBrowsers;
    QPushButton *btnEditBrowserDef;   // "Edit"
    QPushButton *btnRemoveBrowserDef; // "Remove"
    QPushButton *Button4;             // "Add Custom..."
    // Lists the names of the definitions from index 1 on.
    void Fill(const TBrowsers &browsers);
};

class TPrefsToolsPage : public TPreferencesPage
{
    Q_OBJECT
public:
    explicit TPrefsToolsPage(QWidget *parent = nullptr);
    QPushButton *btnWizard;       // import
    QPushButton *btnExportWizard; // export
};
