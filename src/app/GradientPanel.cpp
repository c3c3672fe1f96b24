/*
 * Paints a top-to-bottom gradient over the whole parent widget. It follows the parent through an
 * event filter and stays below its siblings so that they draw over it.
 */
#include "GradientPanel.h"

#include "Preferences.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>

QColor ColorFromSetting(int32_t value)
{
    // The red byte is the lowest: 0x00336699 gives red 0x99, green 0x66 and blue 0x33.
    const auto bits = static_cast<uint32_t>(value);
    return QColor(int(bits & 0xFF), int((bits >> 8) & 0xFF), int((bits >> 16) & 0xFF));
}

TGradientPanel::TGradientPanel(QWidget *parent)
    : QWidget(parent), Start(Qt::white), End(Qt::white)
{
    setObjectName(QStringLiteral("gradMain"));
    // Clicks pass through the panel to the widgets it covers.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Through the filter, every resize or show of the parent refits the panel.
    if (parent)
        parent->installEventFilter(this);
    FillParent();
}

void TGradientPanel::SetColors(int32_t startColor, int32_t endColor)
{
    Start = ColorFromSetting(startColor);
    End = ColorFromSetting(endColor);
    update();
}

void TGradientPanel::ApplySettings()
{
    SetColors(Prefs.GradStart, Prefs.GradStop);
    FillParent();
    setVisible(Prefs.UseGradient);
}

bool TGradientPanel::eventFilter(QObject *watched, QEvent *event)
{
    // The event is passed on, so the parent still handles it.
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        FillParent();
    return QWidget::eventFilter(watched, event);
}

void TGradientPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QLinearGradient gradient(rect().topLeft(), rect().bottomLeft());
    gradient.setColorAt(0, Start);
    gradient.setColorAt(1, End);
    painter.fillRect(rect(), gradient);
}

void TGradientPanel::FillParent()
{
    if (QWidget *parent = parentWidget())
        setGeometry(parent->rect());
    // lower() is called on every refit, so children added later still draw above the panel.
    lower();
}
