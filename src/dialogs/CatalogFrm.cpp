#include "CatalogFrm.h"

#include "Catalog.h"
#include "app/GradientPanel.h"
#include "app/Help.h"
#include "app/Preferences.h"
#include "app/WindowHelpers.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TfrmCatalogForm *frmCatalogForm = nullptr;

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

void TfrmCatalogForm::edtNameKeyDown(QKeyEvent *event)
{
    btnCreate->setEnabled(!edtName->text().trimmed().isEmpty());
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
