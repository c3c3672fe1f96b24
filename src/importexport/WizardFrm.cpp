/*
 * Builds the frame that both wizards share: a fixed-size, classic-style dialog with its own button
 * captions, gradient panels and helpers that add a welcome page, plain pages and a result page.
 * File and folder choosers are replaceable static function objects, and Choose runs them through
 * StartPath. Choose also records the chosen folder in one static that every wizard frame in the
 * process shares. SetFinished marks the current page as a commit page and toggles Cancel, and
 * going Back from the result page re-enables Cancel. On each show, showEvent applies the gradient
 * settings and fills the welcome picture from the window icon.
 */
#include "WizardFrm.h"

#include "GradientPanel.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

// The filter argument is ignored, since a folder dialog takes none.
TWizardFrame::TChooser TWizardFrame::ChooseFolder = [](QWidget *parent, const QString &title, const QString &path,
                                                       const QString &) {
    return QFileDialog::getExistingDirectory(parent, title, path);
};
TWizardFrame::TChooser TWizardFrame::ChooseOpenFile = [](QWidget *parent, const QString &title, const QString &path,
                                                         const QString &filter) {
    return QFileDialog::getOpenFileName(parent, title, path, filter);
};
TWizardFrame::TChooser TWizardFrame::ChooseSaveFile = [](QWidget *parent, const QString &title, const QString &path,
                                                         const QString &filter) {
    // The wizard itself asks before replacing a file.
    return QFileDialog::getSaveFileName(parent, title, path, filter, nullptr, QFileDialog::DontConfirmOverwrite);
};

namespace {

// The folder last chosen in a file or folder chooser of the wizards.
QString &LastFolder()
{
    // Empty until the first choice made through Choose; ForgetLastFolder empties it again.
    static QString folder;
    return folder;
}

} // namespace

QString TWizardFrame::StartPath(const QString &path, bool chooseFolder)
{
    const QString text = path.trimmed();
    const QFileInfo info(text);
    // A full path whose folder exists: the chooser shows that folder.
    if (!text.isEmpty() && info.isAbsolute() && (info.isDir() || QFileInfo(info.absolutePath()).isDir()))
        return text;
    // A remembered folder that no longer exists falls back to home. For example, "notes.adr" with
    // "/data" remembered gives "/data/notes.adr".
    QString folder = LastFolder();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    // A folder chooser, an empty field or a path ending in a separator (no file name) starts at
    // the bare folder.
    if (chooseFolder || text.isEmpty() || info.fileName().isEmpty())
        return folder;
    return QDir(folder).filePath(info.fileName());
}

QString TWizardFrame::Choose(const TChooser &chooser, const QString &title, const QString &path,
                             const QString &filter, bool chooseFolder)
{
    // A chooser that is cancelled returns empty, which leaves the remembered folder unchanged.
    const QString chosen = chooser(this, title, StartPath(path, chooseFolder), filter);
    if (!chosen.isEmpty())
        LastFolder() = chooseFolder ? chosen : QFileInfo(chosen).absolutePath();
    return chosen;
}

void TWizardFrame::ForgetLastFolder()
{
    LastFolder().clear();
}

TWizardPage::TWizardPage(QWidget *parent) : QWizardPage(parent)
{
    Gradient = new TGradientPanel(this);
}

namespace {

QLabel *TitleLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    // The title is two points larger than the label's own font.
    font.setPointSize(font.pointSize() + 2);
    label->setFont(font);
    label->setWordWrap(true);
    return label;
}

} // namespace

TWizardFrame::TWizardFrame(const QString &caption, QWidget *parent) : QWizard(parent)
{
    setWindowTitle(caption);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setWizardStyle(QWizard::ClassicStyle);
    // Next (Finish on the last page) is the default button: Enter advances
    // from any field of a page where Next is enabled.
    setOption(QWizard::NoDefaultButton, false);
    setButtonText(QWizard::BackButton, QStringLiteral("Back"));
    setButtonText(QWizard::NextButton, QStringLiteral("Next"));
    setButtonText(QWizard::CommitButton, QStringLiteral("Next"));
    setButtonText(QWizard::FinishButton, QStringLiteral("Finish"));
    setButtonText(QWizard::CancelButton, QStringLiteral("Cancel"));
    // Qt parenting makes the frame own the panel, which showEvent finds again with findChildren.
    new TGradientPanel(this); // behind the button bar
    setFixedSize(520, 380);
}

TWizardPage *TWizardFrame::AddWelcomePage(const QString &title, const QString &text)
{
    auto *page = new TWizardPage;
    auto *row = new QHBoxLayout(page);
    // The program's icon on white; shown only with an icon (showEvent).
    auto *picture = new QLabel(page);
    // showEvent finds the picture by this object name, so renaming it breaks the icon display.
    picture->setObjectName(QStringLiteral("pnlPicture"));
    picture->setFixedWidth(110);
    picture->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    picture->setMargin(16);
    picture->setAutoFillBackground(true);
    QPalette white = picture->palette();
    white.setColor(QPalette::Window, Qt::white);
    picture->setPalette(white);
    picture->setFrameShape(QFrame::Panel);
    // Stays hidden until showEvent finds a non-null icon for it.
    picture->hide();
    row->addWidget(picture);
    auto *column = new QVBoxLayout;
    column->addWidget(TitleLabel(title, page));
    auto *body = new QLabel(text, page);
    body->setWordWrap(true);
    column->addWidget(body);
    column->addStretch();
    row->addLayout(column, 1);
    addPage(page);
    return page;
}

TWizardPage *TWizardFrame::AddPage(const QString &title)
{
    auto *page = new TWizardPage;
    auto *column = new QVBoxLayout(page);
    column->addWidget(TitleLabel(title, page));
    addPage(page);
    return page;
}

TWizardPage *TWizardFrame::AddResultPage()
{
    Result = new TWizardPage;
    auto *column = new QVBoxLayout(Result);
    // The three labels are public, so a wizard fills in the heading, text and closing line after
    // its run.
    lblResultTop = TitleLabel(QString(), Result);
    lblResult = new QLabel(Result);
    lblResult->setWordWrap(true);
    lblFinish = new QLabel(Result);
    lblFinish->setWordWrap(true);
    column->addWidget(lblResultTop);
    column->addWidget(lblResult);
    column->addStretch();
    column->addWidget(lblFinish);
    // Going Back from the result page re-enables Cancel, which SetFinished(false) leaves on but
    // SetFinished(true) turns off.
    Result->Leave = [this] { button(QWizard::CancelButton)->setEnabled(true); };
    addPage(Result);
    return Result;
}

void TWizardFrame::SetFinished(bool succeeded)
{
    // The page before the result page as a commit page: Back is then not
    // offered on the result page.
    if (QWizardPage *before = page(currentId()))
        before->setCommitPage(succeeded);
    button(QWizard::CancelButton)->setEnabled(!succeeded);
}

void TWizardFrame::showEvent(QShowEvent *event)
{
    // Runs on every show, so gradient settings changed between showings take effect.
    for (TGradientPanel *panel : findChildren<TGradientPanel *>())
        panel->ApplySettings();
    const QIcon icon = windowIcon();
    for (QLabel *picture : findChildren<QLabel *>(QStringLiteral("pnlPicture"))) {
        // A window without an icon gets an empty pixmap, which hides the picture.
        picture->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(64, 64));
        picture->setVisible(!picture->pixmap().isNull());
    }
    QWizard::showEvent(event);
}
