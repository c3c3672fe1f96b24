// Folders and entries copied or cut in one running window and pasted or
// dropped in another (another process of the same program): the data as
// the other process sees it (its stream under another token, so it names no
// catalog here) carries the whole tree by value. What cannot be carried is
// refused with a message, never made into a bookmark named after a folder.
#include "TreeFixture.h"

#include "TestSupport.h"

#include <memory>
#include <unistd.h>

namespace {

const QString kRefused = QStringLiteral("The entries copied in another window cannot be pasted here.");

class OtherWindowPasteTest : public TreeTest
{
protected:
    // Alpha gets "Top tools 66": 240 entries with every field, a sub-folder
    // with a description, keywords and a rating, and an entry whose address
    // is a command line of the user's own.
    void MakeToolsFolder()
    {
        TCatalog &c = *Cat(0);
        c.BeginUpdate();
        const int32_t folder = c.AddGroup("Top tools 66", 0);
        for (int i = 0; i < 240; ++i) {
            const QByteArray n = QByteArray::number(i);
            const int32_t id = c.AddUrl("Tool " + n, "https://tools.example/" + n, "about tool " + n,
                                        "kind" + QByteArray::number(i % 5) + ", tools", folder);
            TUrl url;
            ASSERT_TRUE(c.ReadUrl(id, url));
            url.Rating = i % 6;
            ASSERT_EQ(c.WriteUrl(id, url), id);
        }
        const int32_t sub = c.AddGroup("Scripts", folder);
        TGroup group;
        ASSERT_TRUE(c.ReadGroup(sub, group));
        group.Description = "my scripts";
        group.Rating = 4;
        ASSERT_TRUE(c.SetKeywords("local, shell", group.KeywordIds));
        ASSERT_EQ(c.WriteGroup(sub, group), sub);
        c.AddUrl("Backup", "/usr/bin/env backup --all", "nightly", "", sub);
        ASSERT_TRUE(c.EndUpdate());
        frmMainNew->RefreshTree(false);
    }

    // Every field of the record and of everything below it, as text.
    static QString Fields(TCatalog *catalog, int32_t id)
    {
        TBaseRec base;
        if (!catalog->ReadBaseRec(id, base))
            return QStringLiteral("?");
        QByteArray keywords;
        catalog->GetKeywordText(base.KeywordIds, keywords);
        QString text = QString::fromUtf8(base.Name + '|' + base.Description + '|' + keywords + '|' +
                                         QByteArray::number(base.Rating));
        if (base.RecType == 4 || base.RecType == 1) {
            QStringList children;
            for (int32_t i = 0; i < catalog->ChildCount(id); ++i)
                children << Fields(catalog, catalog->GetChild(id, i));
            return text + QLatin1Char('(') + children.join(QLatin1Char(';')) + QLatin1Char(')');
        }
        TUrl url;
        catalog->ReadUrl(id, url);
        return text + QLatin1Char('|') + QString::fromUtf8(url.Url);
    }

    // The data another process gets for what this window put there: every
    // format's bytes (the entry tree made as it is asked for), the stream
    // under that process's token.
    static QMimeData *AsInAnotherProcess(const QMimeData *own)
    {
        auto *copy = new QMimeData;
        for (const QString &format : own->formats())
            copy->setData(format, own->data(format));
        TNodeStream stream;
        EXPECT_TRUE(NodeStream::Read(own->data(CF_VIRTUALTREE), stream));
        copy->setData(CF_VIRTUALTREE, NodeStream::WriteWithToken(stream, QByteArray(16, '\x5a')));
        return copy;
    }

    QMimeData *Copied(const QList<TBookmarkNode *> &nodes, bool cut = false)
    {
        Select(nodes);
        if (cut)
            frmMainNew->CutNodes();
        else
            frmMainNew->CopyNodes();
        return AsInAnotherProcess(QGuiApplication::clipboard()->mimeData());
    }

    void PasteOnTarget(QMimeData *data)
    {
        QGuiApplication::clipboard()->setMimeData(data);
        // Paste works in the active window's tree (a message box may have
        // had the focus last).
        frmMainNew->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frmMainNew));
        frmMainNew->Tree1->setFocus();
        Select({Node(Beta(), "Target")});
        frmMainNew->PasteNodes();
    }
};

} // namespace

TEST_F(OtherWindowPasteTest, AFolderCopiedOrCutInOneWindowPastesWholeInAnother)
{
    MakeToolsFolder();
    const int32_t source = Node(Alpha(), "Top tools 66")->Data.Id;
    const QString expected = Fields(Cat(0), source);
    ASSERT_EQ(expected.count(QStringLiteral("https://tools.example/")), 240);

    // Copy and paste, cut and paste (the first window keeps its entries: it
    // cannot know of the paste), copy and drop.
    PasteOnTarget(Copied({Node(Alpha(), "Top tools 66")}));
    PasteOnTarget(Copied({Node(Alpha(), "Top tools 66")}, true));
    ASSERT_TRUE(DropOn(Node(Beta(), "Target"), Copied({Node(Alpha(), "Top tools 66")}), Qt::CopyAction));

    EXPECT_EQ(MessageBoxTestHook::ShownTexts(), QStringList());
    const int32_t target = Cat(1)->GetChild(0, 0);
    ASSERT_EQ(Cat(1)->ChildCount(target), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Fields(Cat(1), Cat(1)->GetChild(target, i)), expected) << i;
    EXPECT_EQ(Fields(Cat(0), source), expected);
    EXPECT_EQ(Captions(Node(Beta(), "Target")), QStringList(3, QStringLiteral("Top tools 66")));

    // A catalog root goes as a folder named after its catalog, and several
    // nodes at once, each with what is below it.
    while (Cat(1)->ChildCount(target) > 0)
        ASSERT_TRUE(Cat(1)->DeleteChild(target, Cat(1)->GetChild(target, 0)));
    frmMainNew->RefreshTree(false);
    const QString root = Fields(Cat(0), 0);
    PasteOnTarget(Copied({Alpha()}));
    PasteOnTarget(Copied({Node(Alpha(), "News"), Node(Alpha(), "Folder")}));
    const int32_t again = Cat(1)->GetChild(0, 0);
    EXPECT_EQ(Dump(Cat(1)).left(30), QStringLiteral("Target(Alpha(Folder(Inner,Sub("));
    EXPECT_EQ(Fields(Cat(1), Cat(1)->GetChild(again, 0)), QStringLiteral("Alpha") + root.mid(root.indexOf(QLatin1Char('|'))));
    // In tree order, whatever order they were picked in.
    EXPECT_EQ(Fields(Cat(1), Cat(1)->GetChild(again, 1)), Fields(Cat(0), Node(Alpha(), "Folder")->Data.Id));
    EXPECT_EQ(Fields(Cat(1), Cat(1)->GetChild(again, 2)), Fields(Cat(0), Node(Alpha(), "News")->Data.Id));
    EXPECT_EQ(MessageBoxTestHook::ShownTexts(), QStringList());
}

// The data that carried a folder of another window as one bogus bookmark
// (its stream, the captions as text), an entry tree of another user, and
// damaged ones: refused, the target as it was.
TEST_F(OtherWindowPasteTest, WhatCannotBeCarriedIsRefusedWithAMessage)
{
    MakeToolsFolder();
    const std::unique_ptr<QMimeData> copied(Copied({Node(Alpha(), "Top tools 66")}));
    const QByteArray tree = copied->data(CF_ENTRYTREE);
    QList<TEntryTreeRecord> records;
    ASSERT_TRUE(EntryTree::Read(tree, records));
    ASSERT_EQ(records.size(), 243);

    const auto without = [&](const QByteArray &entryTree) {
        QMimeData *data = Copied({Node(Alpha(), "Top tools 66")});
        auto *stripped = new QMimeData;
        for (const QString &format : data->formats())
            if (format != CF_ENTRYTREE)
                stripped->setData(format, data->data(format));
        delete data;
        if (!entryTree.isNull())
            stripped->setData(CF_ENTRYTREE, entryTree);
        return stripped;
    };
    QMimeData *cases[] = {
        without(QByteArray()),
        without(EntryTree::WriteForUser(records, uint32_t(geteuid()) + 1)),
        without(tree.left(tree.size() - 3)),
        without(tree + "x"),
    };
    ASSERT_EQ(cases[0]->text(), QStringLiteral("Top tools 66"));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        MessageBoxTestHook::Reset();
        MessageBoxTestHook::SetEnabled(true);
        if (i % 2)
            PasteOnTarget(cases[i]);
        else
            ASSERT_TRUE(DropOn(Node(Beta(), "Target"), cases[i], Qt::CopyAction));
        EXPECT_EQ(MessageBoxTestHook::ShownTexts(), QStringList{kRefused}) << i;
        EXPECT_EQ(Dump(Cat(1)), QStringLiteral("Target(),Other")) << i;
    }
}
