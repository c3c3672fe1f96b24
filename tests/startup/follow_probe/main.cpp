// Helper program of the follow test: the main window with one catalog open
// (read-only when the test holds the writer's lock), every folder expanded,
// driven by lines on standard input while its event loop runs:
//
//   select CAPTION   selects the first node with that caption ("selected",
//                    or "missing")
//   click CAPTION    a user's click on it in the active window: selected,
//                    the tree has the focus ("clicked", "unfocused" or
//                    "missing")
//   new-bookmark NAME
//                    the window's New Bookmark, named NAME in the caption
//                    editor with Enter ("added", or "refused: " and the
//                    boxes shown)
//   hold-follow      stops the timer that follows the catalog ("held")
//   show             the details panel reads the selected entry again, then
//                    the tree as it shows (a line a node, two blanks of
//                    indent per level), "details: " and the description
//                    shown, and "end"
//   marks            the window title, the catalog chooser's text and the
//                    catalog's item in its list, each on a line
//                    ("title: ", "chooser: ", "list: "), and "end"
//   told             the message boxes shown since the last "told" (a line
//                    "box: " each), and "end"
//   add NAME         the window's catalog takes a bookmark NAME at its root
//                    ("added" or "refused")
//   describe TEXT    the details panel's description of the selected entry
//                    becomes TEXT, typed and saved ("saved", or "refused: "
//                    and the box shown)
//   wait-node CAPTION, wait-title TEXT
//                    waits (ten seconds at the most) until the tree shows a
//                    node with that caption, or the window has that title;
//                    "yes" and the milliseconds it took, or "no"
//   quit             ends the program
//
//   follow_probe CATALOG
#include "Catalog.h"
#include "CatalogEnvironmentFrm.h"
#include "MainFrm.h"
#include "app/Preferences.h"
#include "app/WindowHelpers.h"
#include "platform/TextCodec.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <functional>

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

// Answers once the condition holds, looked at on every turn of the event
// loop's timer, or after ten seconds.
void WaitFor(std::function<bool()> condition)
{
    auto *timer = new QTimer(frmMainNew);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, clock, condition] {
        if (condition())
            Say(QStringLiteral("yes %1").arg(clock->elapsed()));
        else if (clock->elapsed() > 10000)
            Say(QStringLiteral("no"));
        else
            return;
        timer->deleteLater();
        timer->stop();
    });
    timer->start();
}

void Marks()
{
    TfrmMainNew &w = *frmMainNew;
    Say(QStringLiteral("title: ") + w.windowTitle());
    Say(QStringLiteral("chooser: ") + w.edtCatalog->text());
    for (int row = 0; row < w.lbxCatalogs->count(); ++row)
        if (!w.OpenCatalogs.empty() &&
            TfrmMainNew::CatalogItemName(w.lbxCatalogs->item(row)) == w.OpenCatalogs.front()->Name)
            Say(QStringLiteral("list: ") + w.lbxCatalogs->item(row)->text());
    Say(QStringLiteral("end"));
}

void Command(const QString &line)
{
    TfrmMainNew &w = *frmMainNew;
    if (line == QLatin1String("show")) {
        Show();
    } else if (line == QLatin1String("marks")) {
        Marks();
    } else if (line == QLatin1String("told")) {
        for (const QString &text : MessageBoxTestHook::ShownTexts())
            Say(QStringLiteral("box: ") + text);
        MessageBoxTestHook::Reset();
        MessageBoxTestHook::SetEnabled(true);
        Say(QStringLiteral("end"));
    } else if (line.startsWith(QLatin1String("add "))) {
        TCatalog *catalog = w.OpenCatalogs.empty() ? nullptr : w.OpenCatalogs.front()->Catalog.get();
        const QByteArray name = TextCodec::ToStored(line.mid(4));
        Say(catalog && catalog->AddUrl(name, "http://added.example/", "", "", 0) >= 0 ? QStringLiteral("added")
                                                                                     : QStringLiteral("refused"));
    } else if (line.startsWith(QLatin1String("describe "))) {
        const qsizetype before = MessageBoxTestHook::ShownTexts().size();
        w.edtRemarks->setFocus();
        w.edtRemarks->selectAll();
        w.edtRemarks->insertPlainText(line.mid(9));
        w.btnSaveClick();
        const QStringList shown = MessageBoxTestHook::ShownTexts().mid(before);
        Say(shown.isEmpty() && !w.DetailsModified ? QStringLiteral("saved")
                                                  : QStringLiteral("refused: ") + shown.join(QLatin1Char('|')));
    } else if (line.startsWith(QLatin1String("wait-node "))) {
        const QString caption = line.mid(10);
        WaitFor([caption] { return Find(caption) != nullptr; });
    } else if (line.startsWith(QLatin1String("wait-title "))) {
        const QString title = line.mid(11);
        WaitFor([title] { return frmMainNew->windowTitle() == title; });
    } else if (line.startsWith(QLatin1String("select "))) {
        TBookmarkNode *node = Find(line.mid(7));
        if (node)
            w.Tree1->selectionModel()->select(w.TreeModel->IndexOf(node),
                                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        Say(node ? QStringLiteral("selected") : QStringLiteral("missing"));
    } else if (line.startsWith(QLatin1String("click "))) {
        TBookmarkNode *node = Find(line.mid(6));
        if (!node) {
            Say(QStringLiteral("missing"));
            return;
        }
        w.activateWindow();
        // A window manager may keep another window active: the click goes on.
        (void)QTest::qWaitForWindowActive(&w);
        w.Tree1->setFocus();
        const QModelIndex index = w.TreeModel->IndexOf(node);
        w.Tree1->scrollTo(index);
        QTest::mouseClick(w.Tree1->viewport(), Qt::LeftButton, Qt::NoModifier, w.Tree1->visualRect(index).center());
        const bool focused = QTest::qWaitFor([&] { return w.Tree1->hasFocus(); }, 5000);
        Say(focused && w.SelectedNodes() == QList<TBookmarkNode *>{node} ? QStringLiteral("clicked")
                                                                         : QStringLiteral("unfocused"));
    } else if (line.startsWith(QLatin1String("new-bookmark "))) {
        const qsizetype before = MessageBoxTestHook::ShownTexts().size();
        w.mnuNewBookmark->trigger();
        QLineEdit *editor = nullptr;
        for (QLineEdit *edit : w.Tree1->findChildren<QLineEdit *>())
            if (edit->isVisible())
                editor = edit;
        if (editor) {
            editor->selectAll();
            QTest::keyClicks(editor, line.mid(13));
            QTest::keyClick(w.windowHandle(), Qt::Key_Return);
        }
        QStringList shown = MessageBoxTestHook::ShownTexts().mid(before);
        if (!editor)
            shown << QStringLiteral("no caption editor");
        Say(editor && shown.isEmpty() && Find(line.mid(13)) ? QStringLiteral("added")
                                                            : QStringLiteral("refused: ") + shown.join(QLatin1Char('|')));
    } else if (line == QLatin1String("hold-follow")) {
        w.FollowTimer->stop();
        Say(QStringLiteral("held"));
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
