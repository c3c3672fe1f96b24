// The small dialog that edits one keyword. The keyword panel makes one per
// keyword of a series, sets its caption, place and text and reads the text
// back after OK; "Cancel All" ends the whole series.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class TGradientPanel;

class TfrmKeyword : public QDialog
{
    Q_OBJECT

public:
    // Results: Accepted after "OK", Rejected after "Cancel", Escape or the
    // close box, Abort after "Cancel All".
    enum { Abort = 3 };

    explicit TfrmKeyword(QWidget *parent = nullptr);

    QLabel *Label1;
    QLineEdit *edtKeyword;
    QPushButton *btnOk;
    QPushButton *btnCancel;
    QPushButton *btnAbort; // "Cancel All", disabled until the caller enables it
    TGradientPanel *gradMain;

    // Gradient from the settings; input focus to the keyword.
    void FormActivate();

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
};
