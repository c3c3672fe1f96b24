/*
 * Builds the hot key pickers' item lists, converts between those items and stored hot key
 * settings, and implements the colour sample and the colour dialog. Modifiers and Keys build their
 * lists once, into function-local statics. ModifierIndex and KeyText turn stored values into list
 * text, and ReadModifiers and ReadKey turn a chosen item back into a value. Reading back an item
 * shown for modifiers 0..10, a letter, F1..F12 or 46 gives the same value again. TColorSample
 * holds a 24-bit setting and paints it; ChooseColor runs a modal QColorDialog, which a hook set by
 * SetColorDialogHook can answer instead of a user.
 */
#include "PreferencesFrmPickers.h"

#include "GradientPanel.h"

#include <QColorDialog>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace HotKeyItems {

const QStringList &Modifiers()
{
    // The index is the stored modifier sum, e.g. index 6 "CTRL + SHIFT" is 2 + 4 and index 9
    // "Super + Alt" is 8 + 1.
    static const QStringList items = {
        QString(),
        QStringLiteral("ALT"),
        QStringLiteral("CTRL"),
        QStringLiteral("CTRL + ALT"),
        QStringLiteral("SHIFT"),
        QStringLiteral("ALT + SHIFT"),
        QStringLiteral("CTRL + SHIFT"),
        QStringLiteral("CTRL + ALT + SHIFT"),
        QStringLiteral("Super"),
        QStringLiteral("Super + Alt"),
        QStringLiteral("Super + Ctrl"),
    };
    return items;
}

const QStringList &Keys()
{
    // Built on the first call only: 25 letters, 12 function keys and DEL, 38 items in all.
    static const QStringList items = [] {
        QStringList list;
        for (char letter = 'A'; letter <= 'Z'; ++letter)
            if (letter != 'J')
                list << QString(QLatin1Char(letter));
        for (int n = 1; n <= 12; ++n)
            list << QStringLiteral("F%1").arg(n);
        list << QStringLiteral("DEL");
        return list;
    }();
    return items;
}

int ModifierIndex(int32_t modifiers)
{
    // Sums above 10 have no item, e.g. 12 (Super + Shift), so they fall back to the empty item 0,
    // as do 0 and negative values.
    return modifiers >= 1 && modifiers <= 10 ? modifiers : 0;
}

QString KeyText(int32_t virtualKey)
{
    // 65..90 are the character codes of 'A'..'Z', so 83 gives "S".
    if (virtualKey >= 65 && virtualKey <= 90)
        return QString(QLatin1Char(char(virtualKey)));
    // 112 gives "F1" and 123 gives "F12".
    if (virtualKey >= 111 && virtualKey <= 123)
        return QStringLiteral("F%1").arg(virtualKey - 111);
    return QStringLiteral("DEL");
}

int32_t ReadModifiers(const QString &item)
{
    int32_t value = 0;
    if (item.contains(QLatin1String("ALT"), Qt::CaseInsensitive))
        value += 1;
    if (item.contains(QLatin1String("CTRL"), Qt::CaseInsensitive))
        value += 2;
    // Unlike the ALT and CTRL tests, the SHIFT and Super tests match case exactly, as the items
    // are written.
    if (item.contains(QLatin1String("SHIFT")))
        value += 4;
    if (item.contains(QLatin1String("Super")))
        value += 8;
    return value;
}

int32_t ReadKey(const QString &item, int32_t storedKey)
{
    // A one-character item is a letter, and its character code is the virtual key, e.g. "S" gives
    // 83.
    if (item.size() == 1)
        return item.at(0).unicode();
    if (item == QLatin1String("DEL"))
        return 46;
    bool ok = false;
    // "F12" gives 12 + 111 = 123; an empty item or one with no number after its first character
    // gives storedKey unchanged.
    const int32_t number = item.mid(1, 10).toInt(&ok);
    return ok ? number + 111 : storedKey;
}

QString Describe(int32_t modifiers, int32_t virtualKey)
{
    const QString modifierText = Modifiers().value(ModifierIndex(modifiers));
    const QString keyText = KeyText(virtualKey);
    // With no modifier the key stands alone: Describe(0, 112) is "F1", and Describe(3, 83) is
    // "CTRL + ALT + S".
    return modifierText.isEmpty() ? keyText : modifierText + QStringLiteral(" + ") + keyText;
}

} // namespace HotKeyItems

int32_t SettingFromColor(const QColor &color)
{
    const QColor rgb = color.toRgb();
    // Red goes in the low byte, so pure blue (0, 0, 255) gives 0xFF0000.
    return int32_t(rgb.red()) | int32_t(rgb.green()) << 8 | int32_t(rgb.blue()) << 16;
}

TColorSample::TColorSample(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::Box);
    setFixedSize(41, 21);
    setCursor(Qt::PointingHandCursor);
}

void TColorSample::SetValue(int32_t value)
{
    // Only the low 24 bits are kept, e.g. 0x12345678 is stored as 0x345678.
    m_value = value & 0xFFFFFF;
    update();
}

QColor TColorSample::Color() const
{
    return ColorFromSetting(m_value);
}

void TColorSample::SetColor(const QColor &color)
{
    SetValue(SettingFromColor(color));
}

void TColorSample::paintEvent(QPaintEvent *event)
{
    {
        // The painter is destroyed before QFrame paints, so two painters never work on the widget
        // at once and the box is drawn over the fill.
        QPainter painter(this);
        painter.fillRect(rect(), Color());
    }
    QFrame::paintEvent(event);
}

void TColorSample::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit Pressed();
    QFrame::mousePressEvent(event);
}

namespace {
TColorDialogHook &ColorHook()
{
    static TColorDialogHook hook;
    return hook;
}
} // namespace

void SetColorDialogHook(TColorDialogHook hook)
{
    ColorHook() = std::move(hook);
}

QColor ChooseColor(QWidget *parent, const QColor &initial)
{
    QColorDialog dialog(initial, parent);
    // Qt's own dialog always shows its custom colours; every colour is allowed.
    dialog.setOption(QColorDialog::DontUseNativeDialog, true);
    if (ColorHook()) {
        // The zero-delay timer fires once exec has started the dialog's loop, and with the dialog
        // as context it is dropped if the dialog is gone. A hook that leaves the dialog open gets
        // it rejected, so exec always returns.
        QTimer::singleShot(0, &dialog, [&dialog] {
            ColorHook()(&dialog);
            if (dialog.isVisible())
                dialog.reject();
        });
    }
    // Cancel, or a rejection after the hook, gives an invalid QColor, which the caller can tell
    // apart with isValid.
    if (dialog.exec() != QDialog::Accepted)
        return QColor();
    return dialog.currentColor();
}
