/*
 * A modeless dialog for one entry's name, url, browser, rating, keywords, user name, password and
 * description. Any edit runs edtChange, which sets Modified and renames Done to Save. Apply, and
 * Done after an edit, emit ApplyRequested for whatever is connected to it; in read-only mode
 * neither button is shown or acts. A side panel lists keywords to merge into the keyword field;
 * its open state lives in Prefs.KWPOpen. An event filter on the four text fields, or on their
 * viewports, starts text drags from a selection and takes text drops. The dialog's place is stored
 * in Prefs on close and used again on show.
 */
#include "PropertiesFrm.h"

#include "Keywords.h"
#include "app/GradientPanel.h"
#include "app/Help.h"
#include "app/KeywordText.h"
#include "app/Preferences.h"
#include "app/WindowHelpers.h"
#include "integration/Browsers.h"
#include "platform/TextCodec.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDrag>
#include <QDropEvent>
#include <QKeyEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

// The destructor clears this pointer when it points at the closing dialog.
TfrmProperties *frmProperties = nullptr;
// When set, StartTextDrag hands the prepared text to this hook instead of starting a real drag.
std::function<void(QMimeData *)> TfrmProperties::TextDragHook;

namespace {

// The fixed width of the keyword panel; KeyColumnWidth adds the layout spacing to it when the
// window grows or shrinks.
constexpr int kKeyColumnWidth = 160;

QIcon ArrowIcon(bool left)
{
    return QApplication::style()->standardIcon(left ? QStyle::SP_ArrowLeft : QStyle::SP_ArrowRight);
}

// The widget that receives a field's mouse and drop events.
QWidget *EventTarget(QWidget *field)
{
    // A QPlainTextEdit gets its mouse and drop events on its viewport, so the filter goes there,
    // and eventFilter maps the watched object back to its field.
    if (auto *memo = qobject_cast<QPlainTextEdit *>(field))
        return memo->viewport();
    return field;
}

// The keyword field: a few lines high so that long lists wrap, but a list
// of keywords holds no tab or line break. Tab and Shift+Tab move between
// the fields; Enter goes to the dialog (its default button).
class TKeywordsEdit : public QPlainTextEdit
{
public:
    explicit TKeywordsEdit(QWidget *parent) : QPlainTextEdit(parent)
    {
        setTabChangesFocus(true);
        // Replacing the text in RemoveBreaks fires textChanged again; m_cleaning makes that second
        // call return at once.
        connect(this, &QPlainTextEdit::textChanged, this, [this] { RemoveBreaks(); });
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // Ignoring Enter passes it on to the dialog, where it presses the default button.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            event->ignore();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }

private:
    // Text pasted, dropped or set with tabs or line breaks: each run of them
    // becomes the keyword separator ", ", the caret stays after the same text.
    void RemoveBreaks()
    {
        const QString text = toPlainText();
        int cleanCaret = textCursor().position();
        // The caret goes in by pointer so that it can come back as a position in the cleaned text.
        const QString clean = KeywordTextWithoutBreaks(text, &cleanCaret);
        if (m_cleaning || clean == text)
            return;
        m_cleaning = true;
        QTextCursor all(document());
        all.select(QTextCursor::Document);
        all.insertText(clean);
        QTextCursor cursor = textCursor();
        // The caret is clamped to the new length in case it would fall past the end.
        cursor.setPosition(qMin(cleanCaret, int(clean.size())));
        setTextCursor(cursor);
        m_cleaning = false;
    }

    bool m_cleaning = false;
};

QString SelectedText(QWidget *field)
{
    if (auto *edit = qobject_cast<QLineEdit *>(field))
        return edit->selectedText();
    if (auto *memo = qobject_cast<QPlainTextEdit *>(field))
        return memo->textCursor().selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return QString();
}

} // namespace

// A dialog window of its owner, not a utility window: window managers give
// a utility window no keyboard when it opens.
TfrmProperties::TfrmProperties(QWidget *owner) : QDialog(owner), m_owner(owner)
{
    InstallHelpKey(this, THelpContext::Properties);
    // Modeless: the owner window stays usable while the dialog is open.
    setModal(false);
    setWindowTitle(QStringLiteral(" Properties"));
    gradMain = new TGradientPanel(this);
    gradMain->hide();

    lblName = new QLabel(QStringLiteral("Name:"), this);
    edtName = new QLineEdit(this);
    lblUrl = new QLabel(QStringLiteral("Url:"), this);
    edtUrl = new QLineEdit(this);
    lblOpenWith = new QLabel(QStringLiteral("Open with:"), this);
    cbOpenWith = new QComboBox(this);
    lblRating = new QLabel(QStringLiteral("Rating:"), this);
    cbRating = new QComboBox(this);
    lblKeywords = new QLabel(QStringLiteral("Keywords:"), this);
    edtKeywords = new TKeywordsEdit(this);
    edtKeywords->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The keyword field is three line-edit heights tall, so long lists wrap.
    edtKeywords->setFixedHeight(3 * edtName->sizeHint().height());
    lblUser = new QLabel(QStringLiteral("UserName:"), this);
    edtUser = new QLineEdit(this);
    lblPass = new QLabel(QStringLiteral("Password:"), this);
    edtPass = new QLineEdit(this);
    edtPass->setEchoMode(QLineEdit::Password);
    lblDescription = new QLabel(QStringLiteral("Description/Remarks:"), this);
    memDescription = new QPlainTextEdit(this);
    memDescription->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    cbEncrypt = new QCheckBox(QStringLiteral("Encrypted "), this);
    rbPrivate = new QRadioButton(QStringLiteral("Private catalog"), this);
    rbShared = new QRadioButton(QStringLiteral("Shared catalog"), this);
    auto *group = new QButtonGroup(this);
    group->addButton(rbPrivate);
    group->addButton(rbShared);
    // These three start hidden, but their clicks still count as changes.
    for (QWidget *control : {static_cast<QWidget *>(cbEncrypt), static_cast<QWidget *>(rbPrivate),
                             static_cast<QWidget *>(rbShared)})
        control->hide();

    btnExpandRight = new QToolButton(this);
    btnExpandRight->setAutoRaise(true);
    pnlKeys = new QWidget(this);
    Label5 = new QLabel(QStringLiteral("Select one or more keyword(s) and click Add."), pnlKeys);
    Label5->setWordWrap(true);
    // The window fills the list already sorted, case ignored.
    lbxKeys = new QListWidget(pnlKeys);
    lbxKeys->setSelectionMode(QAbstractItemView::ExtendedSelection);
    btnAdd = new QPushButton(QStringLiteral("Add"), pnlKeys);
    // Add is enabled only while the list has a selection (lbxKeysClick). It never becomes the
    // default button, so Enter with Add focused still presses Done.
    btnAdd->setEnabled(false);
    btnAdd->setAutoDefault(false);
    auto *keysLayout = new QVBoxLayout(pnlKeys);
    keysLayout->setContentsMargins(0, 0, 0, 0);
    keysLayout->addWidget(Label5);
    keysLayout->addWidget(lbxKeys, 1);
    keysLayout->addWidget(btnAdd, 0, Qt::AlignRight);
    pnlKeys->setFixedWidth(kKeyColumnWidth);
    pnlKeys->hide();

    btnApply = new QPushButton(QStringLiteral("Apply"), this);
    btnOK = new QPushButton(QStringLiteral("Done"), this);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Enter presses Done ("Save" after a change), or the focused button.
    btnOK->setDefault(true);

    auto *fields = new QGridLayout;
    int row = 0;
    auto addRow = [&](QWidget *label, QWidget *field) {
        fields->addWidget(label, row, 0);
        fields->addWidget(field, row, 1);
        ++row;
    };
    addRow(lblName, edtName);
    // The expand button sits in a third column of the first row; the description spans all three
    // columns below it.
    fields->addWidget(btnExpandRight, 0, 2);
    addRow(lblUrl, edtUrl);
    addRow(lblOpenWith, cbOpenWith);
    addRow(lblRating, cbRating);
    addRow(lblKeywords, edtKeywords);
    addRow(lblUser, edtUser);
    addRow(lblPass, edtPass);
    fields->addWidget(cbEncrypt, row++, 1);
    fields->addWidget(rbPrivate, row++, 1);
    fields->addWidget(rbShared, row++, 1);
    fields->addWidget(lblDescription, row++, 0, 1, 2);
    fields->addWidget(memDescription, row++, 0, 1, 3);
    // The description's row takes the extra height.
    fields->setRowStretch(row - 1, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnApply);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto *left = new QVBoxLayout;
    left->addLayout(fields, 1);
    left->addLayout(buttons);
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addWidget(pnlKeys);
    resize(360, 420);

    connect(btnOK, &QPushButton::clicked, this, [this] { btnOkClick(); });
    connect(btnApply, &QPushButton::clicked, this, [this] { btnApplyClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    connect(btnAdd, &QPushButton::clicked, this, [this] { btnAddClick(); });
    connect(btnExpandRight, &QToolButton::clicked, this, [this] { btnExpandRightClick(); });
    connect(lbxKeys, &QListWidget::itemSelectionChanged, this, [this] { lbxKeysClick(); });
    for (QLineEdit *edit : {edtName, edtUrl, edtUser, edtPass})
        connect(edit, &QLineEdit::textChanged, this, [this] { edtChange(); });
    // Keywords and the browser choice count as changes too, so that Done
    // never drops them.
    for (QPlainTextEdit *memo : {memDescription, edtKeywords})
        connect(memo, &QPlainTextEdit::textChanged, this, [this] { edtChange(); });
    connect(cbRating, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { edtChange(); });
    // activated fires only on a user's choice, not on a setCurrentIndex call, so filling the
    // browser field in code does not mark the dialog changed.
    connect(cbOpenWith, QOverload<int>::of(&QComboBox::activated), this, [this] { edtChange(); });
    connect(cbRating, &QComboBox::editTextChanged, this, [this] { edtChange(); });
    for (QAbstractButton *button : {static_cast<QAbstractButton *>(rbShared),
                                    static_cast<QAbstractButton *>(rbPrivate),
                                    static_cast<QAbstractButton *>(cbEncrypt)})
        connect(button, &QAbstractButton::clicked, this, [this] { edtChange(); });

    for (QWidget *field : {static_cast<QWidget *>(edtName), static_cast<QWidget *>(edtUrl),
                           static_cast<QWidget *>(edtKeywords), static_cast<QWidget *>(memDescription)}) {
        QWidget *target = EventTarget(field);
        target->setAcceptDrops(true);
        // Mouse tracking sends moves with no button held, which the filter needs for the hand
        // cursor over a selection.
        target->setMouseTracking(true);
        target->installEventFilter(this);
    }

    btnExpandRight->setIcon(ArrowIcon(false));
    btnExpandRight->setToolTip(QStringLiteral("Show Keyword List"));
    // The flag has to be false before the call, because btnExpandRightClick toggles it; with
    // Prefs.KWPOpen set, the panel opens already shown.
    KeywordListShown = false;
    if (Prefs.KWPOpen)
        btnExpandRightClick();
    FillOpenWith();
}

TfrmProperties::~TfrmProperties()
{
    if (frmProperties == this)
        frmProperties = nullptr;
}

void TfrmProperties::FillOpenWith()
{
    // Item 0 is the system default and definitions follow from 1, so combo index i is browser
    // definition i.
    cbOpenWith->clear();
    cbOpenWith->addItem(QStringLiteral("System default"));
    const TBrowsers &browsers = BrowserList();
    for (int32_t i = 1; i < browsers.Count(); ++i)
        cbOpenWith->addItem(browsers.GetName(i));
}

int TfrmProperties::KeyColumnWidth() const
{
    // E.g. with a layout spacing of 6, the window grows or shrinks by 166 pixels.
    return kKeyColumnWidth + layout()->spacing();
}

void TfrmProperties::btnExpandRightClick()
{
    if (!KeywordListShown) {
        pnlKeys->show();
        resize(width() + KeyColumnWidth(), height());
        btnExpandRight->setIcon(ArrowIcon(true));
        btnExpandRight->setToolTip(QStringLiteral("Hide Keyword List"));
        KeywordListShown = true;
    } else {
        pnlKeys->hide();
        // The window never shrinks below its minimum size hint, even if it was resized smaller
        // while the panel was shown.
        resize(std::max(width() - KeyColumnWidth(), minimumSizeHint().width()), height());
        btnExpandRight->setIcon(ArrowIcon(false));
        btnExpandRight->setToolTip(QStringLiteral("Show Keyword List"));
        KeywordListShown = false;
    }
    // The setting follows at once: the settings are saved at the program's
    // end while this dialog still exists.
    Prefs.KWPOpen = KeywordListShown;
}

void TfrmProperties::SetReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    // Read-only hides Apply and Done and makes Cancel, renamed Close, the default, so Enter closes
    // without applying.
    btnApply->setVisible(!readOnly);
    btnOK->setVisible(!readOnly);
    btnOK->setDefault(!readOnly);
    btnCancel->setDefault(readOnly);
    btnCancel->setText(readOnly ? QStringLiteral("Close") : QStringLiteral("Cancel"));
}

void TfrmProperties::ResetModified()
{
    // Done gets its caption back and no longer counts as Save.
    Modified = false;
    btnOK->setText(QStringLiteral("Done"));
}

// ---------------------------------------------------------------------------
// Buttons and changes

void TfrmProperties::btnOkClick()
{
    // Done applies only after a change; close then runs closeEvent, which stores the dialog's
    // place.
    if (Modified && !m_readOnly)
        emit ApplyRequested();
    close();
}

void TfrmProperties::btnApplyClick()
{
    if (!m_readOnly)
        emit ApplyRequested();
}

void TfrmProperties::btnCancelClick()
{
    close();
}

void TfrmProperties::edtChange()
{
    Modified = true;
    btnOK->setText(QStringLiteral("Save"));
}

void TfrmProperties::lbxKeysClick()
{
    btnAdd->setEnabled(!lbxKeys->selectedItems().isEmpty());
}

void TfrmProperties::btnAddClick()
{
    QList<QByteArray> picked;
    // Picked keywords keep the list's order and are joined with ", " before the merge, e.g.
    // "sport, tech".
    for (int i = 0; i < lbxKeys->count(); ++i)
        if (lbxKeys->item(i)->isSelected())
            picked << TextCodec::ToStored(lbxKeys->item(i)->text());
    const QByteArray merged =
        MergeKeywords(TextCodec::ToStored(edtKeywords->toPlainText()), picked.join(", "));
    edtKeywords->setPlainText(TextCodec::FromStored(merged));
    // setPlainText already fires textChanged; the explicit call marks the change in any case.
    edtChange();
}

// ---------------------------------------------------------------------------
// Text in and out of the fields

bool TfrmProperties::IsOverSelection(QWidget *field, const QPoint &pos)
{
    // Needs both a selection and focus. cursorPositionAt turns x into a character place, and the
    // test includes both ends: with a selection starting at 4 of length 3, places 4..7 count, and
    // only within the field's width.
    if (auto *edit = qobject_cast<QLineEdit *>(field)) {
        if (!edit->hasSelectedText() || !edit->hasFocus())
            return false;
        const int at = edit->cursorPositionAt(pos);
        const int start = edit->selectionStart();
        return at >= start && at <= start + int(edit->selectedText().size()) &&
               pos.x() >= 0 && pos.x() <= edit->width();
    }
    if (auto *memo = qobject_cast<QPlainTextEdit *>(field)) {
        const QTextCursor cursor = memo->textCursor();
        if (!cursor.hasSelection() || !memo->hasFocus())
            return false;
        // pos is in viewport coordinates, as the filter watches the viewport, which is what
        // cursorForPosition expects.
        const int at = memo->cursorForPosition(pos).position();
        return at >= cursor.selectionStart() && at <= cursor.selectionEnd();
    }
    return false;
}

void TfrmProperties::StartTextDrag(QWidget *field)
{
    auto *data = new QMimeData;
    data->setText(SelectedText(field));
    if (TextDragHook) {
        TextDragHook(data);
        // The hook does not take the data, so it is deleted here.
        delete data;
        return;
    }
    // setMimeData gives the data to the drag. CopyAction only, so the source text is never
    // removed.
    auto *drag = new QDrag(field);
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction);
}

void TfrmProperties::DropText(QWidget *field, const QString &text)
{
    if (field == edtKeywords) {
        // Dropping the keyword field's own selection back onto it changes nothing.
        if (TextCodec::SameText(text, SelectedText(edtKeywords)))
            return;
        // Dropped keywords are merged into the list, not inserted where they fall.
        edtKeywords->setPlainText(TextCodec::FromStored(
            MergeKeywords(TextCodec::ToStored(edtKeywords->toPlainText()), TextCodec::ToStored(text))));
        return;
    }
    // A drop onto a field with selected text is dropped; otherwise the text is added at the end,
    // not at the drop point.
    if (!SelectedText(field).isEmpty())
        return;
    if (auto *edit = qobject_cast<QLineEdit *>(field))
        edit->setText(edit->text() + text);
    else if (auto *memo = qobject_cast<QPlainTextEdit *>(field))
        memo->setPlainText(memo->toPlainText() + text);
}

// ---------------------------------------------------------------------------
// Showing and closing

void TfrmProperties::FormShow()
{
    // The stored place is the client area's, as FormClose stores it: where
    // the frame goes is the window manager's, known only once it has framed
    // the dialog, so a frame position would come back shifted by the frame.
    QWidget *owner = m_owner ? m_owner->window() : nullptr;
    const QPoint ownerPos = owner ? owner->geometry().topLeft() : QPoint();
    // Each stored coordinate of 0 counts as unset: with the owner at (500, 300), an unset place
    // gives (400, 440).
    const int left = Prefs.PropLeft != 0 ? Prefs.PropLeft : ownerPos.x() - 100;
    const int top = Prefs.PropTop != 0 ? Prefs.PropTop : ownerPos.y() + 140;
    setGeometry(left, top, width(), height());
    SetStayOnTop(this, Prefs.StayOnTop);
}

void TfrmProperties::FormClose()
{
    Prefs.PropLeft = geometry().x();
    Prefs.PropTop = geometry().y();
}

void TfrmProperties::showEvent(QShowEvent *event)
{
    // Only shows from the program place the dialog; shows from the window system, such as a
    // restore, leave it where it is.
    if (!event->spontaneous())
        FormShow();
    QDialog::showEvent(event);
}

void TfrmProperties::keyPressEvent(QKeyEvent *event)
{
    // Esc in the dialog is Cancel. It is no shortcut of the button: a
    // shortcut would fire while a drop-down list of the dialog is open too,
    // where Esc closes only the list (the list's window keeps that key).
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        btnCancelClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmProperties::closeEvent(QCloseEvent *event)
{
    // Every way out (Done, Cancel, Esc, the title bar) passes through here, so the place is always
    // stored.
    FormClose();
    QDialog::closeEvent(event);
}

bool TfrmProperties::event(QEvent *event)
{
    // The hidden gradient panel applies its settings again on every activation and every paint of
    // the dialog itself.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::Paint)
        gradMain->ApplySettings();
    return QDialog::event(event);
}

bool TfrmProperties::eventFilter(QObject *watched, QEvent *event)
{
    QWidget *field = nullptr;
    // Finds the field whose widget or viewport is watched; any other object goes on to QDialog.
    for (QWidget *candidate : {static_cast<QWidget *>(edtName), static_cast<QWidget *>(edtUrl),
                               static_cast<QWidget *>(edtKeywords), static_cast<QWidget *>(memDescription)})
        if (watched == EventTarget(candidate))
            field = candidate;
    if (!field)
        return QDialog::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && IsOverSelection(field, mouse->position().toPoint())) {
            // The press starts the drag; the field never sees it, so caret
            // and selection stay.
            StartTextDrag(field);
            return true;
        }
        break;
    }
    case QEvent::MouseMove:
        // The hand over selected text (not over the keyword field).
        if (field != edtKeywords) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (IsOverSelection(field, mouse->position().toPoint()))
                static_cast<QWidget *>(watched)->setCursor(Qt::PointingHandCursor);
            else
                static_cast<QWidget *>(watched)->unsetCursor();
        }
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDropEvent *>(event);
        // Only text is accepted, always as a copy. Returning true keeps the field's own drag
        // handling out of it.
        if (drag->mimeData()->hasText()) {
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        } else {
            drag->ignore();
        }
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        // A drop with no text is taken too, and nothing happens.
        if (drop->mimeData()->hasText()) {
            DropText(field, drop->mimeData()->text());
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
        }
        return true;
    }
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}
