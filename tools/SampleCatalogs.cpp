// Writes two small example catalogs into the user's private catalog folder,
// so the program has something to open before catalogs can be made in it.
// Existing catalogs of the same names are left alone.
#include "Catalog.h"
#include "CatalogEnvironment.h"
#include "Preferences.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

namespace {

struct Bookmark
{
    const char *name;
    const char *url;
    const char *description;
    const char *keywords;
};

struct Folder
{
    const char *name;
    std::vector<Bookmark> bookmarks;
};

bool Build(const QString &name, const std::vector<Folder> &folders, QTextStream &out)
{
    if (QFileInfo::exists(Prefs.PrivateFolder + name + QStringLiteral(".vmc"))) {
        out << "Catalog " << name << " exists already; left as it is.\n";
        return true;
    }
    TCatalog catalog(name, false);
    if (!catalog.Open()) {
        out << "Catalog " << name << " could not be created.\n";
        return false;
    }
    for (const Folder &folder : folders) {
        int32_t parent = 0;
        if (folder.name[0] != '\0')
            parent = catalog.AddGroup(folder.name, 0);
        if (parent < 0)
            return false;
        for (const Bookmark &b : folder.bookmarks)
            if (catalog.AddUrl(b.name, b.url, b.description, b.keywords, parent) < 0)
                return false;
    }
    out << "Catalog " << name << " written to " << Prefs.PrivateFolder << "\n";
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    InitPreferences();
    TDefaultCatalogEnvironment environment;
    environment.Private = Prefs.PrivateFolder;
    environment.Shared = Prefs.SharedFolder;
    SetCatalogEnvironment(&environment);

    bool ok = Build(QStringLiteral("Velmora Favorites"),
                    {{"News",
                      {{"Debian News", "https://www.debian.org/News/", "News about the Debian project", "linux, news"},
                       {"LWN", "https://lwn.net/", "Linux and free software news", "linux, news, weekly"}}},
                     {"Reference",
                      {{"Qt Documentation", "https://doc.qt.io/qt-6/", "Class reference and guides", "qt, c++, docs"},
                       {"cppreference", "https://en.cppreference.com/", "C and C++ language reference", "c++, docs"},
                       {"Wikipedia", "https://en.wikipedia.org/", "The free encyclopedia", "reference"}}},
                     {"",
                      {{"Text editor", "/usr/bin/gedit", "A program started from the tree", "tools"},
                       {"Home folder", "/root/", "A folder opened by the desktop", ""}}}},
                    out);
    ok = Build(QStringLiteral("Recipes"),
               {{"Baking", {{"Bread basics", "https://example.org/bread", "Flour, water, salt, time", "bread, baking"}}},
                {"Soups", {{"Minestrone", "https://example.org/minestrone", "Vegetable soup", "soup, vegetables"}}}},
               out) && ok;
    FinalizePreferences();
    SetCatalogEnvironment(nullptr);
    return ok ? 0 : 1;
}
