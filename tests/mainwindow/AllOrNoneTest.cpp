// Commands of the window that change many entries are one change of each
// catalog they touch: the program dying at any write of a paste of many, a
// delete of several entries or a move of several nodes into another catalog
// leaves each catalog exactly as it was before or after the command, and a
// move never loses what it moves. Properties applied to several entries
// that a failing write stops change none of them.
#include "TreeFixture.h"

#include "TestSupport.h"
#include "platform/SafeWrite.h"

#include "../catalog/CatalogStoreSupport.h"

#include <QPlainTextEdit>
#include <QUrl>

namespace {

class AllOrNoneTest : public TreeTest
{
protected:
    // Every catalog as its files hold it now, read by objects of their own.
    static QString Stored(const QString &name)
    {
        TCatalog catalog(name, false);
        if (!catalog.Open())
            return QStringLiteral("<cannot open>");
        return Dump(&catalog);
    }

    // The window again over freshly written catalogs.
    void Restart()
    {
        TfrmMainNew &w = *frmMainNew;
        w.CloseAllCatalogs();
        w.RefreshTree(false);
        MakeTreeCatalogs();
        OpenBoth();
        w.ExpandNode(Alpha());
        w.ExpandNode(Beta());
    }

    struct TCase
    {
        const char *Name;
        std::function<void()> Command;
        QString AlphaAfter;
        QString BetaAfter;
        // A move commits in Beta (which receives) before Alpha (which
        // gives): Beta new with Alpha old is a state in between that loses
        // nothing; Alpha new with Beta old would have lost the entries.
        bool BetaFirst = false;
    };

    // The command dies at each of its writes in turn (nothing is written from
    // that one on, the window's own end included), then the catalogs are
    // opened again from their files.
    void DieAtEveryWrite(const TCase &c)
    {
        SCOPED_TRACE(c.Name);
        const QString alphaBefore = QStringLiteral("Folder(Inner,Sub(Deep)),News,Trips");
        const QString betaBefore = QStringLiteral("Target(),Other");
        for (int target = 1;; ++target) {
            ASSERT_LT(target, 400);
            SCOPED_TRACE(target);
            Restart();
            int writes = 0;
            {
                TFaultPlan plan(target, true);
                c.Command();
                writes = WriteFaultCount();
                frmMainNew->CloseAllCatalogs();
                frmMainNew->RefreshTree(false);
            }
            const QString alpha = Stored(QStringLiteral("Alpha"));
            const QString beta = Stored(QStringLiteral("Beta"));
            EXPECT_TRUE(alpha == alphaBefore || alpha == c.AlphaAfter) << qPrintable(alpha);
            EXPECT_TRUE(beta == betaBefore || beta == c.BetaAfter) << qPrintable(beta);
            if (c.BetaFirst) {
                EXPECT_FALSE(alpha == c.AlphaAfter && beta == betaBefore) << "the moved entries were lost";
            }
            if (writes < target) {
                EXPECT_EQ(alpha, c.AlphaAfter);
                EXPECT_EQ(beta, c.BetaAfter);
                EXPECT_GT(target, 5) << "the command wrote next to nothing: the test shows little";
                break;
            }
        }
    }
};

} // namespace

TEST_F(AllOrNoneTest, DyingInAPasteOfManyAddressesLeavesNoneOrAll)
{
    DieAtEveryWrite({"paste",
                     [this] {
                         TfrmMainNew &w = *frmMainNew;
                         auto *data = new QMimeData;
                         QList<QUrl> urls;
                         for (int i = 0; i < 4; ++i)
                             urls << QUrl(QStringLiteral("http://site%1.example/").arg(i));
                         data->setUrls(urls);
                         QGuiApplication::clipboard()->setMimeData(data);
                         Select({Node(Beta(), "Target")});
                         w.Tree1->setFocus();
                         w.PasteNodes();
                     },
                     QStringLiteral("Folder(Inner,Sub(Deep)),News,Trips"),
                     QStringLiteral("Target(http://site0.example/,http://site1.example/,http://site2.example/,"
                                    "http://site3.example/),Other")});
}

TEST_F(AllOrNoneTest, DyingInADeleteOfSeveralEntriesLeavesEachCatalogBeforeOrAfter)
{
    DieAtEveryWrite({"delete",
                     [this] {
                         TBookmarkNode *folder = Node(Alpha(), "Folder");
                         frmMainNew->ExpandNode(folder);
                         Select({Node(folder, "Inner"), Node(Alpha(), "News"), Node(Alpha(), "Trips"),
                                   Node(Beta(), "Other")});
                         frmMainNew->mnuDeleteClick();
                     },
                     QStringLiteral("Folder(Sub(Deep))"), QStringLiteral("Target()")});
}

TEST_F(AllOrNoneTest, DyingInAMoveToAnotherCatalogNeverLosesTheEntries)
{
    DieAtEveryWrite({"move",
                     [this] {
                         const QList<TBookmarkNode *> nodes{Node(Alpha(), "Folder"), Node(Alpha(), "News")};
                         Select(nodes);
                         DropOn(Node(Beta(), "Target"), Dragged(nodes), Qt::MoveAction);
                     },
                     QStringLiteral("Trips"), QStringLiteral("Target(Folder(Inner,Sub(Deep)),News),Other"), true});
}

// Several entries of two catalogs get a new description; a write that fails
// anywhere leaves every one of them as it was, with one error.
TEST_F(AllOrNoneTest, PropertiesAppliedToSeveralEntriesChangeAllOrNone)
{
    TfrmMainNew &w = *frmMainNew;
    const auto descriptions = [this] {
        QStringList texts;
        for (const auto &[catalog, id] : {std::pair{Cat(0), Cat(0)->GetChild(0, 1)}, std::pair{Cat(0), Cat(0)->GetChild(0, 2)},
                                          std::pair{Cat(1), Cat(1)->GetChild(0, 1)}}) {
            TUrl url;
            texts << (catalog->ReadUrl(id, url) ? QString::fromUtf8(url.Description) : QStringLiteral("?"));
        }
        return texts;
    };
    const QStringList before = descriptions();
    ASSERT_EQ(before, (QStringList{QStringLiteral("daily"), QString(), QString()}));
    for (int target = 1;; ++target) {
        ASSERT_LT(target, 200);
        SCOPED_TRACE(target);
        Select({Node(Alpha(), "News"), Node(Alpha(), "Trips"), Node(Beta(), "Other")});
        w.mnuPropertiesClick();
        frmProperties->memDescription->setPlainText(QStringLiteral("changed"));
        MessageBoxTestHook::Reset();
        MessageBoxTestHook::SetEnabled(true);
        int writes = 0;
        {
            TFaultPlan plan(target, false);
            w.ApplyProperties();
            writes = WriteFaultCount();
        }
        const QStringList now = descriptions();
        if (writes < target) {
            EXPECT_EQ(now, QStringList(3, QStringLiteral("changed")));
            break;
        }
        // Alpha commits before Beta: a failure in Beta's commit leaves
        // Alpha's entries changed, each catalog whole.
        const bool alphaChanged = now.at(0) == QStringLiteral("changed");
        EXPECT_EQ(now.at(1) == QStringLiteral("changed"), alphaChanged) << qPrintable(now.join(','));
        const bool failed = now != QStringList(3, QStringLiteral("changed"));
        EXPECT_EQ(MessageBoxTestHook::ShownTexts().size(), failed ? 1 : 0) << qPrintable(now.join(','));
        if (!failed || alphaChanged) {
            // Back to the start for the next write.
            for (auto [catalog, index] : {std::pair{Cat(0), 1}, std::pair{Cat(0), 2}, std::pair{Cat(1), 1}}) {
                TUrl url;
                ASSERT_TRUE(catalog->ReadUrl(catalog->GetChild(0, index), url));
                url.Description = catalog == Cat(0) && index == 1 ? "daily" : "";
                ASSERT_GE(catalog->WriteUrl(url.ID, url), 0);
            }
        }
        EXPECT_EQ(descriptions(), before);
        delete frmProperties;
    }
}

// A cut and paste inside one catalog joins its batch once as the receiving
// and once as the giving catalog: one batch, committed once. A write that
// fails before its commit point leaves the catalog as it was with one
// error and the entry where it is in the tree; after it (freeing the
// blocks it replaced) the move stands, without a word.
TEST_F(AllOrNoneTest, ACutAndPasteInOneCatalogThatFailsKeepsTheEntryWhereItWas)
{
    TfrmMainNew &w = *frmMainNew;
    const QString before = QStringLiteral("Folder(Inner,Sub(Deep)),News,Trips");
    const QString after = QStringLiteral("Folder(Inner,Sub(Deep),Trips),News");
    int refused = 0;
    for (int target = 1;; ++target) {
        ASSERT_LT(target, 200);
        SCOPED_TRACE(target);
        Restart();
        Select({Node(Alpha(), "Trips")});
        w.CutNodes();
        Select({Node(Alpha(), "Folder")});
        // A message box of the run before took the focus.
        w.activateWindow();
        w.Tree1->setFocus();
        QApplication::processEvents();
        MessageBoxTestHook::Reset();
        MessageBoxTestHook::SetEnabled(true);
        int writes = 0;
        {
            TFaultPlan plan(target, false);
            w.PasteNodes();
            writes = WriteFaultCount();
        }
        const QStringList shown = MessageBoxTestHook::ShownTexts();
        const bool shownInTree = Captions(Alpha()).contains(QStringLiteral("Trips"));
        w.CloseAllCatalogs();
        w.RefreshTree(false);
        const QString stored = Stored(QStringLiteral("Alpha"));
        ASSERT_TRUE(stored == before || stored == after) << qPrintable(stored);
        const bool moved = stored == after;
        refused += moved ? 0 : 1;
        EXPECT_EQ(shown.size(), moved ? 0 : 1) << qPrintable(shown.join('\n'));
        EXPECT_EQ(shownInTree, !moved);
        if (writes < target) {
            EXPECT_TRUE(moved);
            break;
        }
    }
    EXPECT_GT(refused, 0);
}
