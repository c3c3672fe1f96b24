/*
 * Lays out the search dialog by absolute positions taken from the design constants, and folds the
 * field check boxes in and out by changing its fixed height. The constructor places the widgets
 * and sizes the buttons to the desktop font. FormCreate then computes both heights, starts folded
 * and loads the check boxes from Prefs. btnOptionsClick, reached from the arrow button or a left
 * click on lblSearch, switches between the two heights, and PlaceButtons moves Search and Cancel
 * to the new bottom. btnSearchClick copies the four check boxes back into Prefs before accepting.
 */
#include "SearchFrm.h"

#include "GradientPanel.h"
#include "Help.h"
#include "Preferences.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>

TfrmSearch *frmSearch = nullptr;

namespace {

// Design geometry (pixels).
constexpr int kWidth = 265;
constexpr int kMargin = 8;
constexpr int kEditTop = 26;
constexpr int kEditHeight = 21;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kOptionsTop = kEditTop + kEditHeight + 10;
constexpr int kBoxRow = 20;
// kOptionsTop is 26 + 21 + 10 = 57 and kDesignHeight is 57 + 18 + 40 + 50 = 165, which covers the
// label row, two rows of check boxes and two button heights.
constexpr int kDesignHeight = kOptionsTop + 18 + 2 * kBoxRow + 2 * kButtonHeight;

void SetArrow(QToolButton *button, bool up)
{
    button->setArrowType(up ? Qt::UpArrow : Qt::DownArrow);
    button->setProperty("glyph", up ? QStringLiteral("MyArrowUp") : QStringLiteral("MyArrowDown"));
}

} // namespace

TfrmSearch::TfrmSearch(QWidget *parent) : QDialog(parent)
{
    InstallHelpKey(this, THelpContext::Search);
    setWindowTitle(QStringLiteral(" Search"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    gradMain = new TGradientPanel(this);
    gradMain->hide();

    Label1 = new QLabel(QStringLiteral("Text:"), this);
    Label1->move(kMargin, kEditTop - 18);
    Label1->adjustSize();
    edtKeyword = new QLineEdit(this);
    // The width of 265 - 24 - 20 = 221 leaves room for the 20-pixel options button at x 237.
    edtKeyword->setGeometry(kMargin, kEditTop, kWidth - 3 * kMargin - 20, kEditHeight);
    Label1->setBuddy(edtKeyword);
    btnOptions = new QToolButton(this);
    btnOptions->setToolTip(QStringLiteral("Options"));
    btnOptions->setAutoRaise(true);
    btnOptions->setGeometry(kWidth - kMargin - 20, kEditTop, 20, kEditHeight);
    SetArrow(btnOptions, false);

    lblSearch = new QLabel(QStringLiteral("Search for text in:"), this);
    lblSearch->setCursor(Qt::PointingHandCursor);
    lblSearch->move(kMargin, kOptionsTop);
    lblSearch->adjustSize();
    lblSearch->installEventFilter(this);
    cbName = new QCheckBox(QStringLiteral("Name"), this);
    cbDescription = new QCheckBox(QStringLiteral("Description"), this);
    cbkeywords = new QCheckBox(QStringLiteral("Keywords"), this);
    cbUrl = new QCheckBox(QStringLiteral("Url"), this);
    // Each column is (265 - 16) / 2 = 124 wide, so the right-hand boxes start at x 140.
    const int column = (kWidth - 2 * kMargin) / 2;
    cbName->move(2 * kMargin, kOptionsTop + 18);
    cbDescription->move(2 * kMargin + column, kOptionsTop + 18);
    cbkeywords->move(2 * kMargin, kOptionsTop + 18 + kBoxRow);
    cbUrl->move(2 * kMargin + column, kOptionsTop + 18 + kBoxRow);
    for (QCheckBox *box : {cbName, cbDescription, cbkeywords, cbUrl})
        box->adjustSize();

    btnSearch = new QPushButton(QStringLiteral("Search"), this);
    // Enter in the text triggers Search, but only after edtKeywordChange has enabled it.
    btnSearch->setDefault(true);
    btnSearch->setEnabled(false);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    // As high as the buttons' text needs in the desktop's font, at least the
    // design height.
    const int buttonHeight = std::max(kButtonHeight, btnSearch->sizeHint().height());
    btnSearch->resize(kButtonWidth, buttonHeight);
    btnCancel->resize(kButtonWidth, buttonHeight);
    // Only x is set here, Cancel at 182 and Search at 99; PlaceButtons sets y once the height is
    // known.
    btnCancel->move(kWidth - kMargin - kButtonWidth, 0);
    btnSearch->move(btnCancel->x() - kMargin - kButtonWidth, 0);

    resize(kWidth, kDesignHeight - 2 * kButtonHeight + 2 * buttonHeight);
    setFixedWidth(kWidth);

    connect(btnOptions, &QToolButton::clicked, this, [this] { btnOptionsClick(); });
    connect(edtKeyword, &QLineEdit::textChanged, this, [this] { edtKeywordChange(); });
    connect(btnSearch, &QPushButton::clicked, this, [this] { btnSearchClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // FormCreate must come after the buttons are resized, since both heights are taken from
    // btnSearch->height().
    FormCreate();
}

TfrmSearch::~TfrmSearch()
{
    // Clears the global pointer so nothing reaches a deleted dialog through it.
    if (frmSearch == this)
        frmSearch = nullptr;
}

void TfrmSearch::FormCreate()
{
    ExpandedHeight = kDesignHeight - 2 * kButtonHeight + 2 * btnSearch->height();
    // This is the text box bottom plus two button heights: with 25-pixel buttons, 26 + 21 + 50 =
    // 97, against 165 unfolded.
    CollapsedHeight = edtKeyword->y() + edtKeyword->height() + 2 * btnSearch->height();
    SetClientHeight(CollapsedHeight);
    lblSearch->hide();
    for (QCheckBox *box : {cbName, cbDescription, cbkeywords, cbUrl})
        box->hide();
    cbName->setChecked(Prefs.LookName);
    cbUrl->setChecked(Prefs.LookUrl);
    cbDescription->setChecked(Prefs.LookDescription);
    cbkeywords->setChecked(Prefs.LookKeywords);
    PlaceButtons();
}

void TfrmSearch::FormActivate()
{
    gradMain->ApplySettings();
}

void TfrmSearch::btnOptionsClick()
{
    // The current height gives the fold state; any height above the folded one counts as unfolded.
    if (height() > CollapsedHeight) {
        SetClientHeight(CollapsedHeight);
        lblSearch->hide();
        SetArrow(btnOptions, false);
    } else {
        SetClientHeight(ExpandedHeight);
        lblSearch->show();
        SetArrow(btnOptions, true);
    }
    for (QCheckBox *box : {cbName, cbDescription, cbkeywords, cbUrl})
        box->setVisible(!lblSearch->isHidden());
    PlaceButtons();
}

void TfrmSearch::edtKeywordChange()
{
    // The text is trimmed, so text made only of spaces keeps Search disabled.
    btnSearch->setEnabled(!edtKeyword->text().trimmed().isEmpty());
}

void TfrmSearch::btnSearchClick()
{
    Prefs.LookName = cbName->isChecked();
    Prefs.LookUrl = cbUrl->isChecked();
    Prefs.LookDescription = cbDescription->isChecked();
    Prefs.LookKeywords = cbkeywords->isChecked();
    accept();
}

void TfrmSearch::PlaceButtons()
{
    // Search sits one and a half button heights above the bottom: 97 - 75 / 2 = 60 folded, 165 -
    // 37 = 128 unfolded.
    btnSearch->move(btnSearch->x(), height() - (3 * btnSearch->height()) / 2);
    btnCancel->move(btnCancel->x(), btnSearch->y());
}

void TfrmSearch::SetClientHeight(int height)
{
    setFixedHeight(height);
}

bool TfrmSearch::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    return QDialog::event(event);
}

bool TfrmSearch::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lblSearch && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        btnOptionsClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmSearch::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Each showing returns the cursor to the text field.
    edtKeyword->setFocus();
}
