// A read-only line edit, a drop-down list and a one-line label that show a
// text too long for them cut at the end with "…", instead of cut off at their
// edge or scrolled to its end. Their text (text(), currentText()) stays the
// whole text.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

class TElidingLineEdit : public QLineEdit
{
public:
    explicit TElidingLineEdit(QWidget *parent = nullptr);

    // Where the text is drawn: inside the frame and the text margins.
    QRect TextRect() const;
    // The text as drawn while the edit has no focus.
    QString DisplayedText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};

class TElidingComboBox : public QComboBox
{
public:
    explicit TElidingComboBox(QWidget *parent = nullptr);

    // Where the current item's text is drawn.
    QRect TextRect() const;
    // The current item's text as drawn.
    QString DisplayedText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A plain one-line label whose room is set by its owner (it may be narrower
// than the text); the whole text is its tooltip while it is cut (decided
// when the label is resized: its owner sets the text before the room).
class TElidingLabel : public QLabel
{
public:
    explicit TElidingLabel(const QString &text, QWidget *parent = nullptr);

    // Where the text is drawn: inside the frame and the margin.
    QRect TextRect() const;
    // The text as drawn.
    QString DisplayedText() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void UpdateToolTip();
};
