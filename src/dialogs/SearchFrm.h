// The search dialog: the text to look for and, folded away by default, the
// fields it is looked for in (name, description, keywords, URL). "Search"
// stores the fields in the settings; the main window reads the text.
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TGradientPanel;

class TfrmSearch : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmSearch(QWidget *parent = nullptr);
    // Forgets frmSearch when it is this dialog.
    ~TfrmSearch() override;

    QLabel *Label1;        // "Text:"
    QLineEdit *edtKeyword; // the search text
    QToolButton *btnOptions; // folds and unfolds the fields; glyph in its "glyph" property
    QLabel *lblSearch;     // "Search for text in:"
    QCheckBox *cbName;
    QCheckBox *cbDescription;
    QCheckBox *cbkeywords;
    QCheckBox *cbUrl;
    QPushButton *btnSearch;
    QPushButton *btnCancel;
    TGradientPanel *gradMain;

    int ExpandedHeight = 0;  // client height with the fields shown
    int CollapsedHeight = 0; // client height with the fields folded away

    void FormCreate();
    void FormActivate();
    void btnOptionsClick();
    void edtKeywordChange();
    void btnSearchClick();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void PlaceButtons();
    void SetClientHeight(int height);
};

// The one search dialog, kept from one search to the next (text, fold state
// and fields stay as the user left them).
extern TfrmSearch *frmSearch;
