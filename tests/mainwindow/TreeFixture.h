// Two open catalogs for the tree's clipboard, drag-and-drop, command and
// properties tests:
//   Alpha: Folder (Inner.url "http://inner/", Sub (Deep)), News, Trips
//   Beta:  Target (empty folder), Other
// and a way to read a catalog's whole tree as text.
#pragma once

#include "MainWindowFixture.h"
#include "dialogs/PropertiesFrm.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

class TreeTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        MakeTreeCatalogs();
        TfrmMainNew &w = Window();
        w.FillCatalogList();
        OpenBoth();
    }

    void TearDown() override
    {
        // Nothing of a test stays on the clipboard for the next, and the
        // properties dialog goes before its window.
        QGuiApplication::clipboard()->setMimeData(new QMimeData);
        delete frmProperties;
        MainWindowTest::TearDown();
    }

    // Alpha and Beta as above, written anew.
    static void MakeTreeCatalogs()
    {
        for (const char *name : {"Alpha", "Beta"})
            DeleteCatalogFiles(QLatin1String(name), false);
        MakeCatalog(QStringLiteral("Alpha"), false, [](TCatalog &c) {
            const int32_t folder = c.AddGroup("Folder", 0);
            c.AddUrl("Inner", "http://inner/", "inside", "red, blue", folder);
            const int32_t sub = c.AddGroup("Sub", folder);
            c.AddUrl("Deep", "http://deep/", "", "", sub);
            c.AddUrl("News", "http://news/", "daily", "news", 0);
            c.AddUrl("Trips", "http://trips/", "", "", 0);
        });
        MakeCatalog(QStringLiteral("Beta"), false, [](TCatalog &c) {
            c.AddGroup("Target", 0);
            c.AddUrl("Other", "http://other/", "", "", 0);
        });
    }

    void OpenBoth()
    {
        TfrmMainNew &w = *frmMainNew;
        w.OpenCatalog(QStringLiteral("Alpha"), QByteArray());
        w.OpenCatalog(QStringLiteral("Beta"), QByteArray());
        w.RefreshTree(false);
        w.Tree1->setFocus();
    }

    // The open catalog opened again read-only (as when another process
    // holds it), in its place among the open ones; the tree is rebuilt.
    void ReopenReadOnly(const QString &name)
    {
        TfrmMainNew &w = *frmMainNew;
        size_t at = 0;
        while (at < w.OpenCatalogs.size() && w.OpenCatalogs[at]->Name != name)
            ++at;
        ASSERT_LT(at, w.OpenCatalogs.size()) << qPrintable(name);
        w.CloseCatalog(name);
        auto desc = std::make_unique<TCatalogDesc>();
        desc->Name = name;
        desc->Catalog = std::make_unique<TCatalog>(name, false);
        ASSERT_TRUE(desc->Catalog->OpenReadOnly());
        w.OpenCatalogs.insert(w.OpenCatalogs.begin() + std::ptrdiff_t(at), std::move(desc));
        w.RefreshTree(false);
    }

    TCatalog *Cat(int i) { return frmMainNew->OpenCatalogs.at(size_t(i))->Catalog.get(); }
    TBookmarkNode *Alpha() { return Model().Root(0); }
    TBookmarkNode *Beta() { return Model().Root(1); }
    TBookmarkNode *Node(TBookmarkNode *parent, const char *caption)
    {
        return Child(parent, QString::fromLatin1(caption));
    }

    // The catalog's folder as text: names in stored order, folders with
    // their children in brackets.
    static QString Dump(TCatalog *catalog, int32_t id = 0)
    {
        QStringList parts;
        for (int32_t i = 0; i < catalog->ChildCount(id); ++i) {
            const int32_t child = catalog->GetChild(id, i);
            TBaseRec rec;
            if (!catalog->ReadBaseRec(child, rec)) {
                parts << QStringLiteral("?");
                continue;
            }
            QString text = TextCodec::FromStored(rec.Name);
            if (rec.RecType == 4 || rec.RecType == 1)
                text += QLatin1Char('(') + Dump(catalog, child) + QLatin1Char(')');
            parts << text;
        }
        return parts.join(QLatin1Char(','));
    }

    // The addresses of the entries in a folder, in stored order.
    static QList<QByteArray> UrlsIn(TCatalog *catalog, int32_t folder)
    {
        QList<QByteArray> urls;
        for (int32_t i = 0; i < catalog->ChildCount(folder); ++i) {
            TUrl url;
            urls << (catalog->ReadUrl(catalog->GetChild(folder, i), url) ? url.Url : QByteArray("?"));
        }
        return urls;
    }

    // Ids of every record below the folder.
    static QList<int32_t> Ids(TCatalog *catalog, int32_t id = 0)
    {
        QList<int32_t> ids;
        for (int32_t i = 0; i < catalog->ChildCount(id); ++i) {
            const int32_t child = catalog->GetChild(id, i);
            ids << child << Ids(catalog, child);
        }
        return ids;
    }

    // A drop handed to the tree's model as a drag would end.
    bool DropOn(TBookmarkNode *target, QMimeData *data, Qt::DropAction action)
    {
        const bool done = Model().dropMimeData(data, action, -1, 0, Model().IndexOf(target));
        delete data;
        return done;
    }

    QMimeData *Dragged(const QList<TBookmarkNode *> &nodes)
    {
        QModelIndexList indexes;
        for (TBookmarkNode *node : nodes)
            indexes << Model().IndexOf(node);
        return Model().mimeData(indexes);
    }
};
