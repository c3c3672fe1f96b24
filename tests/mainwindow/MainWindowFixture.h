// Shared fixture of the main-window tests: settings, catalog folders and the
// helper files of every test live in a temporary folder; catalogs are made
// through the catalog store; message boxes are answered by the test hook.
#pragma once

#include "Catalog.h"
#include "CatalogEnvironmentFrm.h"
#include "KeywordListModel.h"
#include "MainFrm.h"
#include "MainFrmFrame.h"
#include "TestSupport.h"
#include "app/DataFolders.h"
#include "app/Preferences.h"
#include "app/WindowHelpers.h"
#include "platform/TextCodec.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <memory>

// Readable texts in failure messages.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

// Records the Qt messages holding a text while it lives.
class TQtMessages
{
public:
    explicit TQtMessages(const QString &text)
    {
        Text() = text;
        Found().clear();
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) {
            if (message.contains(Text()))
                Found() << message;
        });
    }
    ~TQtMessages() { qInstallMessageHandler(m_previous); }
    TQtMessages(const TQtMessages &) = delete;
    TQtMessages &operator=(const TQtMessages &) = delete;

    QStringList Messages() const { return Found(); }

private:
    static QString &Text()
    {
        static QString text;
        return text;
    }
    static QStringList &Found()
    {
        static QStringList found;
        return found;
    }
    QtMessageHandler m_previous = nullptr;
};

class MainWindowTest : public ::testing::Test
{
protected:
    MainWindowTest()
        : m_user("VELMORA_USER_CONFIG", QFile::encodeName(Path("user/Velmora.conf"))),
          m_machine("VELMORA_MACHINE_CONFIG", QFile::encodeName(Path("machine/Velmora.conf"))),
          m_machineReadOnly("VELMORA_MACHINE_CONFIG_READONLY", QByteArray("1")),
          m_autostart("VELMORA_AUTOSTART_DIR", QFile::encodeName(Path("autostart"))),
          m_data("XDG_DATA_HOME", QFile::encodeName(Path("data"))),
          m_shared("VELMORA_SHARED_ROOT", QFile::encodeName(Path("common")))
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_saved = Prefs;
        Prefs = TPreferences();
        SetSecretStore(nullptr);
        InitPreferences();
        // The installation makes the shared folder: a start does not.
        PrepareSharedFolder(Prefs.SharedFolder);
        Prefs.TipOfTheDay = false;
        Prefs.StartCatalog.clear();
        Prefs.PassTwo = false;
        ASSERT_TRUE(Prefs.PrivateFolder.startsWith(m_dir.path()));
        ASSERT_TRUE(Prefs.SharedFolder.startsWith(m_dir.path()));
        MessageBoxTestHook::Reset();
        MessageBoxTestHook::SetEnabled(true);
        InstallAppCatalogEnvironment();
        // Windows hide into the tray as on a desktop that has one.
        SetTrayAvailable(true);
    }

    void TearDown() override
    {
        TfrmMainNew::TextDragHook = nullptr;
        DestroyMainForm();
        SetTrayAvailable(std::nullopt);
        UninstallAppCatalogEnvironment();
        MessageBoxTestHook::Reset();
        Prefs = m_saved;
    }

    QString Path(const QString &relative) const { return m_dir.filePath(relative); }

    // Writes a catalog's files and lets the builder fill it.
    static void MakeCatalog(const QString &name, bool shared = false,
                            const std::function<void(TCatalog &)> &builder = {})
    {
        TCatalog catalog(name, shared);
        ASSERT_TRUE(catalog.Open()) << qPrintable(name);
        if (builder)
            builder(catalog);
    }

    // Creates the main window; shown and active when asked.
    TfrmMainNew &Window(bool show = true)
    {
        CreateMainForm();
        if (show) {
            frmMainNew->show();
            frmMainNew->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(frmMainNew));
        }
        return *frmMainNew;
    }

    TBookmarkTreeModel &Model() { return *frmMainNew->TreeModel; }

    // The child of a node (a root when parent is null) with this caption.
    TBookmarkNode *Child(TBookmarkNode *parent, const QString &caption)
    {
        if (!parent) {
            for (int i = 0; i < Model().RootCount(); ++i)
                if (TBookmarkTreeModel::Caption(Model().Root(i)->Data) == caption)
                    return Model().Root(i);
            return nullptr;
        }
        Model().LoadChildren(parent);
        for (const auto &child : parent->Children)
            if (TBookmarkTreeModel::Caption(child->Data) == caption)
                return child.get();
        return nullptr;
    }

    QStringList Captions(TBookmarkNode *parent)
    {
        QStringList captions;
        Model().LoadChildren(parent);
        for (const auto &child : parent->Children)
            captions << TBookmarkTreeModel::Caption(child->Data);
        return captions;
    }

    void Select(const QList<TBookmarkNode *> &nodes)
    {
        QItemSelection selection;
        for (TBookmarkNode *node : nodes) {
            const QModelIndex index = Model().IndexOf(node);
            selection.select(index, index);
        }
        frmMainNew->Tree1->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect |
                                                                   QItemSelectionModel::Rows);
    }

    // The list's item of a catalog (its text may carry a read-only mark).
    QListWidgetItem *CatalogItem(const QString &name)
    {
        QListWidget *list = frmMainNew->lbxCatalogs;
        for (int row = 0; row < list->count(); ++row)
            if (TfrmMainNew::CatalogItemName(list->item(row)) == name)
                return list->item(row);
        return nullptr;
    }

    // Opens the drop-down to its full height.
    void DropDown()
    {
        TfrmMainNew &w = *frmMainNew;
        if (!w.pnlCombo->isVisible())
            w.btnComboClick();
        for (int i = 0; i < 20 && w.pnlCombo->height() < w.ComboTargetHeight; ++i)
            w.Timer1Timer();
    }

    // A mouse click on a catalog of the opened drop-down; every click applies.
    void ClickCatalog(const QString &name, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QListWidget *list = frmMainNew->lbxCatalogs;
        QListWidgetItem *item = CatalogItem(name);
        ASSERT_NE(item, nullptr) << qPrintable(name);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, list->visualItemRect(item).center());
        QCoreApplication::processEvents();
    }

    // The open caption editor of the tree, or null.
    static QLineEdit *CaptionEditor()
    {
        for (QLineEdit *edit : frmMainNew->Tree1->findChildren<QLineEdit *>())
            if (edit->isVisible())
                return edit;
        return nullptr;
    }

    // A key as the user presses it: through the window, to the focused
    // control, shortcuts included.
    static void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(frmMainNew->windowHandle(), Qt::Key(key), modifiers);
    }

    // Renames a node as the user does: selects it, opens the caption editor
    // with a rename key (Ctrl+R, Alt+R or F2), types the name over the old
    // one and presses Enter. False when no editor opened.
    bool RenameWithKeys(TBookmarkNode *node, const QString &name,
                        QKeyCombination renameKey = Qt::CTRL | Qt::Key_R)
    {
        TfrmMainNew &w = *frmMainNew;
        Select({node});
        w.activateWindow();
        if (!QTest::qWaitForWindowActive(&w))
            return false;
        w.Tree1->setFocus();
        if (!QTest::qWaitFor([&] { return w.Tree1->hasFocus(); }))
            return false;
        Key(renameKey.key(), renameKey.keyboardModifiers());
        QLineEdit *editor = CaptionEditor();
        if (!editor)
            return false;
        editor->selectAll();
        QTest::keyClicks(editor, name);
        Key(Qt::Key_Return);
        return true;
    }

    // A mouse click on a node's row, with modifiers (Ctrl adds to the
    // selection, as a user's Ctrl+click does).
    void ClickNode(TBookmarkNode *node, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QModelIndex index = Model().IndexOf(node);
        frmMainNew->Tree1->scrollTo(index);
        QTest::mouseClick(frmMainNew->Tree1->viewport(), Qt::LeftButton, modifiers,
                          frmMainNew->Tree1->visualRect(index).center());
    }

    QStringList OpenNames() const
    {
        QStringList names;
        for (const auto &desc : frmMainNew->OpenCatalogs)
            names << desc->Name;
        return names;
    }

    QTemporaryDir m_dir;

private:
    TestSupport::ScopedEnv m_user;
    TestSupport::ScopedEnv m_machine;
    TestSupport::ScopedEnv m_machineReadOnly;
    TestSupport::ScopedEnv m_autostart;
    TestSupport::ScopedEnv m_data;
    TestSupport::ScopedEnv m_shared;
    TPreferences m_saved;
};
