// A read-only line edit and a drop-down list that show a text too long for
// them cut at the end with "…", instead of cut off at their edge or scrolled
// to its end. Their text (text(), currentText()) stays the whole text.
#pragma once

#include <QComboBox>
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
