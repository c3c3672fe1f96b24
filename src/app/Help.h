// The help: HTML pages in the "help" folder of the program's data folder, opened in
// the desktop's browser through xdg-open. Every window that has help names
// a context; this table turns a context into its page and anchor.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

enum class THelpContext {
    Overview,     // the main window's toolbar and the Help button
    Catalogs,     // the catalog chooser
    Tree,
    Details,      // the details panel
    KeywordPanel,
    KeywordEdit,  // the dialog that edits one keyword
    NewCatalog,
    Properties,
    Search,
    ImportWizard,
    ExportWizard,
    Passphrase,   // entering a passphrase and setting a new one
    // The preferences' pages, in page order.
    PrefsGeneral,
    PrefsStartup,
    PrefsHotkeys,
    PrefsBookmarks,
    PrefsColors,
    PrefsRatings,
    PrefsProtection,
    PrefsBrowsers,
    PrefsSharing,
    PrefsTools,
    PrefsAbout,
};

struct THelpTopic
{
    QString File;   // a page of the help folder
    QString Anchor; // an id on that page; empty for its top
};

// Every context, in declaration order.
QList<THelpContext> AllHelpContexts();
THelpTopic HelpTopic(THelpContext context);
// The help folder: "help" in the program's data folder (Prefs.AppDir, else
// GetProgramDataFolder()).
QString HelpFolder();
// The file and the file:// address (with the anchor) of a context's page.
QString HelpFile(THelpContext context);
QUrl HelpUrl(THelpContext context);

// Opens the context's page in the desktop's browser. A page that does not
// exist, no xdg-open, or no program to show it give an error box naming the
// file (the last two once xdg-open has given up). A viewer that showed the
// page and then failed or was ended by a signal is no missing program: it
// gives no box.
void ShowHelp(THelpContext context);

// F1 anywhere in the window opens the help of the context the function
// gives at that moment (the page in front, the focused part).
void InstallHelpKey(QWidget *window, std::function<THelpContext()> context);
void InstallHelpKey(QWidget *window, THelpContext context);
