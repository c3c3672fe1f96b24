/*
 * Builds the keyword editor as a tool window with one field and three buttons: OK and Cancel close
 * with Accepted and Rejected, and Cancel All closes with the Abort code through done. Each
 * activation and each show reapplies the gradient and puts the focus back in the field.
 */
#include "KeyWordFrm.h"

#include "GradientPanel.h"
#include "Help.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmKeyword::TfrmKeyword(QWidget *parent) : QDialog(parent, Qt::Tool)
{
    InstallHelpKey(this, THelpContext::KeywordEdit);
    setWindowTitle(QStringLiteral(" Keyword"));
    gradMain = new TGradientPanel(this);
    gradMain->hide();
    Label1 = new QLabel(QStringLiteral("Keyword:"), this);
    edtKeyword = new QLineEdit(this);
    Label1->setBuddy(edtKeyword);
    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnAbort = new QPushButton(QStringLiteral("Cancel All"), this);
    // Cancel All starts disabled here; it is up to the caller to enable it.
    btnAbort->setEnabled(false);

    auto *fields = new QHBoxLayout;
    fields->addWidget(Label1);
    fields->addWidget(edtKeyword, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnAbort);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    // A small dialog of a fixed size: nothing to resize, maximise or minimise.
    setFixedSize(qMax(300, sizeHint().width()), sizeHint().height());

    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // done(Abort) makes exec() return 3, apart from Rejected (0) and Accepted (1).
    connect(btnAbort, &QPushButton::clicked, this, [this] { done(Abort); });
}

void TfrmKeyword::FormActivate()
{
    gradMain->ApplySettings();
    edtKeyword->setFocus();
}

bool TfrmKeyword::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    return QDialog::event(event);
}

void TfrmKeyword::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormActivate();
}
