// The modeless properties dialog of the selected bookmark, folder or catalog,
// or of several entries at once. The main window fills it and writes it back
// (it listens to ApplyRequested); the dialog itself holds the controls, the
// keyword column that folds out to the right, text dropped onto its fields,
// selected text dragged out of them, its position and its buttons.
//
// It is shown with show(), never exec(); QDialog::finished tells that it
// went. A read-only catalog gets only a Close button.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMimeData;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class QWidget;
class TGradientPanel;

class TfrmProperties : public QDialog
{
    Q_OBJECT

public:
    // `owner` is the window the first showing is placed against.
    explicit TfrmProperties(QWidget *owner = nullptr);
    ~TfrmProperties() override;

    QLabel *lblName;
    QLineEdit *edtName;
    QLabel *lblUrl;
    QLineEdit *edtUrl;
    QLabel *lblOpenWith;
    QComboBox *cbOpenWith;
    QLabel *lblDescription;
    QPlainTextEdit *memDescription;
    QLabel *lblRating;
    QComboBox *cbRating;
    QLabel *lblKeywords;
    QPlainTextEdit *edtKeywords;
    QLabel *lblUser;
    QLineEdit *edtUser;
    QLabel *lblPass;
    QLineEdit *edtPass;
    QRadioButton *rbPrivate;
    QRadioButton *rbShared;
    QCheckBox *cbEncrypt;
    QToolButton *btnExpandRight;
    QWidget *pnlKeys; // the keyword column
    QLabel *Label5;
    QListWidget *lbxKeys;
    QPushButton *btnAdd;
    QPushButton *btnApply;
    QPushButton *btnOK;
    QPushButton *btnCancel;
    TGradientPanel *gradMain;

    bool KeywordListShown = false;
    // A field was changed since the last fill.
    bool Modified = false;

    // Fills the open-with list from the browser definitions ("System default"
    // stands for definition 0).
    void FillOpenWith();
    // Shows or hides the keyword column.
    void btnExpandRightClick();
    // Only Close (read-only catalog), or Apply, Done and Cancel.
    void SetReadOnly(bool readOnly);
    bool IsReadOnly() const { return m_readOnly; }
    // Filled: not changed, "Done".
    void ResetModified();

    // Handlers.
    void btnOkClick();
    void btnApplyClick();
    void btnCancelClick();
    void edtChange();
    void lbxKeysClick();
    void btnAddClick();
    // True when x (from the field's left edge) lies over the field's selected
    // text while the field has the focus.
    static bool IsOverSelection(QWidget *field, const QPoint &pos);
    // Drags the field's selected text out (copy).
    void StartTextDrag(QWidget *field);
    // A text dropped onto a field (Name, Url, Description: appended when the
    // field has no selection; Keywords: merged unless it is the selection).
    void DropText(QWidget *field, const QString &text);

    // Tests: when set, a drag-out hands its data here instead of starting
    // a drag (the data is deleted afterwards).
    static std::function<void(QMimeData *)> TextDragHook;

signals:
    // Apply, or Done after a change: the main window writes the fields back.
    void ApplyRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormShow();
    void FormClose();
    int KeyColumnWidth() const;

    QWidget *m_owner;
    bool m_readOnly = false;
    bool m_closing = false;
};

// The one properties dialog (created once by the main window).
extern TfrmProperties *frmProperties;
