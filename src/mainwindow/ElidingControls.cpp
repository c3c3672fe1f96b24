/*
 * Three widgets that draw a text too wide for them cut at the right with "…", while text() and
 * currentText() still return the whole text. Each one finds the rectangle where its style puts the
 * text (TextRect) and cuts the text to that width (DisplayedText). Its paintEvent then draws the
 * cut string where the base class would have drawn the whole one. The label also sets its tooltip
 * whenever it is resized.
 */
#include "ElidingControls.h"

#include <QPainter>
#include <QResizeEvent>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStylePainter>

namespace {

// QLineEdit keeps this many pixels between its contents rectangle and the text.
constexpr int kLineEditTextMargin = 2;

} // namespace

TElidingLineEdit::TElidingLineEdit(QWidget *parent) : QLineEdit(parent)
{
    // A text set by the program is shown from its start, not scrolled to
    // where the cursor ends up.
    connect(this, &QLineEdit::textChanged, this, [this] {
        // While the user types, the cursor must stay where the editing happens, so only a change
        // made without focus scrolls back to the start.
        if (!hasFocus())
            setCursorPosition(0);
    });
}

QRect TElidingLineEdit::TextRect() const
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    QRect rect = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    rect = rect.marginsRemoved(textMargins());
    // QLineEdit draws its text this far inside the contents rectangle, so the elided text lines up
    // with the text it draws itself. For example, a 100-pixel contents width with a right text
    // margin of 19 leaves 81, and then 77.
    return rect.adjusted(kLineEditTextMargin, 0, -kLineEditTextMargin, 0);
}

QString TElidingLineEdit::DisplayedText() const
{
    // A negative width, from an edit narrower than its frame and margins, is clamped to zero.
    return fontMetrics().elidedText(text(), Qt::ElideRight, qMax(0, TextRect().width()));
}

void TElidingLineEdit::paintEvent(QPaintEvent *event)
{
    const QString shown = DisplayedText();
    // With focus, with a text that fits, or with a masked echo mode, QLineEdit paints itself.
    // Editing, the cursor, the selection and password masking then stay as usual, because drawing
    // the elided string would show a password's real characters.
    if (hasFocus() || shown == text() || echoMode() != QLineEdit::Normal) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOptionFrame option;
    initStyleOption(&option);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    // The frame is drawn as the style draws it, then the text in the Active or Disabled text
    // colour.
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter.drawText(TextRect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

TElidingComboBox::TElidingComboBox(QWidget *parent) : QComboBox(parent)
{
}

QRect TElidingComboBox::TextRect() const
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    QRect rect = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // The label leaves a pixel on each side, and room for an item's icon.
    rect.adjust(1, 0, -1, 0);
    // An item's icon takes its width plus 4 pixels of gap; for a 16-pixel icon the left edge moves
    // 20 pixels.
    if (!option.currentIcon.isNull())
        rect.setLeft(rect.left() + option.iconSize.width() + 4);
    return rect;
}

QString TElidingComboBox::DisplayedText() const
{
    return fontMetrics().elidedText(currentText(), Qt::ElideRight, qMax(0, TextRect().width()));
}

void TElidingComboBox::paintEvent(QPaintEvent *)
{
    // As QComboBox paints itself, with the label's text cut to its room.
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    // With no current item, the placeholder is shown in the placeholder colour, as QComboBox does.
    if (currentIndex() < 0 && !placeholderText().isEmpty()) {
        option.palette.setBrush(QPalette::ButtonText, option.palette.placeholderText());
        option.currentText = placeholderText();
    }
    // The cut comes after the placeholder is chosen, so a long placeholder is cut too.
    option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, qMax(0, TextRect().width()));
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

TElidingLabel::TElidingLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    // Eliding measures a single line of plain characters; rich-text markup or wrapping would not
    // match what is measured.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

QRect TElidingLabel::TextRect() const
{
    return contentsRect().adjusted(margin(), margin(), -margin(), -margin());
}

QString TElidingLabel::DisplayedText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, qMax(0, TextRect().width()));
}

QSize TElidingLabel::minimumSizeHint() const
{
    // Room for "…" alone; the height of a line.
    const QSize hint = QLabel::minimumSizeHint();
    // The narrowest useful width is the "…" character plus the margin on both sides.
    return QSize(fontMetrics().horizontalAdvance(QChar(0x2026)) + 2 * margin(), hint.height());
}

void TElidingLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawFrame(&painter);
    style()->drawItemText(&painter, TextRect(), int(alignment()), palette(), isEnabled(), DisplayedText(),
                          foregroundRole());
}

void TElidingLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    // Which text is cut depends on the new width, so the tooltip is decided after the base class
    // has handled the resize.
    UpdateToolTip();
}

void TElidingLabel::UpdateToolTip()
{
    // The tooltip is empty while the whole text fits.
    setToolTip(DisplayedText() == text() ? QString() : text());
}
