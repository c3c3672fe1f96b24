// The browser definition dialog: a definition's name, the program that
// opens bookmarks, and whether bookmarks are handed over by DDE under which
// service name (kept, but not shown: no browser here speaks DDE). The
// Browsers page of the preferences fills it and reads the fields back after
// OK.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TGradientPanel;

class TfrmOpenWith : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmOpenWith(QWidget *parent = nullptr);

    QLabel *Label1;
    QLineEdit *edtName;
    QLabel *Label38;
    QLineEdit *edtPath;
    QPushButton *btnSelect; // "..."
    QCheckBox *cbUseDDE;
    QLabel *lblDDEName;
    QLineEdit *edtDDEName;
    QPushButton *btnOk;
    QPushButton *Button3; // "Cancel"
    TGradientPanel *gradMain;

    void FormActivate();
    // OK enabled exactly when the name holds more than blanks.
    void edtNameChange();
    // The DDE name is editable exactly when "Use DDE" is checked.
    void cbUseDDEChange();
    // Chooses the program: its full path into the program field, its file
    // name up to the first '.' into the DDE name.
    void btnSelectClick();

    // The DDE name a program file gives: its file name without the folder,
    // up to (not including) the first '.'.
    static QString DDENameOf(const QString &programPath);

    // Tests: answers the program file dialog instead of the user (title,
    // initial folder, filter -> the chosen file, empty for Cancel).
    static std::function<QString(const QString &, const QString &, const QString &)> FileDialogHook;

protected:
    bool event(QEvent *event) override;
};
