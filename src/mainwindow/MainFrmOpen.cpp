// Opening entries: a folder or catalog root expands; an entry goes to the
// program chosen for it, or to the desktop when none is chosen. Double
// click, Enter, "Open", "Open in New Window" and the "Open With ..." items.
#include "MainFrm.h"

#include "Browsers.h"
#include "Catalog.h"
#include "Dde.h"
#include "MainFrmFrame.h"
#include "Shell.h"
#include "app/Preferences.h"
#include "app/WindowHelpers.h"
#include "platform/TextCodec.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

namespace {

// A URL handed to a browser as its argument must not read as an option.
bool SafeUrlArgument(const QString &url)
{
    return !url.isEmpty() && !url.startsWith(QLatin1Char('-'));
}

// The question before a shared catalog's entry starts a program: any member
// of the folder's group may have written the entry.
QString StartQuestion(const QString &name, const Shell::TOpenPlan &plan)
{
    QStringList quoted;
    for (const QString &argument : plan.Arguments)
        quoted << QLatin1Char('"') + argument + QLatin1Char('"');
    const QString parameters = quoted.isEmpty() ? QStringLiteral("without parameters")
                                                : QStringLiteral("with the parameters ") + quoted.join(QLatin1Char(' '));
    return QStringLiteral("The entry \"%1\" starts the program %2 %3.\n\nIt is in a shared catalog, so another "
                          "user may have written it. Start the program?")
        .arg(name, plan.Target, parameters);
}

} // namespace

void OpenNewBrowserWindow(const QString &Service)
{
    if (Service.isEmpty())
        return;
    if (Dde::Request(Service, QStringLiteral("WWW_OpenURL"), QStringLiteral("about:blank,,0")).isEmpty())
        return;
    Dde::Request(Service, QStringLiteral("WWW_Activate"), QStringLiteral("0,0"));
}

bool OpenUrlWithBrowserDDE(const QString &Path, const QString &Service, const QString &Url)
{
    if (!SafeUrlArgument(Url))
        return false;
    // A browser that offers the service takes the address itself; otherwise
    // the program is started with it.
    if (!Service.isEmpty() &&
        !Dde::Request(Service, QStringLiteral("WWW_OpenURL"), QLatin1Char('"') + Url + QStringLiteral("\",,0"))
             .isEmpty())
        return true;
    return Shell::StartProgram(Path, {Url});
}

void TfrmMainNew::ConnectOpenHandlers()
{
    // Opening never collapses a folder: the view's own double-click toggle
    // is off, the handler expands.
    Tree1->setExpandsOnDoubleClick(false);
    connect(Tree1, &QAbstractItemView::doubleClicked, this, [this] { Tree1DblClick(); });
    connect(mnuOpen, &QAction::triggered, this, [this] { mnuOpenClick(); });
    connect(mnuOpenNew, &QAction::triggered, this, [this] { mnuOpenNewClick(); });
}

void TfrmMainNew::mnuOpenClick()
{
    OpenBookMark(false, 0);
}

void TfrmMainNew::mnuOpenNewClick()
{
    OpenBookMark(true, 0);
}

void TfrmMainNew::Tree1DblClick()
{
    OpenBookMark(false, 0);
}

void TfrmMainNew::OpenWithClick(QAction *item)
{
    const int index = item->data().toInt();
    const TBrowsers &browsers = BrowserList();
    if (index < 0 || index >= browsers.Count())
        return;
    OpenBookMark(false, browsers.GetID(index));
}

void TfrmMainNew::FillOpenWithMenu()
{
    if (SelectedNodes().isEmpty())
        return;
    mnuOpenWith->clear();
    const TBrowsers &browsers = BrowserList();
    for (int32_t i = 1; i < browsers.Count(); ++i) {
        QAction *item = mnuOpenWith->addAction(browsers.GetName(i));
        item->setData(i);
        connect(item, &QAction::triggered, this, [this, item] { OpenWithClick(item); });
    }
}

void TfrmMainNew::OpenBookMark(bool NewWindow, int32_t BrowserId)
{
    TBookmarkNode *node = FirstSelectedNode();
    if (!node)
        return;
    if (!IsEntryKind(node->Data.Kind)) {
        ExpandNode(node);
        return;
    }
    if (!node->Data.Catalog || !node->Data.Catalog->ReadUrl(node->Data.Id, ScratchUrl))
        return;
    const QString url = TextCodec::FromStored(ScratchUrl.Url);
    if (url.isEmpty())
        return;

    const int32_t ownChoice = ScratchUrl.OpenWith;
    QString path, service;
    bool useDde = false;
    BrowserList().GetByID(BrowserId != 0 ? BrowserId : ownChoice, path, useDde, service);

    // The shell layer tells web addresses (handed over whole, ".exe" in
    // them or not) from command lines of a program file.
    const bool throughShell = BrowserId == 0 && (ownChoice == 0 || path.isEmpty());
    Shell::TOpenPlan plan;
    if (throughShell) {
        plan = Shell::PlanOpen(url);
        // A program named in a shared catalog starts only when the user
        // says so; No (the default) starts nothing and says nothing more.
        if (plan.Kind == Shell::TOpenPlan::Program && node->Data.Catalog->Shared &&
            !AskYesNo(StartQuestion(TextCodec::FromStored(node->Data.Name), plan), true))
            return;
    }

    if (NewWindow)
        OpenNewBrowserWindow(service);

    bool opened = false;
    if (throughShell) {
        opened = Shell::CarryOut(plan);
    } else if (useDde) {
        opened = OpenUrlWithBrowserDDE(path, service, url);
    } else {
        opened = SafeUrlArgument(url) && Shell::StartProgram(path, {url});
    }

    if (!opened) {
        QString text = QStringLiteral("File ") + url + QStringLiteral(" could not be opened");
        if (!plan.Refusal.isEmpty())
            text += QStringLiteral("\n\n") + plan.Refusal;
        ShowMessageBox(text, mkError);
        return;
    }
    if (Prefs.MinimizeOnBrowser) {
        SetTrayState(false);
        HideMainForm();
        if (TrayAvailable())
            CoolTrayIcon1->show();
    }
}
