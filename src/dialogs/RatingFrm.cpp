/*
 * Builds the rating editor as one row of label, value list, dash and name above OK and Cancel. The
 * constructor puts an event filter on the name field, and eventFilter sends Return and Enter there
 * to edtRatingKeyDown. It swallows them whether or not the dialog closes. FormActivate runs on
 * every show and on every window activation, reapplying the gradient and returning focus to the
 * name.
 */
#include "RatingFrm.h"

#include "GradientPanel.h"
#include "Help.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmRating *frmRating = nullptr;

TfrmRating::TfrmRating(QWidget *parent) : QDialog(parent, Qt::Tool)
{
    // The preference page that opens it has the help.
    InstallHelpKey(this, THelpContext::PrefsRatings);
    setWindowTitle(QStringLiteral(" Edit Rating"));
    // Kept hidden; FormActivate only calls its ApplySettings.
    gradMain = new TGradientPanel(this);
    gradMain->hide();
    lblRating = new QLabel(QStringLiteral("Rating:"), this);
    cbValues = new QComboBox(this);
    cbValues->setEditable(false);
    lblDash = new QLabel(QStringLiteral("-"), this);
    edtRating = new QLineEdit(this);
    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    // No default button: Enter in the name closes only when a name was typed.
    btnOk->setAutoDefault(false);
    btnCancel->setAutoDefault(false);
    lblRating->setBuddy(cbValues);

    auto *fields = new QHBoxLayout;
    fields->addWidget(lblRating);
    fields->addWidget(cbValues);
    fields->addWidget(lblDash);
    // Stretch factor 1 gives the name field whatever width the fixed size leaves over.
    fields->addWidget(edtRating, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    // A small dialog of a fixed size: nothing to resize, maximise or minimise.
    setFixedSize(qMax(320, sizeHint().width()), sizeHint().height());

    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Enter in the name passes through eventFilter first, so it never triggers a button.
    edtRating->installEventFilter(this);
}

void TfrmRating::FormActivate()
{
    gradMain->ApplySettings();
    edtRating->setFocus();
}

void TfrmRating::edtRatingKeyDown(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // An empty name leaves the dialog open; any typed text, even a single space, accepts with OK.
    if (enter && !edtRating->text().isEmpty())
        accept();
}

bool TfrmRating::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    return QDialog::event(event);
}

bool TfrmRating::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == edtRating && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            edtRatingKeyDown(key);
            return true; // Enter never reaches the dialog's buttons
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmRating::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormActivate();
}
