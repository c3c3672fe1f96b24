// A second process on the X display, in one of three parts:
//
//   clipboard_probe <handle> <id>
//     owns the clipboard with the tree's node stream (written with its own
//     process token) naming that catalog handle and record id, and a web
//     address;
//   clipboard_probe instance <catalog>
//     runs a main window of its own (settings and catalog folders from the
//     environment) with that catalog open, selects every entry of its root
//     and copies them, as a user of another instance would;
//   clipboard_probe read
//     reads the clipboard another program owns when a line arrives on its
//     standard input: prints each format it is offered as "format<TAB>data
//     in hex", then what a line edit shows after pasting it ("pasted<TAB>"
//     and the text in hex), then "end".
//
// It prints "ready" once it is set up and ends when its standard input
// closes.
#include "Catalog.h"
#include "CatalogEnvironmentFrm.h"
#include "DataObject.h"
#include "MainFrm.h"
#include "app/Preferences.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QSocketNotifier>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include <cstdio>
#include <unistd.h>

namespace {

void Say(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void OfferStream(uint32_t handle, int32_t id)
{
    TNodeStream stream;
    stream.Nodes.append({id, 5, handle, "News", ".url", 0});
    auto *data = new QMimeData;
    data->setData(CF_VIRTUALTREE, NodeStream::Write(stream));
    data->setUrls({QUrl(QStringLiteral("http://other-process.example/"))});
    QApplication::clipboard()->setMimeData(data);
}

bool CopyFromInstance(const QString &catalog)
{
    InitPreferences();
    Prefs.TipOfTheDay = false;
    Prefs.PassTwo = false;
    InstallAppCatalogEnvironment();
    CreateMainForm();
    TfrmMainNew &w = *frmMainNew;
    w.OpenCatalog(catalog, QByteArray());
    w.RefreshTree(false);
    TBookmarkNode *root = w.TreeModel->Root(0);
    if (!root)
        return false;
    w.TreeModel->LoadChildren(root);
    QItemSelection selection;
    for (const auto &child : root->Children) {
        const QModelIndex index = w.TreeModel->IndexOf(child.get());
        selection.select(index, index);
    }
    w.Tree1->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    w.CopyNodes();
    return true;
}

void ReadClipboard()
{
    const QMimeData *data = QApplication::clipboard()->mimeData();
    if (data)
        for (const QString &format : data->formats())
            Say(format.toUtf8() + '\t' + data->data(format).toHex());
    QLineEdit edit;
    edit.paste();
    Say("pasted\t" + edit.text().toUtf8().toHex());
    Say("end");
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QByteArray mode = argv[1];
    bool reading = false;
    if (mode == "instance") {
        if (argc < 3 || !CopyFromInstance(QString::fromLocal8Bit(argv[2])))
            return 3;
    } else if (mode == "read") {
        reading = true;
    } else {
        if (argc < 3)
            return 2;
        OfferStream(QByteArray(argv[1]).toUInt(), QByteArray(argv[2]).toInt());
    }

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [reading] {
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0 || !reading)
            QCoreApplication::quit();
        else
            ReadClipboard();
    });
    // Never outlives a test that forgot it.
    QTimer::singleShot(60000, &app, [] { QCoreApplication::quit(); });
    QTimer::singleShot(0, &app, [] { Say("ready"); });
    const int result = app.exec();
    if (frmMainNew) {
        UninstallAppCatalogEnvironment();
        DestroyMainForm();
    }
    return result;
}
