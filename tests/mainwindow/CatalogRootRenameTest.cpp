// Renaming a catalog through its root node (the caption editor) and through
// the properties dialog when a write of the catalog fails or the program
// dies at it: the catalog keeps one name everywhere, its files, the window
// and its record, and loses nothing.
#include "TreeFixture.h"

#include "../catalog/CatalogStoreSupport.h"

#include <QLineEdit>
#include <QPushButton>

namespace {

class CatalogRootRenameTest : public TreeTest
{
protected:
    // The new name is long, so that the root's record needs a new block.
    const QString NewName = QStringLiteral("Alpha with a much longer name than before");

    enum class TWay { CaptionEditor, PropertiesDialog };

    void Rename(TWay way)
    {
        TfrmMainNew &w = *frmMainNew;
        if (way == TWay::CaptionEditor) {
            // What the caption editor commits; the tree takes it once the
            // edit has ended.
            Model().setData(Model().IndexOf(Alpha()), NewName, Qt::EditRole);
            QCoreApplication::processEvents();
            return;
        }
        Select({Alpha()});
        w.mnuPropertiesClick();
        frmProperties->edtName->setText(NewName);
        frmProperties->btnApply->click();
    }

    // Back to the old name, for the next try.
    void RenameBack()
    {
        delete frmProperties;
        Model().setData(Model().IndexOf(Alpha()), QStringLiteral("Alpha"), Qt::EditRole);
        QCoreApplication::processEvents();
        ExpectNamed(QStringLiteral("Alpha"), NewName);
    }

    bool FilesNamed(const QString &name)
    {
        for (const char *extension : {".vmc", ".vmx", ".vmk"})
            if (!QFileInfo::exists(Prefs.PrivateFolder + name + QLatin1String(extension)))
                return false;
        return true;
    }

    bool Listed(const QString &name)
    {
        for (const TCatalogNameItem &item : frmMainNew->CatalogNames)
            if (item.Name == name)
                return true;
        return false;
    }

    // The catalog is called `name` on disk, in the window and in its
    // record, and nothing else bears the other name.
    void ExpectNamed(const QString &name, const QString &other)
    {
        EXPECT_TRUE(FilesNamed(name));
        EXPECT_FALSE(QFileInfo::exists(Prefs.PrivateFolder + other + QStringLiteral(".vmc")));
        EXPECT_EQ(frmMainNew->OpenCatalogs.front()->Name, name);
        EXPECT_EQ(TBookmarkTreeModel::Caption(Alpha()->Data), name);
        EXPECT_TRUE(Listed(name));
        EXPECT_FALSE(Listed(other));
        TGroup root;
        ASSERT_TRUE(Cat(0)->ReadGroup(0, root));
        EXPECT_EQ(TextCodec::FromStored(root.Name), name);
        EXPECT_EQ(Dump(Cat(0)), QStringLiteral("Folder(Inner,Sub(Deep)),News,Trips"));
    }
};

} // namespace

// A failed write at any point of the rename leaves the old name everywhere
// with a message; once every write succeeds, the new name is everywhere.
TEST_F(CatalogRootRenameTest, AFailedWriteLeavesTheOldNameEverywhere)
{
    for (const TWay way : {TWay::CaptionEditor, TWay::PropertiesDialog}) {
        SCOPED_TRACE(way == TWay::CaptionEditor ? "caption editor" : "properties dialog");
        bool done = false;
        for (int target = 1; target < 40 && !done; ++target) {
            SCOPED_TRACE(target);
            MessageBoxTestHook::Reset();
            MessageBoxTestHook::SetEnabled(true);
            int writes = 0;
            {
                TFaultPlan plan(target, false);
                Rename(way);
                writes = WriteFaultCount();
            }
            done = writes < target;
            // A write that fails after the record's change was committed
            // (freeing its old block) keeps the rename and says nothing.
            if (done || (FilesNamed(NewName) && MessageBoxTestHook::ShownTexts().isEmpty())) {
                ExpectNamed(NewName, QStringLiteral("Alpha"));
                RenameBack();
            } else {
                EXPECT_FALSE(MessageBoxTestHook::ShownTexts().isEmpty()) << "a failed rename said nothing";
                ExpectNamed(QStringLiteral("Alpha"), NewName);
            }
        }
        EXPECT_TRUE(done);
    }
}

// The program dying at any write of the rename leaves, after the next
// start's recovery, a catalog that opens under one of the two names with
// that name in its root and everything in it.
TEST_F(CatalogRootRenameTest, DyingAtAnyWriteLosesNothing)
{
    for (int target = 1; target < 40; ++target) {
        SCOPED_TRACE(target);
        int writes = 0;
        {
            // Nothing is written after the crash, the window's end included.
            TFaultPlan plan(target, true);
            Rename(TWay::CaptionEditor);
            writes = WriteFaultCount();
            DestroyMainForm();
        }
        const bool finished = writes < target;
        // Start again from what is on disk, after the start's recovery.
        RecoverCatalogFiles({Prefs.PrivateFolder, Prefs.SharedFolder});
        const QString name = FilesNamed(NewName) ? NewName : QStringLiteral("Alpha");
        EXPECT_TRUE(FilesNamed(name));
        EXPECT_FALSE(FilesNamed(name == NewName ? QStringLiteral("Alpha") : NewName));
        {
            TCatalog reopened(name, false);
            ASSERT_TRUE(reopened.Open());
            EXPECT_EQ(Dump(&reopened), QStringLiteral("Folder(Inner,Sub(Deep)),News,Trips"));
            // Its root folder bears the name it is listed under.
            EXPECT_EQ(TextCodec::FromStored(reopened.RootGroup.Name), name);
        }
        if (finished)
            break;
        // Back to the start for the next point.
        if (name != QStringLiteral("Alpha")) {
            TCatalog back(name, false);
            ASSERT_TRUE(back.Open());
            ASSERT_TRUE(back.RenameCatalog(QStringLiteral("Alpha")));
        }
        {
            TCatalog alpha(QStringLiteral("Alpha"), false);
            ASSERT_TRUE(alpha.Open());
            TGroup root;
            ASSERT_TRUE(alpha.ReadGroup(0, root));
            root.Name = "Alpha";
            ASSERT_GE(alpha.WriteGroup(0, root), 0);
        }
        Window().FillCatalogList();
        OpenBoth();
    }
}
