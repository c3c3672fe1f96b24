// Pasting many web addresses into the tree, through the real window's paste
// (offscreen), against importing the same addresses from a bookmark file:
//   BM_ImportHtml    a 1,000-link bookmark file (one folder, the addresses
//                    and titles below) imported into a new catalog: the
//                    yardstick;
//   BM_PasteMozUrl   the clipboard holding the 1,000 addresses with their
//                    titles as text/x-moz-url, pasted onto the root of a new
//                    catalog open in the window: the command, the records,
//                    the tree's nodes, the selection and the repaint that
//                    follows (target: at most 3 x the import);
//   BM_PasteUriList  the same addresses as text/uri-list (no titles).
// Every run checks that all 1,000 entries arrived. A summary with the ratios
// follows the table.
#include "BenchCatalogs.h"
#include "BenchWindow.h"
#include "ImportExport.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>

#include <cstdio>

namespace {

constexpr int kAddresses = 1000;

// The addresses and titles, and the same as a bookmark file.
struct TLinks
{
    QList<QPair<QByteArray, QByteArray>> Links;
    QString HtmlFile;
    int Run = 0;
};
TLinks g_links;

void Fail(const QString &what)
{
    BenchWindow::Fail("bench_paste", what);
}

void Prepare()
{
    if (!g_links.HtmlFile.isEmpty())
        return;
    const QString folder = BenchWindow::Prepare("bench_paste").Dir.path();
    BenchCatalogs::TRandom random;
    QByteArray page = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n<DL><p>\n";
    for (int i = 0; i < kAddresses; ++i) {
        const QByteArray address = "http://www." + BenchCatalogs::Word(random) + ".example/" +
                                   BenchCatalogs::Word(random) + "/page" + QByteArray::number(i) + ".html";
        const QByteArray title = BenchCatalogs::Words(random, 2 + random.Below(4));
        g_links.Links.append({address, title});
        page += "<DT><A HREF=\"" + address + "\" ADD_DATE=\"1456433741\">" + title + "</A>\n";
    }
    page += "</DL><p>\n";
    g_links.HtmlFile = folder + QStringLiteral("/paste-%1.html").arg(kAddresses);
    QFile file(g_links.HtmlFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(page) != page.size())
        Fail(QStringLiteral("cannot write the bookmark file"));
    BenchWindow::ShowWindow();
}

QString NewCatalogName(const char *kind)
{
    return QStringLiteral("%1 %2").arg(QLatin1String(kind)).arg(++g_links.Run);
}

// The addresses as the clipboard holds them after a copy in a browser.
QMimeData *ClipboardData(bool titles)
{
    auto *data = new QMimeData;
    if (titles) {
        QString text;
        for (const auto &[address, title] : g_links.Links)
            text += QString::fromUtf8(address) + QLatin1Char('\n') + QString::fromUtf8(title) + QLatin1Char('\n');
        data->setData(QStringLiteral("text/x-moz-url"),
                      QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2));
    } else {
        QByteArray list;
        for (const auto &link : g_links.Links)
            list += link.first + "\r\n";
        data->setData(QStringLiteral("text/uri-list"), list);
    }
    return data;
}

void BM_ImportHtml(benchmark::State &state)
{
    Prepare();
    for (auto _ : state) {
        const QString name = NewCatalogName("Imported");
        {
            TCatalog catalog(name, false);
            if (!catalog.Open())
                Fail(QStringLiteral("cannot open the new catalog"));
            QElapsedTimer timer;
            timer.start();
            const TImportResult result = ImportNetscapeBookmarks(g_links.HtmlFile, catalog, {});
            state.SetIterationTime(timer.nsecsElapsed() / 1e9);
            if (result.Failed || result.Count != kAddresses)
                Fail(QStringLiteral("the import took %1 links: %2").arg(result.Count).arg(result.Error));
        }
        DeleteCatalogFiles(name, false);
    }
}

void BM_Paste(benchmark::State &state, bool titles)
{
    Prepare();
    TfrmMainNew &w = *frmMainNew;
    for (auto _ : state) {
        const QString name = NewCatalogName("Pasted");
        { TCatalog create(name, false); }
        w.FillCatalogList();
        w.OpenCatalog(name, QByteArray());
        if (w.OpenCatalogs.size() != 1)
            Fail(QStringLiteral("cannot open the new catalog"));
        w.RefreshTree(false);
        const QModelIndex root = w.TreeModel->IndexOf(w.TreeModel->Root(0));
        w.Tree1->selectionModel()->select(root, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QGuiApplication::clipboard()->setMimeData(ClipboardData(titles));
        w.activateWindow();
        w.Tree1->setFocus();
        QApplication::processEvents();
        if (QApplication::focusWidget() != w.Tree1)
            Fail(QStringLiteral("the tree has no focus: nothing would be pasted"));

        QElapsedTimer timer;
        timer.start();
        w.PasteNodes();
        QApplication::processEvents();
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);

        TCatalog *catalog = w.OpenCatalogs.front()->Catalog.get();
        if (catalog->ChildCount(0) != kAddresses)
            Fail(QStringLiteral("the paste made %1 entries").arg(catalog->ChildCount(0)));
        const QString file = catalog->FileName;
        w.CloseCatalog(name);
        w.RefreshTree(false);
        DeleteCatalogFiles(file);
    }
    state.counters["entries"] = kAddresses;
}

void PrintSummary(const QMap<QString, double> &seconds)
{
    const double import = seconds.value(QStringLiteral("BM_ImportHtml"));
    if (import <= 0)
        return;
    std::printf("\n  import of %d links: %.1f ms\n", kAddresses, import * 1e3);
    for (const char *name : {"BM_Paste/MozUrl", "BM_Paste/UriList"}) {
        const double paste = seconds.value(QLatin1String(name));
        if (paste > 0)
            std::printf("  %s of %d addresses: %.1f ms, %.2f x the import (target at most 3 x)\n", name, kAddresses,
                        paste * 1e3, paste / import);
    }
}

} // namespace

BENCHMARK(BM_ImportHtml)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(BM_Paste, MozUrl, true)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_Paste, UriList, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    return BenchWindow::Main(argc, argv, {}, PrintSummary);
}
