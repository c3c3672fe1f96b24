// The preferences dialog: a category list on the left, one page per
// category stacked on the right (PreferencesFrmPages.h,
// PreferencesFrmBrowsers.h), and Apply, Done and Cancel below.
//
// Each showing fills every page from the settings (Prefs). Apply writes them
// back, moves the catalogs when a catalog folder changed, has the main
// window close and reopen its catalogs, stores the browser list, re-applies
// the settings to the main window and saves them (PreferencesFrmApply.cpp).
// Cancel changes nothing. The colour dialog and the screen eyedropper are in
// PreferencesFrmPickers.cpp and PreferencesFrm.cpp.
//
// The dialog reaches the main window only through TPreferencesHost, which
// the main window implements (MainFrmPreferences.cpp).
#pragma once

#include "Preferences.h"

#include <QDialog>
#include <QStringList>
#include <functional>

class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QTreeWidget;
class TColorSample;
class TGradientPanel;
class TPrefsAboutPage;
class TPrefsBookmarksPage;
class TPrefsBrowsersPage;
class TPrefsColorsPage;
class TPrefsGeneralPage;
class TPrefsHotKeysPage;
class TPrefsProtectionPage;
class TPrefsRatingsPage;
class TPrefsSharingPage;
class TPrefsStartupPage;
class TPrefsToolsPage;
struct TFolderSetting;

// What the dialog needs of the main window.
class TPreferencesHost
{
public:
    virtual ~TPreferencesHost() = default;
    // The names in the main window's catalog list.
    virtual QStringList CatalogListNames() const = 0;
    // Closes every open catalog and remembers them for ReopenCatalogs.
    virtual void CloseAllCatalogs() = 0;
    // The catalog folders changed: empties the catalog field and the tree,
    // lists the catalogs of the folders again and reopens the remembered ones.
    virtual void ReloadCatalogs() = 0;
    // Applies the settings to the window and registers the hot keys again.
    // A hot key that cannot be registered keeps the combination of `before`
    // in the settings (and in use, when it was); returns one text per such
    // hot key.
    virtual QStringList ApplySettings(const TPreferences &before) = 0;
    // The import wizard made the catalog `name`: the catalog list is filled
    // again, every catalog is closed first when closeOthers, then the new
    // catalog opens and the tree is drawn again.
    virtual void OpenImportedCatalog(const QString &name, bool closeOthers) = 0;
};

class TfrmPreferences : public QDialog
{
    Q_OBJECT

public:
    // FormCreate: the start-catalog list gets the host's catalog names as
    // they are now.
    explicit TfrmPreferences(TPreferencesHost *host, QWidget *parent = nullptr);
    ~TfrmPreferences() override;

    static constexpr int PageCount = 11;
    // The category texts, in page order.
    static const QStringList &Categories();

    QTreeWidget *vstCategories;
    QStackedWidget *Pages;
    TGradientPanel *gradMain;
    QPushButton *btnApply;
    QPushButton *btnSave;   // "Done" / "Save"
    QPushButton *btnCancel;

    TPrefsGeneralPage *General;
    TPrefsStartupPage *Startup;
    TPrefsHotKeysPage *HotKeys;
    TPrefsBookmarksPage *Bookmarks;
    TPrefsColorsPage *Colors;
    TPrefsRatingsPage *RatingsPage;
    TPrefsProtectionPage *Protection;
    TPrefsBrowsersPage *Browsers;
    TPrefsSharingPage *Sharing;
    TPrefsToolsPage *Tools;
    TPrefsAboutPage *About;
    // Page i (0-based, in category order), without its scroll area.
    QWidget *Page(int index) const;
    // The index of the page in front.
    int CurrentPage() const;

    bool Modified = false;
    int ImportCount = 0;

    // Eyedropper state.
    bool PickActive = false;
    TColorSample *PickShape = nullptr;
    int32_t PickOldColor = 0;
    QTimer *Timer1; // 10 ms sampling

    // FormShow: first page and category; FormActivate: pages from Prefs.
    void FormShow();
    void FormActivate();
    void SetDirty();
    void ShowPage(int index);
    // False when a custom catalog folder was refused (its page is shown and
    // nothing was applied).
    bool btnApplyClick();
    void btnSaveClick();
    void btnCancelClick();
    void btnPrivateFolderClick();
    void btnSharedFolderClick();
    void Button2Click();
    void Label21Click();
    void OpenHelp();
    // The gradient and the page colours from the samples and UseGradient.
    void RefreshLook();

    // Browsers and Tools pages (PreferencesFrmTools.cpp).
    void cbBrowsersClick();
    void Button4Click();
    void btnEditBrowserDefClick();
    void btnRemoveBrowserDefClick();
    void btnImportWizardClick();
    void btnExportWizardClick();

    // The colour dialog for a sample; a chosen colour marks the dialog changed.
    void ChooseSampleColor(TColorSample *sample);
    // Eyedropper: start for a sample, one sample of the screen, end keeping
    // the colour or restoring the old one.
    void StartPick(TColorSample *sample);
    void Timer1Timer();
    void EndPick(bool keep);
    // The colour of the screen pixel at a global position.
    static QColor ScreenPixel(const QPoint &globalPos);

    // Tests: documents and web addresses opened through the desktop go here
    // instead when set.
    static std::function<void(const QString &)> ShellOpenHook;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void CreatePages();
    void ConnectHandlers();
    void ConnectToolHandlers();
    // A wizard's place: 20 pixels right of this window's left edge, kept
    // within the screen's width.
    void PlaceWizard(QWidget *wizard) const;
    void ChooseFolder(class QLineEdit *edit);
    // The custom folder a page asks for, before Apply changes anything:
    // empty `chosen` for the default folder, else the folder as read
    // (CatalogFolderCheck), made when missing (`made` gets what was made). A
    // refused folder is reported, its page shown, and false comes back.
    bool CheckFolderChoice(const QString &category, bool custom, class QLineEdit *edit, const QString &currentFolder,
                           QString &chosen, QStringList &made);
    // Apply's catalog move for one folder pair. Failed when the catalogs
    // stayed in the old folder (the folder settings then point there again);
    // Stayed when there was nothing to move or the user chose not to.
    enum class TFolderMoveOutcome { Stayed, Moved, Failed };
    TFolderMoveOutcome MoveCatalogs(const QString &oldFolder, const QString &newFolder, bool shared,
                                    const TFolderSetting &before, const TFolderSetting &after);
    void ApplyPassTwo();

    TPreferencesHost *m_host;
    QList<QScrollArea *> m_scrollAreas;
    bool m_applying = false;
    bool m_closedForApply = false; // the catalogs were closed once in this Apply
};

// The one preferences dialog, made by the main window when first needed.
extern TfrmPreferences *frmPreferences;

// Places a dialog as the program places its dialogs beside a window: left at
// the window's left plus half its width, top at its top plus 100 (each at
// least 20), then moved back onto the screen with 20 pixels to spare on the
// right and 50 at the bottom.
void PlaceBeside(QWidget *dialog, const QWidget *owner);
