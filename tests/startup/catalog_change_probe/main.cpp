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
#include "Catalog.h"
#include "CatalogEnvironment.h"

#include <QCoreApplication>

#include <cstdio>
#include <dlfcn.h>

namespace {

void ArmKill()
{
    using TArm = void (*)();
    if (auto arm = reinterpret_cast<TArm>(::dlsym(RTLD_DEFAULT, "velmora_kill_arm")))
        arm();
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

int Change(TCatalog &catalog, const QByteArray &mode)
{
    const int32_t big = catalog.GetChild(0, 0);
    const int32_t sibling = catalog.GetChild(0, 1);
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
    }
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
    SetCatalogEnvironment(&environment);
    const QByteArray mode(argv[2]);
    int result = 3;
    {
        TCatalog catalog(QStringLiteral("Kill"), false);
        if (catalog.Open() && !catalog.IsReadOnly())
            result = mode == "make" ? Make(catalog) : Change(catalog, mode);
    }
    if (result == 0)
        std::printf("done\n");
    std::fflush(stdout);
    SetCatalogEnvironment(nullptr);
    return result;
}
