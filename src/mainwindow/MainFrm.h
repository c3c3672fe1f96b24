// The main window: the catalog chooser, the bookmark tree with one root per
// open catalog, the details panel of the selected entry and the floating
// keyword panel, plus the tray icon and the global hotkeys.
//
// One class, split by concern into several files:
//   MainFrm.cpp          creation, first showing, closing, destruction,
//                        hotkeys, session end, window keys, help, ApplySettings
//   MainFrmCatalogs.cpp  catalog files on disk, open catalogs, tree rebuild,
//                        the catalog drop-down, the keyword list
//   MainFrmDetails.cpp   the details panel and the enabled state of commands
//   MainFrmFrame.cpp     layout, painting, tray, keyword panel dragging
//   MainFrmFilter.cpp    the per-node test of a filtered rebuild
//   MainFrmAdd.cpp       adding bookmarks, folders and catalogs; the page
//                        bookmark
//   MainFrmQueue.cpp     the add-bookmark queue's handler
//   MainFrmKeywords.cpp  the keyword panel: modes, keyword picks, rename, delete
//   MainFrmSearch.cpp    the search command
//   MainFrmKeys.cpp      the tree's keys and the remaining window shortcuts
//   MainFrmSelection.cpp the tree's selection in tree order
//   MainFrmOpen.cpp      opening entries: double click, Enter, Open, Open With
//   MainFrmPreferences.cpp  the preferences command and what the dialog asks
//                        of the window
//   MainFrmFollow.cpp    following another process's commits into open
//                        catalogs
//   CatalogBatches.h     the catalogs a command changes, one batch each
//   TreeModel.h/.cpp     node data, the lazy tree model and its view
//   KeywordListModel.h   the rows of the keyword list
//
// Geometry: the central widget stacks pnlButtons (top), Tree1 (filling the
// rest) and pnlInfo (bottom) in a vertical layout; the heights of pnlButtons
// and pnlInfo are set with setFixedHeight. Every control inside pnlButtons,
// pnlInfo and pnlKeywords is placed by hand (setGeometry / move / resize).
// pnlKeywords and pnlCombo float over the tree as children of the central
// widget (client coordinates).
#pragma once

#include "DataObject.h"
#include "Records.h"
#include "TreeModel.h"

#include <QByteArray>
#include <QList>
#include <QMainWindow>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QAbstractButton;
class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QMimeData;
class QMouseEvent;
class QPlainTextEdit;
class QPushButton;
class QSystemTrayIcon;
class QTimer;
class QToolButton;
class QTreeView;
class TCatalog;
class TContentThread;
class TGradientPanel;
class THotkeys;
class TKeywordListModel;
struct TPreferences;

// A catalog file found on disk.
struct TCatalogFileDesc
{
    QString FileName; // folder + file name, ".vmc" included
    bool Shared = false;
};

// One item of TfrmMainNew::CatalogNames: a catalog name and its file.
struct TCatalogNameItem
{
    QString Name;
    TCatalogFileDesc Desc;
};

// One open catalog; entry i of OpenCatalogs is root node i of the tree.
class TCatalogDesc
{
public:
    QString Name;                     // catalog name, caption of its root node
    std::unique_ptr<TCatalog> Catalog; // owned
    QByteArray KeywordText;            // keywords picked in the keyword panel
    TIntegerList KeywordIds;           // their ids in this catalog's dictionary
    // The catalog's FollowCount when the tree was last built from it: a
    // catalog that has taken in another process's commit since is shown
    // from an older state.
    uint64_t ShownFollowCount = 0;

    TCatalogDesc();
    ~TCatalogDesc();
};

// Clipboard formats the tree accepts from the clipboard (MIME types): its own
// node stream and the web-address formats of browsers.
extern const QString CF_VIRTUALTREE; // "Virtual Tree Data"
extern const QString CF_URLW;        // "UniformResourceLocatorW"
extern const QString CF_URL;         // "UniformResourceLocator"

class TfrmMainNew : public QMainWindow
{
    Q_OBJECT

public:
    // Builds the window and runs FormCreate.
    explicit TfrmMainNew(QWidget *parent = nullptr);
    // Runs FormDestroy.
    ~TfrmMainNew() override;

    // ------------------------------------------------------------------
    // Components
    // ------------------------------------------------------------------
    // Toolbar
    QWidget *pnlButtons = nullptr;
    QPushButton *btnPseudo = nullptr; // disabled, flat: background of the first row
    QLabel *lblCatalog = nullptr;     // "Catalog:"
    QLineEdit *edtCatalog = nullptr;  // read-only: what is open
    QToolButton *btnCombo = nullptr;  // drops pnlCombo down
    QToolButton *btnNewCatalog = nullptr;
    QToolButton *btnHelp = nullptr;
    QToolButton *btnNewFolder = nullptr;
    QToolButton *btnBookmarkPage = nullptr;
    QToolButton *btnPreferences = nullptr;
    QToolButton *btnSearch = nullptr;
    QToolButton *btnKeywords = nullptr; // "Keyword Filter"

    // Catalog drop-down
    QFrame *pnlCombo = nullptr;        // hidden at start; grows by Timer1
    QListWidget *lbxCatalogs = nullptr; // sorted, extended multi-selection, rows 13 px
    QTimer *Timer1 = nullptr;           // 5 ms

    // Bookmark tree
    TBookmarkTreeView *Tree1 = nullptr;
    TBookmarkTreeModel *TreeModel = nullptr;
    QMenu *TreePopupmenu = nullptr;
    QAction *mnuOpen = nullptr;
    QAction *mnuOpenNew = nullptr;
    QMenu *mnuOpenWith = nullptr;
    QAction *mnuBookmarkPage = nullptr;
    QAction *mnuUrls = nullptr;
    QAction *mnuNewFolder = nullptr;
    QAction *mnuNewBookmark = nullptr;
    QAction *mnuCut = nullptr;
    QAction *mnuCopy = nullptr;
    QAction *mnuPaste = nullptr;
    QAction *mnuRename = nullptr;
    QAction *mnuDelete = nullptr;
    QAction *mnuMark = nullptr;
    QAction *mnuSort = nullptr;
    QAction *mnuRemMarks = nullptr;
    QAction *mnuCollapse = nullptr;
    QAction *mnuExpand = nullptr;
    QAction *mnuProperties = nullptr;

    // Details panel
    QWidget *pnlInfo = nullptr;
    TGradientPanel *gradPanelMore = nullptr;
    QWidget *pnlDetailsCaption = nullptr;
    QToolButton *btnDetails = nullptr; // "Details"
    QLabel *lblRemarks = nullptr;      // "Description/Remarks:"
    QPlainTextEdit *edtRemarks = nullptr;
    QToolButton *btnShowUserNameAndPassword = nullptr;
    QLabel *lblRating = nullptr;       // "Rating:"
    QComboBox *cbRating = nullptr;
    QLabel *lblKeywords = nullptr;     // "Keywords:"
    QLineEdit *edtKeywords = nullptr;
    QLabel *lblUserName = nullptr;     // "Username:"
    QLineEdit *edtUsername = nullptr;
    QLabel *drgUserName = nullptr;     // drag handle
    QLabel *lblPassword = nullptr;     // "Password:"
    QLineEdit *edtPassword = nullptr;  // masked
    QLabel *drgPassword = nullptr;     // drag handle
    QToolButton *btnSave = nullptr;

    // Keyword panel (floats over the tree at the right edge)
    QWidget *pnlKeywords = nullptr;
    TGradientPanel *gradKeywords = nullptr;
    QLabel *lblKWPInfo = nullptr;      // "Select keyword(s) to search: "
    QToolButton *btnPnlKeywordsClose = nullptr;
    QTreeView *vtKeywords = nullptr;   // columns "Keyword", "Catalog"
    TKeywordListModel *KeywordModel = nullptr;
    QLabel *lblFound = nullptr;        // match count of a filtered rebuild
    QCheckBox *cbFilter = nullptr;     // "Show &Only Matches"
    QCheckBox *cbAllCatalogs = nullptr; // "From &All Catalogs"
    QMenu *pmKeywords = nullptr;
    QAction *mnuEditKeyword = nullptr;  // "Edit"
    QAction *btnDelKeyword = nullptr;   // "Delete"

    // Tray
    QSystemTrayIcon *CoolTrayIcon1 = nullptr;
    QMenu *pmnTray = nullptr;
    QAction *mnuRestore = nullptr;   // "Restore" / "To Tray"
    QAction *mnuStayOnTop = nullptr; // "Stay On Top"
    QAction *MenuItem1 = nullptr;    // "Exit"

    THotkeys *Hotkeys = nullptr;

    // ------------------------------------------------------------------
    // Data
    // ------------------------------------------------------------------
    QList<TCatalogNameItem> CatalogNames; // catalog files found, in finding order
    std::vector<std::unique_ptr<TCatalogDesc>> OpenCatalogs; // in opening order
    QStringList ClosedCatalogs; // kept by CloseAllCatalogs for ReopenCatalogs
    QStringList BrowserUrls;
    TBaseRec ScratchRec;
    TUrl ScratchUrl;
    QList<TNodeData *> SelectedData; // selection as of the last ShowDetails

    bool FilterActive = false;
    int32_t MatchCount = 0;
    TBookmarkNode *FirstMatch = nullptr;
    bool TextSearch = false;
    QByteArray SearchText;
    int32_t ComboTargetHeight = 0;

    int32_t KeywordPanelHeight = 0;
    // The full keyword panel's share of the window's width (the user's
    // width, kept as the window grows or shrinks), and the width its two
    // columns need, which it is never narrower than while it is open.
    double KeywordPanelShare = 0;
    int32_t KeywordPanelFit = 0;
    // 0 hidden, 1 the full panel with the list, 2 the compact filter bar.
    uint8_t KeywordPanelMode = 0;
    int32_t DetailsPanelHeight = 0;
    int HotkeyId1 = 0;
    int HotkeyId2 = 0;
    int HotkeyId3 = 0;
    bool Exiting = false;
    bool ClosePending = false; // a close waits for long work to end
    bool Shown = false;
    // Cancel on the start-up passphrase prompt: the program is ending.
    bool StartupCancelled = false;
    // The session ended (SIGTERM, SIGHUP): the program is ending, and what
    // a dialog open at that moment guarded is not shown.
    bool SessionEnded = false;
    // The tip of the day is still to be shown at the first showing.
    bool TipPending = false;

    bool DetailsModified = false;
    bool KeywordsModified = false;
    bool DetailsShown = false;
    bool UserPasswordVisible = false;
    bool ShowUserPassword = false;
    QPoint DragStart;

    struct TPanelDrag
    {
        int X = 0;
        int Y = 0;
        int Width = 0;
        int Height = 0;
    };
    TPanelDrag PanelDrag;
    bool SizingCorner = false;
    bool SizingLeft = false;
    bool SizingBottom = false;

    // ------------------------------------------------------------------
    // Lifecycle (MainFrm.cpp)
    // ------------------------------------------------------------------
    void FormCreate();
    void FormShow();
    // Stores the window's client place and size and the keyword panel's
    // width in the settings.
    void RememberPlace();
    // accept := false keeps the window (hidden to the tray).
    void FormClose(bool &accept);
    void FormDestroy();
    // True when the key ran a window command; it then reaches no control
    // (a caption editor opened by the command must not get its letter).
    bool FormKeyDown(QKeyEvent *event);
    void btnHelpClick();
    void RegisterHotKeys();
    void WMHotKey(int id);
    // The session ends: the settings are saved now (start-up connects it to
    // the session manager and to SIGTERM).
    void WMEndSession();
    // The session ends now: SessionEnded is set and WMEndSession runs.
    void EndSession();
    void ActiveControlChange();

    // ------------------------------------------------------------------
    // Open catalogs and the catalog chooser (MainFrmCatalogs.cpp)
    // ------------------------------------------------------------------
    void FillCatalogList();
    bool IsCatalogOpen(const QString &name) const;
    bool IsCatalogShared(const QString &name) const;
    int IndexOfCatalogName(const QString &name) const; // -1 when not listed
    void OpenCatalog(const QString &name, const QByteArray &passphrase);
    void CloseCatalog(const QString &name);
    void RefreshTree(bool filter);
    void CloseAllCatalogs();
    void ReopenCatalogs();
    void OpenStartCatalog();
    void FillKeywordList();
    void AddKeywordFile(const QString &path);
    // Inserts a name into lbxCatalogs at its sorted place (locale order,
    // ignoring case) and returns its row.
    int AddCatalogListItem(const QString &name);
    // The catalog an item of lbxCatalogs stands for (its text may carry the
    // read-only mark).
    static QString CatalogItemName(const QListWidgetItem *item);
    // An open catalog that is read-only is marked so where its name shows:
    // its item of lbxCatalogs, edtCatalog and the window title.
    void ShowReadOnlyMarks();
    // What follows a read-only catalog's name there.
    static QString ReadOnlyMark();

    void btnComboClick();
    void lbxCatalogsClick();
    void Timer1Timer();
    void pnlComboExit();
    // Before a passphrase prompt: the drop-down closed, the tree paints.
    void ClearForPassphrasePrompt();
    void FormDeactivate();
    // The list's cursor shows the multi-select plus while Ctrl is held.
    void lbxCatalogsMouseMove(Qt::KeyboardModifiers modifiers);
    void lbxCatalogsKeyDown(Qt::KeyboardModifiers modifiers);
    void lbxCatalogsKeyUp(Qt::KeyboardModifiers modifiers);

    // ------------------------------------------------------------------
    // Details panel and command states (MainFrmDetails.cpp)
    // ------------------------------------------------------------------
    void ShowDetails();
    void SaveDetails();
    void ShowDetailsPanel(bool open);
    void ShowUserPasswordRow(bool show);
    void btnShowUserNameAndPasswordClick();
    void cbRatingChange();
    void Tree1Change();
    QByteArray MergedKeywordText();
    void UpdateCommands();
    void UpdateButtonGlyphs();
    bool SelectionHasCatalogRoot();
    // Handlers of the panel's controls.
    void ShowDetailPanelClick();
    void btnSaveClick();
    void InfoPanelKeyDown();
    void edtKeywordsKeyDown();
    void drgMouseDown(const QPoint &pos);
    void drgUserNameMouseMove(QWidget *control, const QPoint &pos, Qt::MouseButtons buttons,
                              Qt::KeyboardModifiers modifiers);
    void drgPasswordMouseMove(QWidget *control, const QPoint &pos, Qt::MouseButtons buttons,
                              Qt::KeyboardModifiers modifiers);
    // Tests: when set, a drag-out hands its data here instead of starting
    // a drag (the data is deleted afterwards).
    static std::function<void(QMimeData *)> TextDragHook;

    // ------------------------------------------------------------------
    // Tree helpers (MainFrmCatalogs.cpp)
    // ------------------------------------------------------------------
    // Selected nodes in the order they were selected: for what needs no
    // order (counting, marking them all).
    QList<TBookmarkNode *> SelectedNodes() const;
    // Selected nodes in tree order (MainFrmSelection.cpp); "the first
    // selected node" is the first of them.
    QList<TBookmarkNode *> SelectedNodesInTreeOrder() const;
    static QList<TBookmarkNode *> InTreeOrder(const QList<TBookmarkNode *> &nodes);
    TBookmarkNode *FirstSelectedNode() const;
    // Visibility of a node (false hides it), set while a tree is built; a
    // node is visible when neither it nor one of its folders is hidden.
    void SetNodeVisible(TBookmarkNode *node, bool visible);
    bool IsNodeVisible(TBookmarkNode *node) const;
    // Expands every ancestor of the node so that it is in view.
    void SetVisiblePath(TBookmarkNode *node);
    bool IsNodeExpanded(TBookmarkNode *node) const;
    // Loads and expands a folder; while a tree is built, it is expanded
    // once the build is shown.
    void ExpandNode(TBookmarkNode *node);
    // Draws the empty-tree notice.
    void Tree1AfterPaint(QPainter &painter);

    // ==================================================================
    // Adding entries (MainFrmAdd.cpp)
    // ==================================================================
    // Adds a bookmark under Node's folder (Node itself when it is a folder;
    // the first open catalog's root when Node is null): the record, then its
    // node as the folder's last child, scrolled into view and selected.
    // Null when nothing was added (no catalog, a failed write).
    TBookmarkNode *AddNode(const QString &Name, const QString &Url, const QString &Description,
                           const QString &Keywords, TBookmarkNode *Node);
    // Several bookmarks from foreign data (one goes through AddNode), added
    // as AddNode adds each, all in one change of the catalog: all of them
    // or, when the catalog refuses one, none (one error shown). The last
    // ends selected; null when nothing was added.
    TBookmarkNode *AddNodes(const QList<TForeignEntry> &Entries, TBookmarkNode *Node);
    // Folders and entries by value (another window's copy) under Node's
    // folder, as AddNodes adds: all in one change of the catalog, or none.
    // The last top-level one ends selected; null when nothing was added.
    TBookmarkNode *AddEntryTree(const QList<TEntryTreeRecord> &Records, TBookmarkNode *Node);
    // AddNode at the first selected node; main thread only.
    TBookmarkNode *AddBookmarkFromFields(const QString &Url, const QString &Name, const QString &Description,
                                         const QString &Keywords);
    // Opens the caption editor on a node that is on screen.
    void EditNode(TBookmarkNode *node);
    void NewBookmarkClick();
    void NewFolderClick();
    // Asks for a new catalog's name and kind, closes the open catalogs and
    // opens the new one as the only one.
    void btnNewCatalogClick();
    // Bookmarks the page a browser shows (an empty "New Bookmark" to type
    // when none is found and the window is visible); a description and
    // keywords fetched from the page later go into that bookmark.
    void BookmarkPageClick();
    // A page fetch has ended (main thread).
    void PageContentFetched(TContentThread *thread);
    // The settings rules for a page's texts before it is added (a page read
    // whole from a browser, a message of the add-bookmark queue).
    void ApplyPageSettings(const QString &Url, QString &Title, QString &Description, QString &Keywords);
    // Bookmarks whose page is being fetched: the fetched text goes to them,
    // wherever the selection has moved meanwhile.
    struct TPendingPage
    {
        QString Url;
        QString CatalogName; // found again by name, also when reopened
        int32_t Id = 0;
    };
    QList<TPendingPage> PendingPages;

    // ==================================================================
    // The add-bookmark queue (MainFrmQueue.cpp, AddBookmarkQueue.h)
    // ==================================================================
    // Set once the program runs its message loop: queued bookmarks that
    // arrived before then are added now, later ones as they come.
    bool AcceptsQueuedBookmarks = false;
    void AcceptQueuedBookmarks();
    // The settings rules for one received message, then AddBookmarkFromFields.
    TBookmarkNode *AddBookmarkFromQueue(QString Url, QString Title, QString Description, QString Keywords);
    // The catalog AddBookmarkFromFields would write into now, or null.
    TCatalog *QueueTargetCatalog() const;

    // ==================================================================
    // Frame, painting and tray (MainFrmFrame.cpp)
    // ==================================================================
    void FormResize();
    void LayoutToolbar();
    // "Velmora", and after it the open catalogs that are read-only, marked.
    void UpdateWindowTitle();
    // The full keyword panel's place at the right edge below the toolbar, at
    // its share of the window's width; its controls follow its size.
    void PlaceKeywordPanel();
    void ArrangeKeywordPanel();
    // The user's panel width at the window's present width, as stored.
    int StoredKeywordPanelWidth() const;
    // The narrowest client width at which every control keeps its use.
    int MinimumClientWidth() const;
    void FormPaint();
    void SetTrayState(bool shown);
    // The tray component's operations: show and bring to the front, or hide
    // the window (and its taskbar button).
    void ShowMainForm();
    void HideMainForm();
    void CoolTrayIcon1Click();
    void mnuRestoreClick();
    void mnuExitClick();
    void CoolTrayIcon1MinimizeToTray();
    // True when the window is to be shown at start-up (the first argument
    // is not "-m"); also sets the tray state.
    bool CoolTrayIcon1Startup();
    void pmnTrayPopup();
    void mnuStayOnTopClick();
    void Tree1Collapsing(TBookmarkNode *node);
    // Positions relative to pnlKeywords.
    void pnlKeywordsMouseDown(const QPoint &pos);
    void pnlKeywordsMouseMove(const QPoint &pos);
    void pnlKeywordsMouseUp();

    // ==================================================================
    // Keyword panel (MainFrmKeywords.cpp)
    // ==================================================================
    void LayoutKeywordPanel();
    void FitKeywordPanelHeight();
    // The width the list's columns need for the texts they show.
    int KeywordPanelFitWidth() const;
    void btnKeywordsClick();
    void btnPnlKeywordsCloseClick();
    // The keyword filter from the selected rows of the list.
    void vtKeywordsClick();
    void cbFilterClick();
    void cbAllCatalogsClick();
    // An in-place edit of a row was accepted.
    void vtKeywordsNewText(int row, const QString &text);
    void mnuEditKeywordClick();
    void btnDelKeywordClick();
    // Renames the keyword of a row in its keyword file; a new text that is
    // empty, holds a separator or names another keyword of that catalog is
    // refused with a message. False when nothing was renamed.
    bool RenameKeywordRow(int row, const QByteArray &newKeyword);

    // ==================================================================
    // Following other processes' commits (MainFrmFollow.cpp)
    // ==================================================================
    QTimer *FollowTimer = nullptr;
    void StartFollowingCommits();
    // Each open catalog takes in what another process has committed; when
    // any has, since the tree was built, the tree is built again as
    // RebuildKeepingView does. Nothing while the user is in the middle of
    // something (CanRebuildNow).
    void FollowCatalogCommits();
    bool CanRebuildNow() const;
    // FollowCatalogCommits once the present event is done, when a catalog
    // has taken in a commit since the tree was built (a read found a block
    // the commit gave up).
    void FollowSoon();
    // RefreshTree with the filter as it is, then the folders that were
    // open, the selection, the focused node, the scroll position and the
    // keywords picked in the list as far as they still exist.
    void RebuildKeepingView();

    // ==================================================================
    // Search (MainFrmSearch.cpp)
    // ==================================================================
    void btnSearchClick();

    // ------------------------------------------------------------------
    // Opening entries (MainFrmOpen.cpp)
    // ------------------------------------------------------------------
    // Opens the first selected node: a folder or catalog root expands, an
    // entry starts with the browser BrowserId (0: the entry's own choice).
    void OpenBookMark(bool NewWindow, int32_t BrowserId);
    void mnuOpenClick();
    void mnuOpenNewClick();
    void Tree1DblClick();
    // An item of "Open With ..."; its data is the browser list index.
    void OpenWithClick(QAction *item);
    // Refills "Open With ..." from the browser list (index 1 on) when a node
    // is selected; the tree's popup menu calls it as it opens.
    void FillOpenWithMenu();

    // ==================================================================
    // Tree keys (MainFrmKeys.cpp)
    // ==================================================================
    // True when the key was handled (it then goes no further).
    bool Tree1KeyDown(QKeyEvent *event);
    bool Tree1KeyAction(QKeyEvent *event);
    // The window's Alt keys of the keyword panel, the search, a new catalog,
    // a new folder, the preferences and bookmarking the current page; true
    // when the key was one of them.
    bool WindowAltKeys(QKeyEvent *event);

    // ==================================================================
    // Tree filter (MainFrmFilter.cpp)
    // ==================================================================
    // Called by RefreshTree for every node, parents before children.
    void NodeMatches(TBookmarkNode *node);
    bool MatchesKeywords(const TIntegerList &recordIds, const TIntegerList &selectedIds);
    bool MatchesText(TCatalog *catalog);
    bool FolderMatchesText();
    // The test of a bookmark from its record's view (a plain record).
    bool EntryViewMatches(const TNodeData &data, const TCatalog::TRecordView &view);
    void ShowMatchPath(TBookmarkNode *node);

    // ==================================================================
    // Clipboard and drag and drop (MainFrmClipboard.cpp)
    // ==================================================================
    void CutNodes();
    void CopyNodes();
    void PasteNodes();
    // The effect of a drag over `target` (null: empty space); accept is
    // false where nothing may be dropped.
    Qt::DropAction Tree1DragOver(bool fromTree, Qt::KeyboardModifiers shift, Qt::DropActions allowed,
                                 TBookmarkNode *target, bool &accept);
    // A drop onto `target`; returns the effect carried out.
    Qt::DropAction Tree1DragDrop(const QMimeData *data, bool fromTree, Qt::KeyboardModifiers shift,
                                 Qt::DropActions allowed, TBookmarkNode *target);
    // The tree's clipboard and drag data of these nodes (a folder's nodes
    // inside another given folder go with it).
    QMimeData *NodesMimeData(const QList<TBookmarkNode *> &nodes, bool cut);
    // The entry tree of the stream's nodes (each with everything below it)
    // for another window; empty when a node's catalog is closed or a record
    // cannot be read.
    QByteArray EntryTreeData(const QList<TNodeStreamRecord> &nodes);
    // One node of a drop or paste into folder targetId of target: moved or
    // copied in the catalogs. False when the catalogs refused (the user saw
    // why) or the node no longer is where the data says.
    bool Tree1NodeMoving(const TNodeStreamRecord &node, TCatalog *source, TCatalog *target, int32_t targetId);
    bool Tree1NodeCopying(const TNodeStreamRecord &node, TCatalog *source, TCatalog *target, int32_t targetId);
    void InsertDataObject(const QMimeData *data, TBookmarkNode *target);
    void GetFileDisplayName(const QString &file, QString &name);
    // Selected nodes in tree order without those inside another selected one.
    QList<TBookmarkNode *> TopmostSelectedNodes();
    // The catalog of each open catalog entry, in order.
    QList<TCatalog *> OpenCatalogObjects() const;
    uint32_t PendingCut = 0; // serial of the cut on the clipboard; 0: none

    // ==================================================================
    // Tree commands (MainFrmCommands.cpp)
    // ==================================================================
    void TreePopupmenuPopup();
    void Tree1Click();
    void mnuRenameClick();
    void Tree1NewText(TBookmarkNode *node, const QString &text);
    void mnuDeleteClick();
    void mnuMarkClick();
    void mnuRemMarksClick();
    void mnuSortClick();
    void mnuCollapseClick();
    void mnuExpandClick();
    void mnuPropertiesClick();
    // The toolbar's preferences button: the window's place and size go into
    // the settings, then the preferences dialog.
    void btnPreferencesClick();

    // ==================================================================
    // Properties dialog (MainFrmProperties.cpp)
    // ==================================================================
    void ShowProperties();
    void ApplyProperties();
    void FillKeywordChoices(QListWidget *list, TCatalog *catalog);
    QString ShownDescription;
    int ShownOpenWith = 0;
    int ShownRating = 0;
    QString ShownUserName;
    QString ShownPassword;
    QByteArray ShownKeywords;
    QByteArray KeywordsAdded;
    QByteArray KeywordsRemoved;

    // ==================================================================
    // Preferences (MainFrmPreferences.cpp)
    // ==================================================================
    // The preferences command: shows the preferences dialog modally beside
    // the window, then repaints after Done and applies StayOnTop.
    void ShowPreferences();
    // The one preferences dialog, made on first use (with the window's
    // catalog list as it is then).
    class TfrmPreferences *PreferencesDialog();
    // Registers the hot keys that differ from `before`. One that cannot be
    // registered (another program holds it, or the desktop has no global
    // hot keys) gets its earlier combination back, in the settings and in
    // use; returns one message per such hot key.
    QStringList ApplyHotKeyChanges(const TPreferences &before);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CreateComponents();
    void CreateToolbar(QWidget *central);
    void CreateCatalogDropDown(QWidget *central);
    void CreateTree();
    void CreateDetailsPanel();
    void CreateKeywordPanel(QWidget *central);
    // The heading's room: the panel's top row left of the close button.
    void PlaceKeywordPanelHeading();
    void CreateTray();
    void ConnectHandlers();
    void KeepOffScreen();
    // Modal dialogs open above the window (MainFrmStacking.cpp).
    void InstallDialogStacking();
public:
    void ModalDialogOpening(QWidget *dialog);
private:
    void ConnectAddHandlers();
    // Catalog, parent folder id and tree parent of an entry added at node.
    bool AddTarget(TBookmarkNode *node, TCatalog *&catalog, int32_t &parentId, TBookmarkNode *&treeParent) const;
    void SelectNewNode(TBookmarkNode *node);
    void ConnectKeywordPanel();
    void ConnectTreeKeys();
    void ConnectOpenHandlers();
    QList<int> SelectedKeywordRows() const;

    void ApplyCatalogSelection();
    void CollectExpandedFolders(TBookmarkNode *node, QStringList &names);
    void AlignCatalogList();
    void WalkFilter(TBookmarkNode *node);
    void TreeAboutToLoseNodes(TBookmarkNode *parent, int first, int last);
    void TreeAboutToReset();
    void SetDetailsModified(bool keywords);
    void DragOut(QLineEdit *edit, QWidget *control, const QPoint &pos, Qt::MouseButtons buttons,
                 Qt::KeyboardModifiers modifiers);
    void UpdateCatalogListCursor(Qt::KeyboardModifiers modifiers);

    bool m_filling = false;             // ShowDetails is filling the panel
    bool m_selectingCatalogs = false;   // the program changes lbxCatalogs' selection
    bool m_catalogSelectionDirty = false;
    bool m_destroying = false;
    // Folders to expand once the tree being built is shown.
    std::vector<TBookmarkNode *> m_expandWhenBuilt;
};

// The one main window; created first by start-up.
extern TfrmMainNew *frmMainNew;

// Wires the tree's popup menu, renaming in place and drag and drop
// (MainFrmCommands.cpp).
void ConnectTreeCommands(TfrmMainNew &form);

// Asks a browser's DDE service for a new window; failures are silent.
void OpenNewBrowserWindow(const QString &Service);
// Hands the URL to the browser's DDE service, else starts its program with
// the URL as its argument; true when one of them took it.
bool OpenUrlWithBrowserDDE(const QString &Path, const QString &Service, const QString &Url);

// Start-up: creates the main window (FormCreate runs) as frmMainNew.
void CreateMainForm();
// Shutdown: destroys the main window (FormDestroy runs).
void DestroyMainForm();

// After the settings changed, and once at creation: drop expansion of the
// tree, the global hotkeys and the rating names of the details panel.
void ApplySettings();

// Sets a button's glyph by its resource name ("SAVE", "SAVEGREY", "MOREUP",
// ...); the name is kept in the button's "glyph" property.
void SetGlyph(QAbstractButton *button, const QString &name);
QString GlyphName(const QAbstractButton *button);
