// Helper program of the catalog kill test: makes a catalog and changes it
// with the catalog store of the program, the kill library armed right
// before the change, so that it dies (SIGKILL) at the chosen file operation
// or write of that change.
//
//   catalog_change_probe FOLDER make     makes the catalog Kill in FOLDER: a
//                                        folder of many entries (keywords,
//                                        a folder inside), a sibling folder
//   catalog_change_probe FOLDER move     moves the big folder into the sibling
//   catalog_change_probe FOLDER delete   deletes the big folder
//   catalog_change_probe FOLDER paste    pastes a copy of the big folder and
//                                        more entries into the sibling, as
//                                        one batch
//   catalog_change_probe FOLDER add      adds one entry with a new keyword
//   catalog_change_probe FOLDER properties  changes an entry's name, address
//                                        and description
//   catalog_change_probe FOLDER keywords gives an entry other keywords
//   catalog_change_probe FOLDER import   imports a bookmark file of folders
//                                        and entries (written beside FOLDER)
//   catalog_change_probe FOLDER batch    adds many entries with keywords in
//                                        one batch, as the add-bookmark
//                                        queue does
//   catalog_change_probe FOLDER protect  protects the catalog with the
//                                        passphrase the probe knows
//   catalog_change_probe FOLDER unprotect  removes the protection
//
// A change that succeeded tells the recorder of the kill library "done".
// VELMORA_SYNC_DROP=n skips the n-th sync of the change (SetSyncDrop), as if
// the code forgot it.
#include "Catalog.h"
#include "CatalogEnvironment.h"
#include "ImportExport.h"
#include "SafeWrite.h"
#include "../ProbeHooks.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

void ArmKill()
{
    ProbeHooks::ArmKillLibrary();
}

using ProbeHooks::NoteDone;

// The passphrase of a protected catalog (the tests open it with the same).
const char kPassphrase[] = "power passphrase";

// The first entry of the big folder (its folder Inside comes first).
int32_t FirstEntry(TCatalog &catalog, int32_t folder)
{
    return catalog.GetChild(folder, 1);
}

int Make(TCatalog &catalog)
{
    catalog.BeginUpdate();
    const int32_t big = catalog.AddGroup("Big", 0);
    const int32_t sibling = catalog.AddGroup("Sibling", 0);
    const int32_t inside = catalog.AddGroup("Inside", big);
    for (int i = 0; i < 80; ++i) {
        const QByteArray n = QByteArray::number(i);
        catalog.AddUrl("Entry " + n, "http://entry.example/" + n, "about " + n, i % 2 ? "alpha, beta" : "gamma",
                       i % 8 == 7 ? inside : big);
    }
    for (int i = 0; i < 3; ++i)
        catalog.AddUrl("Kept " + QByteArray::number(i), "http://kept.example/", "", "", sibling);
    return catalog.EndUpdate() ? 0 : 4;
}

// A bookmark file of three folders of 30 entries each.
QString WriteBookmarkFile(const QString &folder)
{
    QByteArray html = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n";
    for (int f = 0; f < 3; ++f) {
        html += "<DT><H3>Imported " + QByteArray::number(f) + "</H3>\n<DL><p>\n";
        for (int i = 0; i < 30; ++i)
            html += "<DT><A HREF=\"http://imported.example/" + QByteArray::number(f * 100 + i) + "\">Imported entry " +
                    QByteArray::number(i) + "</A>\n";
        html += "</DL><p>\n";
    }
    html += "</DL><p>\n";
    const QString path = folder + QStringLiteral("/../import.html");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(html) != html.size())
        return QString();
    return path;
}

int Change(TCatalog &catalog, const QByteArray &mode, const QString &folder)
{
    const int32_t big = catalog.GetChild(0, 0);
    const int32_t sibling = catalog.GetChild(0, 1);
    const QString bookmarkFile = mode == "import" ? WriteBookmarkFile(folder) : QString();
    ArmKill();
    bool ok = false;
    if (mode == "move") {
        ok = catalog.MoveItem(big, 0, sibling);
    } else if (mode == "delete") {
        ok = catalog.DeleteChild(0, big);
    } else if (mode == "paste") {
        catalog.BeginUpdate();
        catalog.CopyItem(big, sibling);
        for (int i = 0; i < 10; ++i)
            catalog.AddUrl("Pasted " + QByteArray::number(i), "http://pasted.example/", "", "pasted", sibling);
        ok = catalog.EndUpdate();
    } else if (mode == "import") {
        TImportOptions options;
        options.UseTitle = true;
        const TImportResult result = ImportNetscapeBookmarks(bookmarkFile, catalog, options);
        ok = !bookmarkFile.isEmpty() && !result.Failed && result.Count > 0;
    } else if (mode == "batch") {
        catalog.BeginUpdate();
        ok = true;
        for (int i = 0; ok && i < 40; ++i) {
            const QByteArray n = QByteArray::number(i);
            ok = catalog.AddUrl("Queued " + n, "http://queued.example/" + n, "", "queued, q" + n, 0) > 0;
        }
        if (ok)
            ok = catalog.EndUpdate();
        else
            catalog.AbandonUpdate();
    } else if (mode == "protect") {
        ok = !catalog.IsProtected() && catalog.SetPassphrase(kPassphrase);
    } else if (mode == "unprotect") {
        ok = catalog.IsProtected() && catalog.RemovePassphrase();
    } else if (mode == "add") {
        ok = catalog.AddUrl("Added", "http://added.example/", "new", "delta, gamma", sibling) > 0;
    } else if (mode == "properties" || mode == "keywords") {
        // One batch, as the properties dialog writes it.
        TUrl url;
        const int32_t id = FirstEntry(catalog, big);
        catalog.BeginUpdate();
        ok = catalog.ReadUrl(id, url);
        if (mode == "properties") {
            url.Name = "Renamed entry";
            url.Url = "http://renamed.example/";
            url.Description = "a longer description than the entry had before it was changed";
        } else {
            ok = ok && catalog.SetKeywords("epsilon, beta", url.KeywordIds);
        }
        ok = ok && catalog.WriteUrl(id, url) == id;
        if (ok)
            ok = catalog.EndUpdate();
        else
            catalog.AbandonUpdate();
    }
    if (ok)
        NoteDone();
    return ok ? 0 : 5;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    TDefaultCatalogEnvironment environment;
    environment.Private = QString::fromLocal8Bit(argv[1]) + QLatin1Char('/');
    environment.Shared = environment.Private + QStringLiteral("shared/");
    environment.Main = kPassphrase;
    SetCatalogEnvironment(&environment);
    const QByteArray mode(argv[2]);
    int result = 3;
    {
        TCatalog catalog(QStringLiteral("Kill"), false);
        if (catalog.Open() && !catalog.IsReadOnly())
            result = mode == "make" ? Make(catalog) : Change(catalog, mode, QString::fromLocal8Bit(argv[1]));
    }
    if (result == 0)
        std::printf("done\n");
    std::fflush(stdout);
    SetCatalogEnvironment(nullptr);
    return result;
}
