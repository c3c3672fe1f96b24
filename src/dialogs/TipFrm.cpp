#include "TipFrm.h"

#include "GradientPanel.h"
#include "Preferences.h"
#include "WindowHelpers.h"
#include "platform/TextCodec.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

// The lines of a text file: CR LF, LF and CR end a line; a line break at the
// very end does not start another line.
QStringList SplitLines(const QByteArray &bytes)
{
    QStringList lines;
    int start = 0;
    const int size = bytes.size();
    for (int i = 0; i < size; ++i) {
        const char c = bytes.at(i);
        if (c != '\r' && c != '\n')
            continue;
        lines.append(TextCodec::FromStored(bytes.constData() + start, i - start));
        if (c == '\r' && i + 1 < size && bytes.at(i + 1) == '\n')
            ++i;
        start = i + 1;
    }
    if (start < size)
        lines.append(TextCodec::FromStored(bytes.constData() + start, size - start));
    return lines;
}

} // namespace

TfrmTips::TfrmTips(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Velmora Tip of the Day"));
    gradMain = new TGradientPanel(this);
    gradMain->hide();
    Label1 = new QLabel(QStringLiteral("Did you know ..."), this);
    QFont font = Label1->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.6);
    Label1->setFont(font);
    memTip = new QPlainTextEdit(this);
    memTip->setReadOnly(true);
    memTip->setFrameStyle(QFrame::NoFrame);
    memTip->viewport()->setAutoFillBackground(false);
    memTip->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    cbShowTips = new QCheckBox(QStringLiteral("Show tips at startup"), this);
    btnClose = new QPushButton(QStringLiteral("Close Tip"), this);
    btnNext = new QPushButton(QStringLiteral("&Next Tip"), this);
    btnPrev = new QPushButton(QStringLiteral("&Previous Tip"), this);
    btnNext->setAutoDefault(false);
    btnPrev->setAutoDefault(false);
    btnClose->setDefault(true);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(cbShowTips);
    buttons->addStretch();
    buttons->addWidget(btnPrev);
    buttons->addWidget(btnNext);
    buttons->addWidget(btnClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(memTip, 1);
    layout->addLayout(buttons);
    // A small dialog of a fixed size: nothing to resize, maximise or minimise.
    const QSize least = minimumSizeHint();
    setFixedSize(qMax(480, least.width()), qMax(240, least.height()));

    connect(btnNext, &QPushButton::clicked, this, &TfrmTips::btnNextClick);
    connect(btnPrev, &QPushButton::clicked, this, &TfrmTips::btnPrevClick);
    connect(btnClose, &QPushButton::clicked, this, &TfrmTips::btnCloseClick);

    FormCreate();
}

TfrmTips::~TfrmTips()
{
    FormDestroy();
}

QString TfrmTips::TipsFileName()
{
    return Prefs.AppDir + QStringLiteral("/TipsOfTheDay.txt");
}

void TfrmTips::FormCreate()
{
    QFile file(TipsFileName());
    if (!file.open(QIODevice::ReadOnly)) {
        // The rest is skipped: no tip, the check box off, TipIndex 0.
        ShowMessageBox(QStringLiteral("Cannot open file %1").arg(file.fileName()), mkError);
        return;
    }
    Tips = SplitLines(file.readAll());
    TipIndex = Prefs.TipNr + 1;
    // A stored number beyond a tips file that has since become shorter
    // starts again at the first tip.
    if (TipIndex >= Tips.size() || TipIndex < 0)
        TipIndex = 0;
    ShowTip();
    cbShowTips->setChecked(Prefs.TipOfTheDay);
    gradMain->ApplySettings();
}

void TfrmTips::FormDestroy()
{
    Prefs.TipOfTheDay = cbShowTips->isChecked();
    Prefs.TipNr = TipIndex;
    Tips.clear();
}

void TfrmTips::btnNextClick()
{
    ++TipIndex;
    if (TipIndex == Tips.size())
        TipIndex = 0;
    ShowTip();
}

void TfrmTips::btnPrevClick()
{
    --TipIndex;
    if (TipIndex < 0)
        TipIndex = int32_t(Tips.size()) - 1;
    ShowTip();
}

void TfrmTips::btnCloseClick()
{
    reject();
}

void TfrmTips::showEvent(QShowEvent *event)
{
    // In the middle of the screen the dialog opens on, not of the window
    // that happens to be active; placed before the window is mapped.
    if (!event->spontaneous()) {
        if (const QScreen *shown = screen()) {
            QRect placed(QPoint(), frameGeometry().size());
            placed.moveCenter(shown->availableGeometry().center());
            move(placed.topLeft());
        }
    }
    QDialog::showEvent(event);
    gradMain->ApplySettings();
}

void TfrmTips::ShowTip()
{
    if (TipIndex >= 0 && TipIndex < Tips.size())
        memTip->setPlainText(Tips.at(TipIndex));
}

TTipFormThread *TTipFormThread::Start()
{
    auto *thread = new TTipFormThread;
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return thread;
}

void TTipFormThread::ShowTips()
{
    TfrmTips dialog;
    dialog.exec();
}

void TTipFormThread::Execute()
{
    // Only hand the work to the main thread; the dialog lives there. The
    // call is not waited for, so the thread never holds up shutdown.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &TTipFormThread::ShowTips, Qt::QueuedConnection);
}
