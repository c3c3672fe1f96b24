// The two-colour gradient background of the program's dialogs and message
// boxes. The panel fills its parent, stays behind every other child and is
// shown only while the UseGradient setting is on.
#pragma once

#include <QColor>
#include <QWidget>
#include <cstdint>

// A colour setting (0x00BBGGRR, red in the low byte) as a QColor.
QColor ColorFromSetting(int32_t value);

class TGradientPanel : public QWidget
{
    Q_OBJECT

public:
    explicit TGradientPanel(QWidget *parent);

    // Colours as settings values (0x00BBGGRR).
    void SetColors(int32_t startColor, int32_t endColor);
    QColor StartColor() const { return Start; }
    QColor EndColor() const { return End; }

    // Visible as UseGradient, colours GradStart and GradStop.
    void ApplySettings();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void FillParent();

    QColor Start;
    QColor End;
};
