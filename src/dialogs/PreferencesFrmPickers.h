// The pickers of the preferences dialog: hot keys as a modifier list plus a
// key list, and colour samples holding a colour setting.
//
// Hot key settings are a modifier sum (1 Alt, 2 Ctrl, 4 Shift, 8 Super, the
// key Windows calls Win) and a virtual-key code. The modifier lists hold
// eleven items whose index is the modifier value; the key lists hold the
// letters without "J", "F1" to "F12" and "DEL".
#pragma once

#include <QColor>
#include <QFrame>
#include <QStringList>
#include <cstdint>
#include <functional>

class QColorDialog;

namespace HotKeyItems {

// "", "ALT", "CTRL", "CTRL + ALT", ... "Super + Ctrl" (index = value).
const QStringList &Modifiers();
// "A".."I", "K".."Z", "F1".."F12", "DEL".
const QStringList &Keys();

// The modifier item shown for a stored value: the value itself for 1..10,
// otherwise the empty item 0.
int ModifierIndex(int32_t modifiers);
// The key list's text for a stored key: a letter for 65..90, "F<n>" for
// 111..123 (n = key - 111, so 111 gives "F0", which is not in the list),
// "DEL" for anything else.
QString KeyText(int32_t virtualKey);
// The modifier sum a modifier item stands for (substring tests of "ALT" and
// "CTRL" in either case, "SHIFT", "Super").
int32_t ReadModifiers(const QString &item);
// The virtual key a key item stands for: a single character is its code,
// "DEL" 46, "F<n>" n + 111. An empty text (no selection) gives the stored
// key back.
int32_t ReadKey(const QString &item, int32_t storedKey);
// The combination in the lists' words, e.g. "CTRL + ALT + S".
QString Describe(int32_t modifiers, int32_t virtualKey);

} // namespace HotKeyItems

// A colour setting (0x00BBGGRR) from a colour; the reverse of
// ColorFromSetting.
int32_t SettingFromColor(const QColor &color);

// A sample of one colour setting: a framed rectangle filled with the colour;
// a press of the left button asks for a new colour.
class TColorSample : public QFrame
{
    Q_OBJECT

public:
    explicit TColorSample(QWidget *parent = nullptr);

    // The colour as a setting value (0x00BBGGRR).
    int32_t Value() const { return m_value; }
    void SetValue(int32_t value);
    QColor Color() const;
    void SetColor(const QColor &color);

signals:
    void Pressed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    int32_t m_value = 0;
};

// Lets tests answer the colour dialog: when set, the hook is called with the
// real dialog once it is up and must accept or reject it.
using TColorDialogHook = std::function<void(QColorDialog *)>;
void SetColorDialogHook(TColorDialogHook hook);

// The system colour dialog with the colour preselected and its custom part
// shown; the chosen colour, or an invalid one when cancelled.
QColor ChooseColor(QWidget *parent, const QColor &initial);
