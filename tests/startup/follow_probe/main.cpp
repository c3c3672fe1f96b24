// Helper program of the follow test: the main window with one catalog open
// (read-only when the test holds the writer's lock), every folder expanded,
// driven by lines on standard input while its event loop runs:
//
//   select CAPTION   selects the first node with that caption ("selected",
//                    or "missing")
//   show             the details panel reads the selected entry again, then
//                    the tree as it shows (a line a node, two blanks of
//                    indent per level), "details: " and the description
//                    shown, and "end"
//   quit             ends the program
//
//   follow_probe CATALOG
#include "CatalogEnvironmentFrm.h"
#include "MainFrm.h"
#include "app/Preferences.h"
#include "app/WindowHelpers.h"
#include "platform/TextCodec.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QTreeView>

#include <cstdio>
#include <unistd.h>

namespace {

void Say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

TBookmarkNode *Find(const QString &caption)
{
    TBookmarkTreeModel &model = *frmMainNew->TreeModel;
    for (TBookmarkNode *node = model.FirstNode(); node; node = model.NextNode(node))
        if (TBookmarkTreeModel::Caption(node->Data) == caption)
            return node;
    return nullptr;
}

void Show()
{
    TfrmMainNew &w = *frmMainNew;
    w.ShowDetails();
    TBookmarkTreeModel &model = *w.TreeModel;
    for (TBookmarkNode *node = model.FirstNode(); node; node = model.NextNode(node)) {
        if (!w.IsNodeVisible(node))
            continue;
        int depth = 0;
        for (const TBookmarkNode *n = node->Parent; n; n = n->Parent)
            ++depth;
        const bool open = w.IsNodeExpanded(node);
        Say(QString(2 * depth, QLatin1Char(' ')) + TBookmarkTreeModel::Caption(node->Data) +
            (open ? QStringLiteral(" [open]") : QString()));
    }
    Say(QStringLiteral("details: ") + w.edtRemarks->toPlainText());
    Say(QStringLiteral("end"));
}

void Command(const QString &line)
{
    TfrmMainNew &w = *frmMainNew;
    if (line == QLatin1String("show")) {
        Show();
    } else if (line.startsWith(QLatin1String("select "))) {
        TBookmarkNode *node = Find(line.mid(7));
        if (node)
            w.Tree1->selectionModel()->select(w.TreeModel->IndexOf(node),
                                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        Say(node ? QStringLiteral("selected") : QStringLiteral("missing"));
    } else if (line == QLatin1String("quit")) {
        QApplication::quit();
    } else {
        Say(QStringLiteral("unknown"));
    }
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    if (argc != 2)
        return 2;
    InitPreferences();
    Prefs.TipOfTheDay = false;
    Prefs.StartCatalog.clear();
    InstallAppCatalogEnvironment();
    // The read-only notice is answered without a user.
    MessageBoxTestHook::SetEnabled(true);
    CreateMainForm();
    TfrmMainNew &w = *frmMainNew;
    w.show();
    QApplication::processEvents();
    w.FillCatalogList();
    w.OpenCatalog(QString::fromLocal8Bit(argv[1]), QByteArray());
    w.RefreshTree(false);
    w.mnuExpandClick();
    Say(w.OpenCatalogs.size() == 1 && w.OpenCatalogs.front()->Catalog->IsReadOnly() ? QStringLiteral("ready read-only")
                                                                                      : QStringLiteral("ready"));

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            QApplication::quit();
            return;
        }
        pending.append(buffer, int(got));
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            Command(line);
        }
    });
    const int result = app.exec();
    UninstallAppCatalogEnvironment();
    DestroyMainForm();
    return result;
}
