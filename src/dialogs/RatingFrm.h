// The small dialog that edits one rating entry: a value picked from a list
// and the name that goes with it. The Ratings preference page fills the
// value list and reads both fields back after OK.
#pragma once

#include <QDialog>

class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class TGradientPanel;

class TfrmRating : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmRating(QWidget *parent = nullptr);

    QLabel *lblRating;
    QComboBox *cbValues;
    QLabel *lblDash;
    QLineEdit *edtRating;
    QPushButton *btnOk;
    QPushButton *btnCancel;
    TGradientPanel *gradMain;

    // Gradient from the settings; input focus to the name.
    void FormActivate();
    // Enter closes the dialog with OK when a name was typed; otherwise nothing.
    void edtRatingKeyDown(QKeyEvent *event);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
};

// The one rating dialog, reused for every add and modify; set up by the
// program's start-up.
extern TfrmRating *frmRating;
