// The pages of the preferences dialog. Each page holds its controls (named
// as the settings they edit) and fills them from the settings (Fill) and
// writes its plain bindings back (Apply). What needs more than one page or
// the main window (folders and catalog moves, the start-up passphrase, hot
// key registration) is done by the dialog itself (PreferencesFrm.h).
#pragma once

#include "Preferences.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;
class QVBoxLayout;
class TColorSample;

// A page: a bold heading above its controls.
class TPreferencesPage : public QWidget
{
    Q_OBJECT

public:
    TPreferencesPage(const QString &heading, QWidget *parent);

    QLabel *lblHeading = nullptr; // null on a page without heading
    QVBoxLayout *Body = nullptr;

signals:
    // A control whose change marks the dialog as changed was clicked.
    void Dirty();

protected:
    // A check box; with dirties, a click on it marks the dialog changed.
    QCheckBox *NewCheck(const QString &caption, QWidget *parent, bool dirties = true);
};


class TPrefsGeneralPage : public TPreferencesPage
{
    Q_OBJECT
public:
    explicit TPrefsGeneralPage(QWidget *parent = nullptr);
    QCheckBox *cbStayOnTop;
    QCheckBox *cbMultipleInstances; // not shown; filled and applied
    QCheckBox *cbMinimizeOnClose;
    QCheckBox *cbCloseKeywordPanelOnKeywordSelect;
    QCheckBox *cbMinimizeOnBrowserOpen;
    QCheckBox *cbExpandOnDrop;
    QCheckBox *cbHideFileExt;
    QCheckBox *cbShowTip;
    void Fill(const TPreferences &p);
    void Apply(TPreferences &p) const;
};

class TPrefsStartupPage : public TPreferencesPage
{
    Q_OBJECT
public:
    explicit TPrefsStartupPage(QWidget *parent = nullptr);
    QCheckBox *cbRunAtStartup;
    QCheckBox *cbStartMinimized; // grayed while Run at startup is off
    QLabel *lblStartMinimized;
    QGroupBox *grpStartCatalog;
    QRadioButton *cbStartCatalogNone;     // tag 0
    QRadioButton *cbStartCatalogLastUsed; // tag 1
    QRadioButton *cbStartCatalogSpecific; // tag 2
    QComboBox *cbxCatalogs;
    QGroupBox *grpPrivateFolder;
    QRadioButton *rbPrivateDefault;
    QLabel *lblDefaultPrivatedFolder;
    QRadioButton *rbPrivateCustom;
    QLineEdit *edtPrivateFolder;
    QToolButton *btnPrivateFolder;

    // The start-catalog list: the main window's catalogs when the dialog
    // was created.
    void SetCatalogs(const QStringList &names);
    void Fill(const TPreferences &p);
    // Run at startup, Start minimized and the start catalog.
    void Apply(TPreferences &p) const;

    void cbRunAtStartupChange();
    void cbStartCatalogClick(int tag);
    void lblStartMinimizedClick();
    void rbPrivateDefaultClick();
    void rbPrivateCustomClick();

private:
    bool m_startMinimized = false; // the setting the box was filled from
};

class TPrefsHotKeysPage : public TPreferencesPage
{
    Q_OBJECT
public:
    explicit TPrefsHotKeysPage(QWidget *parent = nullptr);
    QCheckBox *cbSameHotKey;
    QComboBox *cbxHotKeyDeActivateMod;
    QComboBox *cbxHotKeyDeActivate;
    QComboBox *cbxHotKeyActivateMod;
    QComboBox *cbxHotKeyActivate;
    QComboBox *cbxHotKeyBookmarkMod;
    QComboBox *cbxHotKeyBookmark;
    void Fill(const TPreferences &p);
    void Apply(TPreferences &p) const;

    void cbxHotKeyDeActivateModChange();
    void cbxHotKeyActivateModChange();
    void cbxHotKeyDeActivateChange();
    void cbxHotKeyActivateChange();
};

class TPrefsBookmarksPage : public TPreferencesPage
{
    Q_OBJECT
public:
    explicit TPrefsBookmarksPage(QWidget *parent = nullptr);
    QCheckBox *cbFetchDescription;
    QCheckBox *cbFetchKeywords;
    QCheckBox *cbUseTitleAsDescriptionIfEmpty;
    QCheckBox *cbGenerateKeywords;
    QCheckBox *cbUseHttp;
    void Fill(const TPreferences &p);
    void Apply(TPreferences &p) const;
};

class TPrefsColorsPage : public TPreferencesPage
{
    Q_OBJECT
public:
    explicit TPrefsColorsPage(QWidget *parent = nullptr);
    QCheckBox *cbUseGradient;
    TColorSample *shGradientStart;
    TColorSample *shGradientStop;
    TColorSample *shTreeBack;
    TColorSample *shFolderMark;
    TColorSample *shUrlMark;
    TColorSample *shKeywordBack;
    QToolButton *clbGradStart;
    QToolButton *clbGradStop;
    QToolButton *clbTreeBack;
    QToolButton *clbKeywordBack;
    QToolButton *clbFolderMark;
    QToolButton *clbUrlMark;
    QToolButton *btnPickStart;
    QToolButton *btnPickEnd;
    QToolButton *btnPickTree;
    QToolButton *btnPickKeyw;
    QSpinBox *spTreeText;
    QSpinBox *spTreeKeywords;
    // Every sample with its "..." button, and the picker buttons.
    QList<QPair<TColorSample *, QToolButton *>> ColorButtons() const;
    QList<QPair<TColorSample *, QToolButton *>> PickButtons() const;
    void Fill(const TPreferences &p);
    // Colours and text sizes (UseGradient is the General part of Apply).
    void Apply(TPreferences &p) const;
};

class TPrefsRatingsPage : public TPreferencesPage
{
    Q_OBJECT
public:
    explicit TPrefsRatingsPage(QWidget *parent = nullptr);
    QListWidget *lbRatings;
    QPushButton *btnAdd;
    QPushButton *btnRemove;
    QPushButton *btnEdit;
    QCheckBox *cbAllowGroupRating;

    // The list as the caller fills it before each showing.
    void SetRatings(const QList<QByteArray> &ratings);
    QList<QByteArray> RatingItems() const;
    void Fill(const TPreferences &p);
    void Apply(TPreferences &p) const;

    void btnAddClick();
    void btnEditClick();
    void btnRemoveClick();
    void lbRatingsClick();
    // The values the rating dialog offers (current = the edited entry's
    // value, -1 for a new one).
    QStringList RatingValues(int32_t current) const;
    // Puts the entry for value and name at its place in the list (an entry
    // with the same value is replaced).
    void InsertRating(int32_t value, const QString &name);
};

class TPrefsProtectionPage : public TPreferencesPage
{
    Q_OBJECT
public:
    explicit TPrefsProtectionPage(QWidget *parent = nullptr);
    QCheckBox *cbSamePassword;
    QCheckBox *cbStorePasswords;
    QLabel *Label18;
    QCheckBox *cbRequirePassword;
    QPushButton *Button2; // "Main Passphrase..."
    void Fill(const TPreferences &p);
    // PassOne and PassThree; PassTwo is the dialog's start-up passphrase rule.
    void Apply(TPreferences &p) const;
    void Label18Click();
};

class TPrefsSharingPage : public TPreferencesPage
{
    Q_OBJECT
public:
    explicit TPrefsSharingPage(QWidget *parent = nullptr);
    QCheckBox *cbEnableShareCatalogs;
    QGroupBox *grpSharedFolder;
    QRadioButton *rbSharedDefault;
    QLabel *lblDefaultSharedFolder;
    QRadioButton *rbSharedCustom;
    QLineEdit *edtSharedFolder;
    QToolButton *btnSharedFolder;
    QLabel *lblAdminNote;
    // The folder controls follow the user's right to change the machine-wide
    // choice (ConfigReadOnly).
    void Fill(const TPreferences &p);
    void rbSharedDefaultClick();
    void rbSharedCustomClick();

private:
    bool m_locked = false;
};

class TPrefsAboutPage : public TPreferencesPage
{
    Q_OBJECT
public:
    explicit TPrefsAboutPage(QWidget *parent = nullptr);
    QLabel *imgAbout;
    QLabel *lblVersion; // "Version 1.2"
    QLabel *Label21;    // the web site link
    void Label21MouseEnter();
    void Label21MouseLeave();

signals:
    void LinkClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// The product's web site, opened by the About page.
extern const QString kProductWebSite;
// A path shortened with an ellipsis in the middle to fit the width in pixels
// of the label's font.
QString ShortenPath(const QLabel *label, const QString &path, int width);
// A folder setting as the edit shows it: without its trailing '/'.
QString FolderForEdit(const QString &folder);
// A custom folder setting as its page shows it: empty when it is not in use
// and could never be chosen (a "/" an earlier version stored for no path).
QString CustomFolderForEdit(bool custom, const QString &folder);
