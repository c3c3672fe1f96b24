/*
 * Builds the browser definition dialog and keeps its controls in step: OK follows the name field,
 * the DDE name field follows its checkbox, and the "..." button picks a program file and fills
 * both the program path and a DDE name derived from it. The DDE widgets are created, laid out and
 * wired like the others, only hidden, so a caller can still fill and read them. The file is chosen
 * through FileDialogHook when it is set, otherwise through the Qt open-file dialog.
 */
#include "CustomOpenWith.h"

#include "GradientPanel.h"
#include "Help.h"

#include <QCheckBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Empty by default; once assigned, btnSelectClick calls it in place of QFileDialog and takes its
// return value as the chosen file.
std::function<QString(const QString &, const QString &, const QString &)> TfrmOpenWith::FileDialogHook;

TfrmOpenWith::TfrmOpenWith(QWidget *parent) : QDialog(parent)
{
    // The preference page that opens it has the help.
    InstallHelpKey(this, THelpContext::PrefsBrowsers);
    setWindowTitle(QStringLiteral("Custom Open With"));
    gradMain = new TGradientPanel(this);
    Label1 = new QLabel(QStringLiteral("Name:"), this);
    edtName = new QLineEdit(this);
    Label38 = new QLabel(QStringLiteral("Program:"), this);
    edtPath = new QLineEdit(this);
    btnSelect = new QPushButton(QStringLiteral("..."), this);
    // With autoDefault off, the browse button does not take over Enter when it has the focus, so
    // Enter keeps going to OK.
    btnSelect->setAutoDefault(false);
    btnSelect->setFixedWidth(30);
    cbUseDDE = new QCheckBox(QStringLiteral("Use DDE"), this);
    lblDDEName = new QLabel(QStringLiteral("DDE Name:"), this);
    edtDDEName = new QLineEdit(this);
    // Both start disabled, matching the unchecked box; cbUseDDEChange keeps them in step from then
    // on.
    lblDDEName->setEnabled(false);
    edtDDEName->setEnabled(false);
    // No browser here speaks DDE: the choice is not offered, and a stored
    // definition's DDE fields go back as they were.
    cbUseDDE->hide();
    lblDDEName->hide();
    edtDDEName->hide();
    btnOk = new QPushButton(QStringLiteral("OK"), this);
    Button3 = new QPushButton(QStringLiteral("Cancel"), this);
    btnOk->setDefault(true);
    // OK starts disabled because the name starts empty; a caller setting edtName fires
    // textChanged, and edtNameChange then enables it.
    btnOk->setEnabled(false);
    Button3->setAutoDefault(false);

    auto *grid = new QGridLayout;
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(edtName, 0, 1, 1, 2);
    grid->addWidget(Label38, 1, 0);
    grid->addWidget(edtPath, 1, 1);
    grid->addWidget(btnSelect, 1, 2);
    grid->addWidget(cbUseDDE, 2, 1, 1, 2);
    grid->addWidget(lblDDEName, 3, 0);
    grid->addWidget(edtDDEName, 3, 1, 1, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(Button3);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    // A small dialog of a fixed size: nothing to resize, maximise or minimise.
    setFixedSize(qMax(380, sizeHint().width()), sizeHint().height());

    connect(edtName, &QLineEdit::textChanged, this, [this] { edtNameChange(); });
    // toggled fires for the user's click and for setChecked from the caller, so a stored
    // definition's DDE state sets the name field's state either way.
    connect(cbUseDDE, &QCheckBox::toggled, this, [this] { cbUseDDEChange(); });
    connect(btnSelect, &QPushButton::clicked, this, [this] { btnSelectClick(); });
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button3, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmOpenWith::FormActivate()
{
    gradMain->ApplySettings();
}

void TfrmOpenWith::edtNameChange()
{
    btnOk->setEnabled(!edtName->text().trimmed().isEmpty());
}

void TfrmOpenWith::cbUseDDEChange()
{
    lblDDEName->setEnabled(cbUseDDE->isChecked());
    edtDDEName->setEnabled(cbUseDDE->isChecked());
}

QString TfrmOpenWith::DDENameOf(const QString &programPath)
{
    // Examples: "/usr/bin/firefox-esr.bin" gives the file name "firefox-esr.bin", dot at 11,
    // result "firefox-esr"; "/usr/bin/firefox" has no dot and gives the empty text, as does
    // ".hidden" with its dot at 0.
    const QString name = QFileInfo(programPath).fileName();
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.left(dot);
}

void TfrmOpenWith::btnSelectClick()
{
    const QString title = QStringLiteral("Select Browser");
    // Programs here carry no extension of their own.
    const QString filter = QStringLiteral("All Files (*)");
    const QString folder = edtPath->text();
    const QString chosen = FileDialogHook ? FileDialogHook(title, folder, filter)
                                          : QFileDialog::getOpenFileName(this, title, folder, filter);
    // An empty answer means the dialog was cancelled; both fields keep their values.
    if (chosen.isEmpty())
        return;
    // absoluteFilePath resolves a relative answer against the current directory before it is
    // stored.
    edtPath->setText(QFileInfo(chosen).absoluteFilePath());
    // The hidden DDE name is still rewritten, so it follows whichever program was chosen last.
    edtDDEName->setText(DDENameOf(chosen));
}

bool TfrmOpenWith::event(QEvent *event)
{
    // Every activation, not only the first show, reapplies the gradient settings.
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    return QDialog::event(event);
}
