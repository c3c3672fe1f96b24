#include "CatalogFrm.h"

#include "Catalog.h"
#include "app/GradientPanel.h"
#include "app/Help.h"
#include "app/CatalogFolderSettings.h"
#include "app/Preferences.h"
#include "app/WindowHelpers.h"
#include "platform/AccessGrant.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

TfrmCatalogForm *frmCatalogForm = nullptr;

namespace {

// Why this user cannot create a catalog in the shared folder, naming the
// folder; empty when they can. The check uses the rights the program runs
// with, as creating the files would.
QString SharedFolderProblem(const QString &folder)
{
    const QString shown = QDir::toNativeSeparators(QDir::cleanPath(folder));
    const QString cannot = QStringLiteral("The shared catalog cannot be created: ");
    const QString elsewhere = QStringLiteral(" You can choose another shared folder in Preferences (Sharing).");
    // The setting may name a folder of this user's own: it is not shared.
    const QString own = SharedFolderRefusal(folder);
    if (!own.isEmpty())
        return cannot + own + elsewhere;
    const QByteArray path = QFile::encodeName(folder);
    if (faccessat(AT_FDCWD, path.constData(), W_OK | X_OK, AT_EACCESS) == 0)
        return QString();
    const int error = errno;
    if (error == ENOENT)
        return cannot + QStringLiteral("the shared folder %1 does not exist. Ask your administrator to create it with "
                                       "write access for the group %2.")
                            .arg(shown, QLatin1String(AccessGrant::UsersGroup)) +
               elsewhere;
    if (error != EACCES)
        return cannot + QStringLiteral("the shared folder %1 cannot be written (%2).")
                            .arg(shown, QString::fromLocal8Bit(std::strerror(error))) +
               elsewhere;
    // The folder's group is the one its users share (a folder that cannot
    // even be looked at is named by the group the program gives it).
    QString groupName = QLatin1String(AccessGrant::UsersGroup);
    bool member = false;
    struct stat st {};
    if (stat(path.constData(), &st) == 0) {
        const group *g = getgrgid(st.st_gid);
        groupName = g ? QString::fromLocal8Bit(g->gr_name) : QString::number(st.st_gid);
        std::vector<gid_t> groups(size_t(std::max(0, getgroups(0, nullptr))));
        groups.resize(size_t(std::max(0, getgroups(int(groups.size()), groups.data()))));
        member = getegid() == st.st_gid || std::find(groups.begin(), groups.end(), st.st_gid) != groups.end();
    }
    const QString fix = member ? QStringLiteral("Ask your administrator to give the group %1 write access to that "
                                                "folder.")
                                     .arg(groupName)
                               : QStringLiteral("Ask your administrator to add you to the group %1, the group of "
                                                "that folder, and log in again.")
                                     .arg(groupName);
    return QStringLiteral("The shared catalog cannot be created: you may not write to the shared folder %1. ")
               .arg(QDir::toNativeSeparators(QDir::cleanPath(folder))) +
           fix;
}

} // namespace

TfrmCatalogForm::TfrmCatalogForm(QWidget *parent) : QDialog(parent)
{
    InstallHelpKey(this, THelpContext::NewCatalog);
    setWindowTitle(QStringLiteral(" New Catalog"));
    gradMain = new TGradientPanel(this);
    gradMain->hide();
    Label1 = new QLabel(QStringLiteral("&Name:"), this);
    Label2 = new QLabel(QStringLiteral("Enter a name for the new catalog."), this);
    edtName = new QLineEdit(this);
    Label1->setBuddy(edtName);
    rbPrivate = new QRadioButton(QStringLiteral("&Private catalog"), this);
    rbShared = new QRadioButton(QStringLiteral("&Shared catalog"), this);
    auto *group = new QButtonGroup(this);
    group->addButton(rbPrivate);
    group->addButton(rbShared);
    rbPrivate->setChecked(true);
    cbEncrypt = new QCheckBox(QStringLiteral("&Encrypted "), this);
    btnCreate = new QPushButton(QStringLiteral("&Create"), this);
    btnCreate->setEnabled(false);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Create is the default button: Enter on it, or on the name field (which
    // checks the name first), creates; Enter on a focused Cancel cancels.
    btnCreate->setDefault(true);

    auto *name = new QGridLayout;
    name->addWidget(Label2, 0, 0, 1, 2);
    name->addWidget(Label1, 1, 0);
    name->addWidget(edtName, 1, 1);
    auto *choices = new QVBoxLayout;
    choices->addWidget(rbPrivate);
    choices->addWidget(rbShared);
    choices->addWidget(cbEncrypt);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnCreate);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(name);
    layout->addLayout(choices);
    layout->addLayout(buttons);
    // A small dialog of a fixed size: nothing to resize, maximise or minimise.
    setFixedSize(qMax(320, sizeHint().width()), sizeHint().height());

    connect(btnCreate, &QPushButton::clicked, this, [this] { btnCreateClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The text, not the keys: a name pasted with the mouse counts too.
    connect(edtName, &QLineEdit::textChanged, this, [this] { edtNameChange(); });
    edtName->installEventFilter(this);
}

void TfrmCatalogForm::FormActivate()
{
    gradMain->ApplySettings();
    rbPrivate->setEnabled(Prefs.UseShared);
    rbShared->setEnabled(Prefs.UseShared);
    if (!Prefs.UseShared)
        rbPrivate->setChecked(true);
}

void TfrmCatalogForm::edtNameChange()
{
    btnCreate->setEnabled(!edtName->text().trimmed().isEmpty());
}

void TfrmCatalogForm::edtNameKeyDown(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && btnCreate->isEnabled())
        btnCreateClick();
}

void TfrmCatalogForm::btnCreateClick()
{
    QString name;
    const QString error = CheckCatalogName(edtName->text(), KnownCatalogs, &name);
    if (!error.isEmpty()) {
        ShowMessageBox(error, mkError);
        return;
    }
    // Checked before anything is created or closed; the dialog stays, so a
    // private catalog can be chosen instead.
    if (rbShared->isChecked()) {
        const QString problem = SharedFolderProblem(TCatalog::FolderOf(true));
        if (!problem.isEmpty()) {
            ShowMessageBox(problem, mkError);
            return;
        }
    }
    edtName->setText(name);
    accept();
}

bool TfrmCatalogForm::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    return QDialog::event(event);
}

bool TfrmCatalogForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == edtName && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        edtNameKeyDown(key);
        // Enter never reaches the dialog's buttons.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmCatalogForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormActivate();
    edtName->setFocus();
}

void CreateCatalogForm()
{
    if (!frmCatalogForm)
        frmCatalogForm = new TfrmCatalogForm();
}

void DestroyCatalogForm()
{
    delete frmCatalogForm;
    frmCatalogForm = nullptr;
}
