// The new-catalog dialog and command through the real window: the dialog's
// keys and refusals, and what a private, shared or protected new catalog
// leaves behind.
#include "MainWindowFixture.h"

#include "CatalogFrm.h"
#include "PassFrm.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Answers the modal dialogs that open one after another: each step runs
// once its dialog is the active modal window. A dialog still open when the
// steps ran out is rejected, so no test can hang.
class ModalSteps
{
public:
    struct Step
    {
        std::function<QDialog *()> Dialog;
        std::function<void()> Run;
    };
    explicit ModalSteps(std::deque<Step> steps) : Steps(std::move(steps))
    {
        QObject::connect(&Timer, &QTimer::timeout, [this] { Poll(); });
        Timer.start(5);
        Started.start();
    }
    bool Done() const { return Steps.empty(); }

private:
    void Poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!Steps.empty() && modal && modal == Steps.front().Dialog()) {
            Step step = Steps.front();
            Steps.pop_front();
            step.Run();
            return;
        }
        if (modal && Started.elapsed() > 10000) {
            ADD_FAILURE() << "modal dialog left open";
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
        }
    }
    std::deque<Step> Steps;
    QTimer Timer;
    QElapsedTimer Started;
};

class NewCatalogTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        Prefs.UseShared = true;
        MakeCatalog(QStringLiteral("Existing"), false,
                    [](TCatalog &c) { c.AddUrl("Kept", "http://kept/", "", "", 0); });
        MakeCatalog(QStringLiteral("Common"), true);
        Window();
        frmMainNew->OpenCatalog(QStringLiteral("Existing"), QByteArray());
        frmMainNew->RefreshTree(false);
        CreateCatalogForm();
    }

    void TearDown() override
    {
        DestroyCatalogForm();
        DestroyPassForm();
        MainWindowTest::TearDown();
    }

    static ModalSteps::Step CatalogStep(std::function<void(TfrmCatalogForm &)> run)
    {
        return {[] { return static_cast<QDialog *>(frmCatalogForm); }, [run] { run(*frmCatalogForm); }};
    }

    // Types the name key by key and presses Enter.
    static void TypeAndEnter(TfrmCatalogForm &form, const QString &name)
    {
        QTest::keyClicks(form.edtName, name);
        QTest::keyClick(form.edtName, Qt::Key_Return);
    }
};

} // namespace

TEST_F(NewCatalogTest, DialogTextsAndTheCreateButtonFollowTheKeys)
{
    TfrmCatalogForm &form = *frmCatalogForm;
    EXPECT_EQ(form.windowTitle(), QStringLiteral(" New Catalog"));
    EXPECT_EQ(form.Label1->text(), QStringLiteral("&Name:"));
    EXPECT_EQ(form.Label2->text(), QStringLiteral("Enter a name for the new catalog."));
    EXPECT_EQ(form.rbPrivate->text(), QStringLiteral("&Private catalog"));
    EXPECT_EQ(form.rbShared->text(), QStringLiteral("&Shared catalog"));
    EXPECT_EQ(form.cbEncrypt->text(), QStringLiteral("&Encrypted "));
    EXPECT_TRUE(form.rbPrivate->isChecked());
    EXPECT_FALSE(form.cbEncrypt->isChecked());

    form.show();
    EXPECT_FALSE(form.btnCreate->isEnabled());
    // The state follows the text: the first letter enables Create, blanks
    // alone do not.
    QTest::keyClick(form.edtName, Qt::Key_A);
    EXPECT_TRUE(form.btnCreate->isEnabled());
    QTest::keyClick(form.edtName, Qt::Key_Backspace);
    EXPECT_FALSE(form.btnCreate->isEnabled());
    QTest::keyClicks(form.edtName, QStringLiteral("   "));
    EXPECT_FALSE(form.btnCreate->isEnabled());
    // A name pasted with the mouse, from the field's own context menu.
    form.edtName->clear();
    QGuiApplication::clipboard()->setText(QStringLiteral("Pasted"));
    {
        std::unique_ptr<QMenu> menu(form.edtName->createStandardContextMenu());
        QAction *paste = nullptr;
        for (QAction *action : menu->actions())
            if (action->text().remove(QLatin1Char('&')).startsWith(QLatin1String("Paste")))
                paste = action;
        ASSERT_NE(paste, nullptr);
        paste->trigger();
    }
    EXPECT_EQ(form.edtName->text(), QStringLiteral("Pasted"));
    EXPECT_TRUE(form.btnCreate->isEnabled());
    form.edtName->setText(QStringLiteral("   "));
    EXPECT_FALSE(form.btnCreate->isEnabled());
    // Enter with blanks only does nothing.
    QTest::keyClick(form.edtName, Qt::Key_Return);
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(MessageBoxTestHook::ShownTexts().isEmpty());

    // Sharing off: private, and no choice.
    Prefs.UseShared = false;
    form.rbShared->setChecked(true);
    form.FormActivate();
    EXPECT_TRUE(form.rbPrivate->isChecked());
    EXPECT_FALSE(form.rbPrivate->isEnabled());
    EXPECT_FALSE(form.rbShared->isEnabled());
    Prefs.UseShared = true;
    form.FormActivate();
    EXPECT_TRUE(form.rbShared->isEnabled());
    form.hide();
}

// Create is the default button: Enter on it creates, as a click does;
// Enter on a focused Cancel creates nothing.
TEST_F(NewCatalogTest, EnterOnAFocusedButtonRunsThatButton)
{
    struct Case
    {
        const char *name;
        bool create;
    };
    for (const Case &c : {Case{"ByKey", true}, Case{"Cancelled", false}}) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        ModalSteps steps({CatalogStep([&](TfrmCatalogForm &form) {
            form.rbPrivate->setChecked(true);
            form.cbEncrypt->setChecked(false);
            QTest::keyClicks(form.edtName, name);
            QPushButton *button = c.create ? form.btnCreate : form.btnCancel;
            button->setFocus();
            QTest::keyClick(button, Qt::Key_Return);
        })});
        frmMainNew->btnNewCatalogClick();
        EXPECT_TRUE(steps.Done());
        EXPECT_EQ(QFileInfo::exists(Prefs.PrivateFolder + name + ".vmc"), c.create);
        EXPECT_EQ(OpenNames().contains(name), c.create);
    }
}

// Each control of the dialog has its mnemonic: Alt+S and Alt+P choose,
// Alt+E ticks Encrypted, Alt+N goes to the name, Alt+C creates.
TEST_F(NewCatalogTest, MnemonicsReachEveryControl)
{
    TfrmCatalogForm &form = *frmCatalogForm;
    EXPECT_EQ(form.btnCreate->text(), QStringLiteral("&Create"));
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.cbEncrypt->setChecked(false);
    // A button's mnemonic clicks it after a short press animation.
    QTest::keyClick(&form, Qt::Key_S, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.rbShared->isChecked(); }));
    QTest::keyClick(&form, Qt::Key_P, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.rbPrivate->isChecked(); }));
    QTest::keyClick(&form, Qt::Key_E, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.cbEncrypt->isChecked(); }));
    form.cbEncrypt->setChecked(false);
    QTest::keyClick(&form, Qt::Key_N, Qt::AltModifier);
    EXPECT_TRUE(form.edtName->hasFocus());
    QTest::keyClicks(form.edtName, QStringLiteral("Keyed"));
    QTest::keyClick(&form, Qt::Key_C, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }));
    EXPECT_EQ(form.result(), int(QDialog::Accepted));
}

// Every refusal of the one name check leaves the dialog open with its
// message; nothing is closed or created.
TEST_F(NewCatalogTest, NamesThatCannotBeUsedAreRefused)
{
    struct Case
    {
        QString name;
        QString message;
    };
    const Case cases[] = {
        {"existing", "Catalog existing already exists. Please enter a different name."},
        {"COMMON", "Catalog COMMON already exists. Please enter a different name."},
        {".hidden", "A catalog name cannot begin with a period. Please enter a different name."},
        {"a/b", "A catalog name cannot contain control characters or any of these characters: / \\ : * ? \" < > |. "
                "Please enter a different name."},
        {QString(201, QLatin1Char('x')), "The catalog name is too long. Please enter a shorter name."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        MessageBoxTestHook::Reset();
        MessageBoxTestHook::SetEnabled(true);
        bool refusedWhileOpen = false;
        ModalSteps steps({CatalogStep([&](TfrmCatalogForm &form) {
            form.edtName->setText(c.name);
            form.btnCreate->setEnabled(true);
            form.btnCreate->click();
            refusedWhileOpen = form.isVisible();
            form.reject();
        })});
        frmMainNew->btnNewCatalogClick();
        EXPECT_TRUE(steps.Done());
        EXPECT_TRUE(refusedWhileOpen);
        EXPECT_EQ(MessageBoxTestHook::ShownTexts(), QStringList{c.message});
        EXPECT_EQ(OpenNames(), QStringList{"Existing"});
    }
}

TEST_F(NewCatalogTest, NewCatalogBecomesTheOnlyOpenOne)
{
    struct Case
    {
        const char *name;
        bool shared;
    };
    for (const Case &c : {Case{"Fresh", false}, Case{"Team", true}}) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        ModalSteps steps({CatalogStep([&](TfrmCatalogForm &form) {
            EXPECT_TRUE(form.edtName->text().isEmpty());
            (c.shared ? form.rbShared : form.rbPrivate)->setChecked(true);
            form.cbEncrypt->setChecked(false);
            // Blanks around the name are not part of it.
            TypeAndEnter(form, QStringLiteral(" ") + name + QStringLiteral(" "));
        })});
        TfrmMainNew &w = *frmMainNew;
        w.btnNewCatalogClick();
        EXPECT_TRUE(steps.Done());
        EXPECT_EQ(OpenNames(), QStringList{name});
        EXPECT_TRUE(QFileInfo::exists((c.shared ? Prefs.SharedFolder : Prefs.PrivateFolder) + name + ".vmc"));
        EXPECT_EQ(w.OpenCatalogs.front()->Catalog->Shared, c.shared);
        EXPECT_EQ(Prefs.LastCatalog, QByteArray(c.name));
        EXPECT_EQ(Prefs.LastCatalogShared, c.shared);
        EXPECT_TRUE(w.IsCatalogShared(name) == c.shared);
        ASSERT_EQ(Model().RootCount(), 1);
        EXPECT_TRUE(Captions(Model().Root(0)).isEmpty());
        QListWidgetItem *item = CatalogItem(name);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(w.lbxCatalogs->currentItem(), item);
        EXPECT_EQ(w.lbxCatalogs->selectedItems(), QList<QListWidgetItem *>{item});
        EXPECT_EQ(w.edtCatalog->text(), name);
        // Adding works in it at once.
        EXPECT_NE(w.AddBookmarkFromFields(QStringLiteral("http://x/"), QStringLiteral("X"), {}, {}), nullptr);
    }
    // Both are listed and refused as names from now on.
    bool refused = false;
    ModalSteps again({CatalogStep([&](TfrmCatalogForm &form) {
        TypeAndEnter(form, QStringLiteral("team"));
        refused = form.isVisible();
        form.reject();
    })});
    frmMainNew->btnNewCatalogClick();
    EXPECT_TRUE(refused);
}

TEST_F(NewCatalogTest, ProtectedCatalogAsksForItsPassphrase)
{
    auto pass = [](std::function<void()> run) {
        return ModalSteps::Step{[] { return static_cast<QDialog *>(frmPass); }, std::move(run)};
    };
    // The prompt left empty: nothing is made, and the tree keeps no node of
    // the catalogs closed before.
    {
        ModalSteps steps({CatalogStep([](TfrmCatalogForm &form) {
                              form.cbEncrypt->setChecked(true);
                              TypeAndEnter(form, QStringLiteral("Secret"));
                          }),
                          pass([] { frmPass->btnCancel->click(); })});
        frmMainNew->btnNewCatalogClick();
        EXPECT_TRUE(steps.Done());
        EXPECT_TRUE(OpenNames().isEmpty());
        EXPECT_EQ(Model().RootCount(), 0);
        EXPECT_FALSE(QFileInfo::exists(Prefs.PrivateFolder + "Secret.vmc"));
        EXPECT_EQ(frmMainNew->IndexOfCatalogName(QStringLiteral("Secret")), -1);
    }
    {
        // Each new catalog starts unprotected, whatever the last one was.
        ModalSteps steps({CatalogStep([](TfrmCatalogForm &form) {
                              EXPECT_FALSE(form.cbEncrypt->isChecked());
                              EXPECT_FALSE(form.btnCreate->isEnabled());
                              form.cbEncrypt->click();
                              TypeAndEnter(form, QStringLiteral("Secret"));
                          }),
                          pass([] {
                              QTest::keyClicks(frmPass->edtPass1, QStringLiteral("open sesame"));
                              QTest::keyClicks(frmPass->edtPass2, QStringLiteral("open sesame"));
                              frmPass->btnOk->click();
                          })});
        frmMainNew->btnNewCatalogClick();
        EXPECT_TRUE(steps.Done());
    }
    ASSERT_EQ(OpenNames(), QStringList{"Secret"});
    EXPECT_TRUE(frmMainNew->OpenCatalogs.front()->Catalog->IsProtected());
    frmMainNew->CloseAllCatalogs();
    TCatalog reopened(QStringLiteral("Secret"), false, QByteArray("open sesame"));
    EXPECT_TRUE(reopened.Open());
    EXPECT_TRUE(reopened.IsProtected());
}

namespace {

// The program's rights become those of the local user "nobody" (no
// supplementary groups) while it lives; only root can do that.
class TAsNobody
{
public:
    TAsNobody()
    {
        const passwd *pw = getpwnam("nobody");
        if (!pw || geteuid() != 0)
            return;
        m_groups.resize(size_t(std::max(0, getgroups(0, nullptr))));
        m_groups.resize(size_t(std::max(0, getgroups(int(m_groups.size()), m_groups.data()))));
        m_active = setgroups(0, nullptr) == 0 && setegid(pw->pw_gid) == 0 && seteuid(pw->pw_uid) == 0;
    }
    ~TAsNobody()
    {
        if (seteuid(0) != 0 || setegid(0) != 0 || setgroups(m_groups.size(), m_groups.data()) != 0)
            ADD_FAILURE() << "the test could not become root again";
    }
    TAsNobody(const TAsNobody &) = delete;
    TAsNobody &operator=(const TAsNobody &) = delete;
    bool Active() const { return m_active; }

private:
    std::vector<gid_t> m_groups;
    bool m_active = false;
};

} // namespace

// A user outside the shared folder's group who asks for a shared catalog is
// told what is wrong and how to fix it, as an error, before anything is
// closed or made; the dialog stays, and a private catalog can be made.
TEST_F(NewCatalogTest, ASharedFolderTheUserMayNotWriteIsNamedWithItsGroup)
{
    if (geteuid() != 0 || !getpwnam("nobody"))
        GTEST_SKIP() << "needs root and the user nobody to stand for a user outside the group";
    const group *folderGroup = getgrnam("adm");
    if (!folderGroup)
        folderGroup = getgrnam("users");
    ASSERT_NE(folderGroup, nullptr);
    const QString groupName = QString::fromLatin1(folderGroup->gr_name);
    // The folders above can be passed by every user; the shared folder is
    // its group's, as the program makes it.
    ASSERT_EQ(chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
    const QByteArray shared = QFile::encodeName(TCatalog::FolderOf(true));
    ASSERT_EQ(chown(shared.constData(), 0, folderGroup->gr_gid), 0);
    ASSERT_EQ(chmod(shared.constData(), 02775), 0);

    bool activeUser = false;
    bool stayedOpen = false;
    ModalSteps steps({CatalogStep([&](TfrmCatalogForm &form) {
        form.rbShared->setChecked(true);
        QTest::keyClicks(form.edtName, QStringLiteral("Team"));
        {
            TAsNobody nobody;
            activeUser = nobody.Active();
            QTest::keyClick(form.edtName, Qt::Key_Return);
        }
        stayedOpen = form.isVisible() && OpenNames() == QStringList{"Existing"};
        // The way out: a private catalog of that name.
        form.rbPrivate->setChecked(true);
        form.btnCreate->click();
    })});
    frmMainNew->btnNewCatalogClick();
    EXPECT_TRUE(steps.Done());
    ASSERT_TRUE(activeUser);
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(MessageBoxTestHook::ShownBoxes().size(), 1);
    const MessageBoxTestHook::Shown shown = MessageBoxTestHook::ShownBoxes().front();
    EXPECT_EQ(shown.Kind, int(mkError));
    EXPECT_TRUE(shown.Text.contains(QStringLiteral("shared folder ") + QDir::cleanPath(TCatalog::FolderOf(true)) +
                                    QStringLiteral(". Ask your administrator")))
        << shown.Text.toStdString();
    EXPECT_TRUE(shown.Text.contains(QStringLiteral("add you to the group ") + groupName)) << shown.Text.toStdString();
    EXPECT_FALSE(shown.Text.contains(QLatin1String("in use"))) << shown.Text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Prefs.SharedFolder + "Team.vmc"));
    EXPECT_TRUE(QFileInfo::exists(Prefs.PrivateFolder + "Team.vmc"));
    EXPECT_EQ(OpenNames(), QStringList{"Team"});
}

// A shared folder the setting names that is missing, cannot be written or
// holds the user's own files is named in the error of a new shared catalog;
// nothing is made, and the dialog stays for a private catalog.
TEST_F(NewCatalogTest, ASharedFolderThatCannotTakeCatalogsIsNamed)
{
    const QString home = Path(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/.config/autostart")));
    TestSupport::ScopedEnv homeEnv("HOME", QFile::encodeName(home));
    const QString notAFolder = Path(QStringLiteral("plain-file"));
    QFile(notAFolder).open(QIODevice::WriteOnly);
    const struct {
        QString folder;
        QString says;
    } cases[] = {
        {Path(QStringLiteral("common/Missing Shared/")), QStringLiteral("does not exist")},
        {notAFolder + QLatin1Char('/'), QStringLiteral("cannot be written")},
        {home + QStringLiteral("/.config/autostart/"), QStringLiteral("your own settings")},
        {QDir::cleanPath(Prefs.PrivateFolder) + QStringLiteral("//"), QStringLiteral("your private catalogs")},
    };
    const QString installed = Prefs.SharedFolder;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        MessageBoxTestHook::Reset();
        Prefs.SharedFolder = c.folder;
        bool stayedOpen = false;
        ModalSteps steps({CatalogStep([&](TfrmCatalogForm &form) {
            form.rbShared->setChecked(true);
            TypeAndEnter(form, QStringLiteral("Team"));
            stayedOpen = form.isVisible();
            form.reject();
        })});
        frmMainNew->btnNewCatalogClick();
        EXPECT_TRUE(steps.Done());
        EXPECT_TRUE(stayedOpen);
        ASSERT_EQ(MessageBoxTestHook::ShownBoxes().size(), 1);
        const QString text = MessageBoxTestHook::ShownBoxes().front().Text;
        EXPECT_TRUE(text.contains(QDir::cleanPath(c.folder)) && text.contains(c.says)) << text.toStdString();
        EXPECT_FALSE(text.contains(QLatin1String("in use"))) << text.toStdString();
        EXPECT_FALSE(QFileInfo::exists(c.folder + QStringLiteral("Team.vmc")));
        EXPECT_FALSE(QFileInfo::exists(Prefs.PrivateFolder + QStringLiteral("Team.vmc")));
        EXPECT_EQ(OpenNames(), QStringList{"Existing"});
    }
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("common/Missing Shared"))));
    Prefs.SharedFolder = installed;
}
