// Writes two small example catalogs into the user's private catalog folder,
// so the program has something to open, and makes the first of them the
// catalog opened at start. Nothing else of the settings is written, and an
// existing catalog of either name is never overwritten.
#include "Catalog.h"
#include "CatalogEnvironment.h"
#include "Preferences.h"
#include "platform/Registry.h"
#include "platform/TextCodec.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>

#include <utility>

namespace {

const char kUsage[] =
    "Usage: velmora-sample-catalogs [--help]\n"
    "\n"
    "Writes the example catalogs \"Velmora Favorites\" and \"Recipes\" into the\n"
    "private catalog folder and makes \"Velmora Favorites\" the catalog opened\n"
    "at start. Run it before starting Velmora: the catalog list is read at\n"
    "start. It refuses to run when a catalog of either name exists already.\n";

struct Bookmark
{
    // Built from the texts below as they stand (no QString temporaries in
    // the long initialiser lists, which the compiler cannot follow).
    Bookmark(const char *n, const char *u, const char *d, const char *k)
        : name(QString::fromUtf8(n)), url(QString::fromUtf8(u)), description(QString::fromUtf8(d)),
          keywords(QString::fromUtf8(k))
    {
    }
    Bookmark(QString n, QString u, QString d, QString k)
        : name(std::move(n)), url(std::move(u)), description(std::move(d)), keywords(std::move(k))
    {
    }
    QString name;
    QString url;
    QString description;
    QString keywords;
};

struct Folder
{
    Folder(const char *n, std::vector<Bookmark> b) : name(QString::fromUtf8(n)), bookmarks(std::move(b)) {}
    QString name;
    std::vector<Bookmark> bookmarks;
};

// The entries that start something on this machine, decided now: the
// user's editor ($EDITOR, its program found on the search path), else a
// text file that the desktop opens in its text editor; and the home folder.
std::vector<Bookmark> LocalEntries()
{
    std::vector<Bookmark> entries;
    const QString editor = qEnvironmentVariable("EDITOR").trimmed().section(QLatin1Char(' '), 0, 0);
    const QString editorPath = editor.isEmpty() ? QString() : QStandardPaths::findExecutable(editor);
    if (!editorPath.isEmpty()) {
        entries.push_back({QStringLiteral("Text editor"), editorPath, QStringLiteral("A program started from the tree"),
                           QStringLiteral("tools")});
    } else if (!QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()) {
        for (const char *file : {"/etc/os-release", "/usr/lib/os-release", "/etc/hostname"}) {
            if (QFileInfo(QString::fromLatin1(file)).isFile()) {
                entries.push_back({QStringLiteral("Text file"), QString::fromLatin1(file),
                                   QStringLiteral("A text file opened by the desktop"), QStringLiteral("tools")});
                break;
            }
        }
    }
    const QString home = QDir::homePath();
    if (QFileInfo(home).isDir())
        entries.push_back({QStringLiteral("Home folder"), home.endsWith(QLatin1Char('/')) ? home : home + QLatin1Char('/'),
                           QStringLiteral("A folder opened by the desktop"), QString()});
    return entries;
}

QString CatalogFile(const QString &name)
{
    return Prefs.PrivateFolder + name + QStringLiteral(".vmc");
}

bool Build(const QString &name, const std::vector<Folder> &folders, QTextStream &out, QTextStream &err)
{
    TCatalog catalog(name, false);
    if (!catalog.Open()) {
        err << "Catalog " << name << " could not be created.\n";
        return false;
    }
    for (const Folder &folder : folders) {
        int32_t parent = 0;
        if (!folder.name.isEmpty())
            parent = catalog.AddGroup(TextCodec::ToStored(folder.name), 0);
        if (parent < 0)
            return false;
        for (const Bookmark &b : folder.bookmarks)
            if (catalog.AddUrl(TextCodec::ToStored(b.name), TextCodec::ToStored(b.url), TextCodec::ToStored(b.description),
                               TextCodec::ToStored(b.keywords), parent) < 0)
                return false;
    }
    out << "Catalog " << name << " written to " << Prefs.PrivateFolder << "\n";
    return true;
}

// Only the start catalog goes into the settings; every other value keeps
// what the user has, or its default computed by the program at its start.
bool StoreStartCatalog(const QString &name)
{
    RegistryKey key(RegistryRoot::CurrentUser, RegistryKey::SettingsKey);
    return key.OpenKey(true) && key.WriteString(QStringLiteral("StartCatalog"), TextCodec::ToStored(name)) && key.CloseKey();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        out << kUsage;
        return 0;
    }
    if (!arguments.isEmpty()) {
        err << "Unknown argument: " << arguments.front() << "\n\n" << kUsage;
        return 2;
    }

    InitPreferences();
    const QString favorites = QStringLiteral("Velmora Favorites");
    const QString recipes = QStringLiteral("Recipes");
    for (const QString &name : {favorites, recipes})
        if (QFileInfo::exists(CatalogFile(name))) {
            err << "Catalog " << name << " exists already in " << Prefs.PrivateFolder
                << "; nothing was written.\n";
            return 1;
        }

    TDefaultCatalogEnvironment environment;
    environment.Private = Prefs.PrivateFolder;
    environment.Shared = Prefs.SharedFolder;
    SetCatalogEnvironment(&environment);
    const std::vector<Folder> favoriteFolders =
                    {{"News",
                      {{"Debian News", "https://www.debian.org/News/", "News about the Debian project", "linux, news"},
                       {"LWN", "https://lwn.net/", "Linux and free software news", "linux, news, weekly"}}},
                     {"Reference",
                      {{"Qt Documentation", "https://doc.qt.io/qt-6/", "Class reference and guides", "qt, c++, docs"},
                       {"cppreference", "https://en.cppreference.com/", "C and C++ language reference", "c++, docs"},
                       {"Wikipedia", "https://en.wikipedia.org/", "The free encyclopedia", "reference"}}},
                     {"", LocalEntries()}};
    bool ok = Build(favorites, favoriteFolders, out, err);
    ok = Build(recipes,
               {{"Baking", {{"Bread basics", "https://example.org/bread", "Flour, water, salt, time", "bread, baking"}}},
                {"Soups", {{"Minestrone", "https://example.org/minestrone", "Vegetable soup", "soup, vegetables"}}}},
               out, err) &&
         ok;
    SetCatalogEnvironment(nullptr);
    if (ok && !StoreStartCatalog(favorites)) {
        err << "The start catalog could not be stored in the settings.\n";
        ok = false;
    }
    return ok ? 0 : 1;
}
