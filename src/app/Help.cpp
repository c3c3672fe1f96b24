/*
 * Turns a help context into a page and an anchor through one table, then builds the file path and
 * the file URL under the program's data folder. ShowHelp checks that the page exists before it
 * hands the URL to the shell. InstallHelpKey binds F1 so that the context is asked for at each key
 * press.
 */
#include "Help.h"

#include "DataFolders.h"
#include "Preferences.h"
#include "WindowHelpers.h"
#include "platform/Shell.h"

#include <QFileInfo>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

namespace {

// One row of the table: a context, its page in the help folder and an anchor on that page, where
// an empty anchor means the top of the page.
struct TTopicRow
{
    THelpContext Context;
    const char *File;
    const char *Anchor;
};

// Windows without a page of their own open the closest one.
const TTopicRow kTopics[] = {
    {THelpContext::Overview, "index.html", ""},
    {THelpContext::Catalogs, "catalogs.html", "opening"},
    {THelpContext::Tree, "tree.html", ""},
    {THelpContext::Details, "details.html", ""},
    {THelpContext::KeywordPanel, "keywords.html", ""},
    {THelpContext::KeywordEdit, "keywords.html", "editing"},
    {THelpContext::NewCatalog, "catalogs.html", "creating"},
    {THelpContext::Properties, "details.html", ""},
    {THelpContext::Search, "tree.html", "searching"},
    {THelpContext::ImportWizard, "catalogs.html", "importing"},
    {THelpContext::ExportWizard, "catalogs.html", "importing"},
    {THelpContext::Passphrase, "passphrases.html", ""},
    {THelpContext::PrefsGeneral, "preferences.html", "general"},
    {THelpContext::PrefsStartup, "preferences.html", "startup"},
    {THelpContext::PrefsHotkeys, "preferences.html", "hotkeys"},
    {THelpContext::PrefsBookmarks, "preferences.html", "bookmarks"},
    {THelpContext::PrefsColors, "preferences.html", "colors"},
    {THelpContext::PrefsRatings, "preferences.html", "ratings"},
    {THelpContext::PrefsProtection, "preferences.html", "protection"},
    {THelpContext::PrefsBrowsers, "preferences.html", "browsers"},
    {THelpContext::PrefsSharing, "preferences.html", "sharing"},
    {THelpContext::PrefsTools, "preferences.html", "tools"},
    {THelpContext::PrefsAbout, "preferences.html", "about"},
};

} // namespace

QList<THelpContext> AllHelpContexts()
{
    QList<THelpContext> contexts;
    // The list follows the table's row order, so a context without a row is missing from it.
    for (const TTopicRow &row : kTopics)
        contexts << row.Context;
    return contexts;
}

THelpTopic HelpTopic(THelpContext context)
{
    for (const TTopicRow &row : kTopics)
        if (row.Context == context)
            return {QString::fromLatin1(row.File), QString::fromLatin1(row.Anchor)};
    // A context without a row opens the top of the start page.
    return {QStringLiteral("index.html"), QString()};
}

QString HelpFolder()
{
    // An empty AppDir, before InitPreferences has set it, falls back to working out the data
    // folder.
    const QString folder = Prefs.AppDir.isEmpty() ? GetProgramDataFolder() : Prefs.AppDir;
    return folder + QStringLiteral("/help");
}

QString HelpFile(THelpContext context)
{
    // For example, KeywordEdit gives <folder>/help/keywords.html; the anchor stays out of the file
    // path.
    return HelpFolder() + QLatin1Char('/') + HelpTopic(context).File;
}

QUrl HelpUrl(THelpContext context)
{
    QUrl url = QUrl::fromLocalFile(HelpFile(context));
    const QString anchor = HelpTopic(context).Anchor;
    // With the anchor, the address ends in "#editing", for example; without one, it has no
    // fragment.
    if (!anchor.isEmpty())
        url.setFragment(anchor);
    return url;
}

void ShowHelp(THelpContext context)
{
    const QString file = HelpFile(context);
    // The path is captured by copy, so the lambda does not depend on a local that goes away.
    const auto fail = [file](const QString &reason) {
        ShowMessageBox(QStringLiteral("The help file %1 could not be opened: %2").arg(file, reason), mkError);
    };
    // A missing page is reported here by its file name, before the shell is asked to open
    // anything.
    if (!QFileInfo(file).isFile()) {
        fail(QStringLiteral("the file does not exist."));
        return;
    }
    // FullyEncoded percent-encodes spaces and other characters in the path for the launcher.
    Shell::OpenDocument(HelpUrl(context).toString(QUrl::FullyEncoded), fail);
}

void InstallHelpKey(QWidget *window, std::function<THelpContext()> context)
{
    // The shortcut is parented to the window and deleted with it.
    auto *key = new QShortcut(QKeySequence(Qt::Key_F1), window);
    // WindowShortcut fires wherever the focus is inside this window, but not in other windows.
    key->setContext(Qt::WindowShortcut);
    // The window is the connection's context, so the connection ends with the window. The function
    // is called at each press, so the page in front decides.
    QObject::connect(key, &QShortcut::activated, window, [context] { ShowHelp(context()); });
}

void InstallHelpKey(QWidget *window, THelpContext context)
{
    // A fixed context is wrapped as a function that always gives that same context.
    InstallHelpKey(window, [context] { return context; });
}
