// The main window's life: building its controls, creation, first showing,
// closing (to the tray), destruction, the global hotkeys, session end, the
// window-wide keys and the help file.
#include "MainFrm.h"
#include "MainFrmFrame.h"
#include "EventHook.h"

#include "Catalog.h"
#include "CatalogEnvironmentFrm.h"
#include "ElidingControls.h"
#include "KeywordListModel.h"
#include "Pass2Frm.h"
#include "app/GradientPanel.h"
#include "app/Help.h"
#include "app/KeywordText.h"
#include "app/Preferences.h"
#include "app/WindowHelpers.h"
#include "app/WorkProgress.h"
#include "dialogs/PropertiesFrm.h"
#include "dialogs/TipFrm.h"
#include "platform/Hotkeys.h"
#include "platform/TextCodec.h"

#include <QAction>
#include <QApplication>
#include <QPainter>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

TfrmMainNew *frmMainNew = nullptr;

const QString CF_VIRTUALTREE = QStringLiteral("application/x-velmora-virtual-tree-data");
const QString CF_URLW = QStringLiteral("text/x-moz-url");
const QString CF_URL = QStringLiteral("_NETSCAPE_URL");

namespace {

// Design geometry of the window's controls (pixels).
constexpr int kEditHeight = 21;
constexpr int kToolbarRow = kEditHeight + 4;
constexpr int kDesignWidth = 274;
constexpr int kMargin = 8;             // edtRemarks left
constexpr int kCaptionHeight = 18;     // pnlDetailsCaption
constexpr int kDetailsHeight = 162;    // pnlInfo at full height
constexpr int kUserWidth = 100;        // edtUsername, edtPassword
constexpr int kSmallButton = 16;
constexpr int kSaveButton = 24;
// The smallest window keeps the catalog chooser this many characters wide
// and the tree high enough for the keyword panel over it.
constexpr int kMinChooserChars = 12;
constexpr int kMinTreeHeight = 152;

// Auto-expansion of a folder while something is dragged over it.
constexpr int kDropExpandDelay = 1000;

// A round "?" for the help button where the desktop theme has none (the
// style's own help pixmap is missing in several styles).
QIcon HelpIcon()
{
    QPixmap pixmap(kSmallButton * 2, kSmallButton * 2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x2f, 0x6f, 0xb5));
    painter.drawEllipse(pixmap.rect().adjusted(2, 2, -2, -2));
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(kSmallButton + 6);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("?"));
    painter.end();
    return QIcon(pixmap);
}

QIcon GlyphIcon(const QString &name)
{
    const QString upper = name.toUpper();
    const bool grey = upper.endsWith(QLatin1String("GREY"));
    const QString base = grey ? upper.chopped(4) : upper;
    QStyle *style = QApplication::style();
    auto themeOr = [style](const char *theme, QStyle::StandardPixmap fallback) {
        const QIcon icon = QIcon::fromTheme(QLatin1String(theme));
        return icon.isNull() ? style->standardIcon(fallback) : icon;
    };
    QIcon icon;
    if (base == QLatin1String("SAVE"))
        icon = themeOr("document-save", QStyle::SP_DialogSaveButton);
    else if (base == QLatin1String("MOREDOWN") || base == QLatin1String("FILTERDOWN"))
        icon = style->standardIcon(QStyle::SP_ArrowDown);
    else if (base == QLatin1String("MOREUP") || base == QLatin1String("FILTERUP"))
        icon = style->standardIcon(QStyle::SP_ArrowUp);
    else if (base == QLatin1String("ARROWSRIGHT"))
        icon = style->standardIcon(QStyle::SP_ArrowRight);
    else if (base == QLatin1String("ARROWSLEFT"))
        icon = style->standardIcon(QStyle::SP_ArrowLeft);
    else if (base == QLatin1String("NEWBOOKMARK"))
        icon = themeOr("bookmark-new", QStyle::SP_FileLinkIcon);
    else if (base == QLatin1String("NEWFOLDER"))
        icon = themeOr("folder-new", QStyle::SP_FileDialogNewFolder);
    else if (base == QLatin1String("SEARCH"))
        icon = themeOr("edit-find", QStyle::SP_FileDialogContentsView);
    else if (base == QLatin1String("PREFERENCES"))
        icon = themeOr("preferences-system", QStyle::SP_FileDialogDetailedView);
    else if (base == QLatin1String("NEWCATALOG"))
        icon = themeOr("document-new", QStyle::SP_FileIcon);
    else if (base == QLatin1String("HELP"))
    {
        icon = QIcon::fromTheme(QStringLiteral("help-contents"));
        if (icon.isNull())
            icon = HelpIcon();
    }
    else if (base == QLatin1String("DRAG"))
        icon = themeOr("edit-copy", QStyle::SP_FileLinkIcon);
    if (grey && !icon.isNull())
        icon = QIcon(icon.pixmap(QSize(kSmallButton, kSmallButton), QIcon::Disabled));
    return icon;
}

QToolButton *ToolButton(QWidget *parent, const QString &glyph, const QString &hint)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setToolTip(hint);
    SetGlyph(button, glyph);
    return button;
}

QLabel *Label(QWidget *parent, const QString &text, int left, int top)
{
    auto *label = new QLabel(text, parent);
    label->move(left, top);
    label->adjustSize();
    return label;
}

// The window's stored place, kept on the screen horizontally (a window wider
// than the screen gets a negative left); a place that lies off every screen
// (a monitor that is gone) comes back onto the primary screen.
QRect PlacedOnScreen(QRect placed)
{
    const QScreen *primary = QGuiApplication::primaryScreen();
    if (!primary)
        return placed;
    // No larger than the screens can show: a damaged or hand-edited size
    // would otherwise ask for a window of gigabytes.
    QRect desktop;
    for (const QScreen *screen : QGuiApplication::screens())
        desktop |= screen->availableGeometry();
    placed.setWidth(qMin(placed.width(), desktop.width()));
    placed.setHeight(qMin(placed.height(), desktop.height()));
    const int screenWidth = primary->geometry().width();
    if (screenWidth < placed.x() + placed.width())
        placed.moveLeft(screenWidth - placed.width());
    for (const QScreen *screen : QGuiApplication::screens())
        if (screen->geometry().intersects(placed))
            return placed;
    const QRect area = primary->availableGeometry();
    placed.moveLeft(qBound(area.left(), placed.left(), qMax(area.left(), area.right() + 1 - placed.width())));
    placed.moveTop(qBound(area.top(), placed.top(), qMax(area.top(), area.bottom() + 1 - placed.height())));
    return placed;
}

// The modifier bits of a key event as the hotkey settings count them.
bool Holds(const QKeyEvent *event, Qt::KeyboardModifier modifier)
{
    return (event->modifiers() & modifier) != 0;
}

// False for the keys that only move the cursor or the focus, and for
// shortcuts held with Ctrl, Alt or Meta.
bool KeyMayEditText(const QKeyEvent *event)
{
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    switch (event->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_CapsLock:
    case Qt::Key_Escape:
        return false;
    default:
        return true;
    }
}

void ApplySettingsTo(TfrmMainNew &form)
{
    form.Tree1->setAutoExpandDelay(Prefs.ExpandOnDrop ? kDropExpandDelay : -1);
    form.RegisterHotKeys();
    form.cbRating->clear();
    for (const QByteArray &rating : Prefs.Ratings)
        form.cbRating->addItem(TextCodec::FromStored(rating));
}

} // namespace

void SetGlyph(QAbstractButton *button, const QString &name)
{
    // The same glyph again keeps its icon (every selection change sets the
    // toolbar's glyphs, and a new icon is decoded from its file again).
    if (!button || (GlyphName(button) == name && !button->icon().isNull()))
        return;
    button->setProperty("glyph", name);
    button->setIcon(GlyphIcon(name));
}

QString GlyphName(const QAbstractButton *button)
{
    return button ? button->property("glyph").toString() : QString();
}

TCatalogDesc::TCatalogDesc() = default;
TCatalogDesc::~TCatalogDesc() = default;

// ---------------------------------------------------------------------------
// Building the window

TfrmMainNew::TfrmMainNew(QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Velmora"));
    CreateComponents();
    ConnectHandlers();
    FormCreate();
    SetBeforePassphrasePrompt([this] { ClearForPassphrasePrompt(); });
}

TfrmMainNew::~TfrmMainNew()
{
    FormDestroy();
}

void TfrmMainNew::CreateComponents()
{
    auto *central = new QWidget(this);
    setCentralWidget(central);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    CreateToolbar(central);
    CreateTree();
    CreateDetailsPanel();
    layout->addWidget(pnlButtons);
    layout->addWidget(Tree1, 1);
    layout->addWidget(pnlInfo);
    CreateKeywordPanel(central);
    CreateCatalogDropDown(central);
    CreateTray();
    Hotkeys = new THotkeys(this);
}

void TfrmMainNew::CreateToolbar(QWidget *central)
{
    pnlButtons = new QWidget(central);
    pnlButtons->setFixedHeight(2 * kToolbarRow - 2);

    btnPseudo = new QPushButton(pnlButtons);
    btnPseudo->setFlat(true);
    btnPseudo->setEnabled(false);
    btnPseudo->setFocusPolicy(Qt::NoFocus);
    lblCatalog = Label(pnlButtons, QStringLiteral("Catalog:"), 4, (kToolbarRow - kEditHeight) / 2 + 3);
    edtCatalog = new TElidingLineEdit(pnlButtons);
    edtCatalog->setReadOnly(true);
    // Narrower, the chooser would show too little of a catalog's name.
    edtCatalog->setMinimumWidth(kMinChooserChars * edtCatalog->fontMetrics().averageCharWidth());
    btnCombo = new QToolButton(pnlButtons);
    btnCombo->setArrowType(Qt::DownArrow);
    btnCombo->setFocusPolicy(Qt::StrongFocus);

    btnNewCatalog = ToolButton(pnlButtons, QStringLiteral("NewCatalog"), QStringLiteral("New Catalog"));
    btnHelp = ToolButton(pnlButtons, QStringLiteral("Help"), QStringLiteral("Show Help"));
    btnNewFolder = ToolButton(pnlButtons, QStringLiteral("NewFolderGrey"), QStringLiteral("New Folder"));
    btnBookmarkPage =
        ToolButton(pnlButtons, QStringLiteral("NewBookmarkGrey"), QStringLiteral("Bookmark current web page"));
    btnPreferences = ToolButton(pnlButtons, QStringLiteral("Preferences"), QStringLiteral("Preferences"));
    btnSearch = ToolButton(pnlButtons, QStringLiteral("SearchGrey"), QStringLiteral("Search"));
    btnKeywords = ToolButton(pnlButtons, QStringLiteral("FilterDownGrey"), QStringLiteral("Filter"));
    btnKeywords->setText(QStringLiteral("Keyword Filter"));
    btnKeywords->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    // Design layout at the design width; the resize handler lays it out anew.
    const int w = kDesignWidth;
    btnHelp->setGeometry(w - 25, 0, 25, kToolbarRow);
    btnNewCatalog->setGeometry(w - 60, 0, 35, kToolbarRow);
    btnPseudo->setGeometry(0, 0, w - 60, kToolbarRow);
    const int editLeft = lblCatalog->width() + 2 * lblCatalog->x();
    edtCatalog->setGeometry(editLeft, 2, btnPseudo->width() - editLeft - 4, kEditHeight);
    btnCombo->setGeometry(edtCatalog->geometry().right() - 17 - 1, 4, 17, kEditHeight - 4);
    // The drop button sits inside the edit's right end: no text under it.
    edtCatalog->setTextMargins(0, 0, btnCombo->width() + 2, 0);
    const int small = 30;
    int left = 0;
    for (QToolButton *button : {btnNewFolder, btnBookmarkPage, btnPreferences, btnSearch}) {
        button->setGeometry(left, kToolbarRow, small, kToolbarRow - 2);
        left += small;
    }
    btnKeywords->setGeometry(left, kToolbarRow, w - left, kToolbarRow - 2);
}

void TfrmMainNew::CreateCatalogDropDown(QWidget *central)
{
    pnlCombo = new QFrame(central);
    pnlCombo->setFrameStyle(QFrame::Box | QFrame::Plain);
    pnlCombo->setLineWidth(1);
    pnlCombo->hide();
    pnlCombo->setGeometry(edtCatalog->x(), edtCatalog->geometry().bottom() + 1, edtCatalog->width(), 0);
    lbxCatalogs = new QListWidget(pnlCombo);
    lbxCatalogs->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lbxCatalogs->setUniformItemSizes(true);
    lbxCatalogs->setFrameStyle(QFrame::NoFrame);
    lbxCatalogs->setMouseTracking(true);
    Timer1 = new QTimer(this);
    Timer1->setInterval(5);
}

void TfrmMainNew::CreateTree()
{
    Tree1 = new TBookmarkTreeView(this);
    Tree1->setHeaderHidden(true);
    Tree1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Tree1->setSelectionBehavior(QAbstractItemView::SelectRows);
    Tree1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Tree1->setUniformRowHeights(true);
    TreeModel = new TBookmarkTreeModel(ScratchRec, this);
    Tree1->setModel(TreeModel);
    Tree1->AfterPaint = [this](QPainter &painter) { Tree1AfterPaint(painter); };

    // The tree's popup menu, each item with its own mnemonic; its commands
    // are wired by the tree commands.
    TreePopupmenu = new QMenu(this);
    auto item = [this](const char *caption) { return TreePopupmenu->addAction(QString::fromLatin1(caption)); };
    mnuOpen = item("&Open");
    TreePopupmenu->setDefaultAction(mnuOpen);
    mnuOpenNew = item("Open in New &Window");
    TreePopupmenu->addSeparator();
    mnuOpenWith = TreePopupmenu->addMenu(QStringLiteral("Open Wit&h ..."));
    TreePopupmenu->addSeparator();
    mnuBookmarkPage = item("&Bookmark current web page");
    mnuUrls = item("Bookmark IE &Url's");
    mnuUrls->setVisible(false);
    mnuNewFolder = item("New &Folder");
    mnuNewBookmark = item("New Boo&kmark");
    TreePopupmenu->addSeparator();
    mnuCut = item("Cu&t");
    mnuCopy = item("&Copy");
    mnuPaste = item("&Paste");
    TreePopupmenu->addSeparator();
    mnuRename = item("&Rename");
    mnuDelete = item("&Delete");
    mnuMark = item("&Mark");
    mnuMark->setCheckable(true);
    TreePopupmenu->addSeparator();
    mnuSort = item("&Sort on Name");
    mnuRemMarks = item("Remove &All Marks");
    TreePopupmenu->addSeparator();
    mnuCollapse = item("Co&llapse All");
    mnuExpand = item("&Expand All");
    TreePopupmenu->addSeparator();
    mnuProperties = item("Propert&ies");
}

void TfrmMainNew::CreateDetailsPanel()
{
    pnlInfo = new QWidget(this);
    pnlInfo->setFixedHeight(kDetailsHeight);
    gradPanelMore = new TGradientPanel(pnlInfo);

    const int w = kDesignWidth;
    pnlDetailsCaption = new QWidget(pnlInfo);
    pnlDetailsCaption->setGeometry(0, 0, w, kCaptionHeight);
    btnDetails = new QToolButton(pnlDetailsCaption);
    btnDetails->setText(QStringLiteral("Details"));
    btnDetails->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnDetails->setAutoRaise(true);
    btnDetails->setGeometry(0, 0, w, kCaptionHeight);
    btnDetails->setToolTip(QStringLiteral("Hide Details"));
    SetGlyph(btnDetails, QStringLiteral("MOREDOWN"));

    const int userLeft = w - kUserWidth - kMargin;
    lblRemarks = Label(pnlInfo, QStringLiteral("Description/Remarks:"), kMargin, 20);
    edtRemarks = new QPlainTextEdit(pnlInfo);
    // Tab moves on to the next field, as in the other fields of the panel.
    edtRemarks->setTabChangesFocus(true);
    edtRemarks->setGeometry(kMargin, 36, userLeft - 2 * kMargin, 52);
    btnShowUserNameAndPassword = new QToolButton(pnlInfo);
    btnShowUserNameAndPassword->setAutoRaise(true);
    btnShowUserNameAndPassword->setGeometry(edtRemarks->geometry().right() + 1 - kSmallButton, 20,
                                            kSmallButton, kSmallButton);
    SetGlyph(btnShowUserNameAndPassword, QStringLiteral("ARROWSLEFT"));

    lblRating = Label(pnlInfo, QStringLiteral("Rating:"), kMargin, 95);
    cbRating = new TElidingComboBox(pnlInfo);
    cbRating->setGeometry(56, 92, edtRemarks->width() - (56 - kMargin), 22);

    lblKeywords = Label(pnlInfo, QStringLiteral("Keywords:"), kMargin, 118);
    edtKeywords = new QLineEdit(pnlInfo);
    edtKeywords->setGeometry(kMargin, 134, w - 2 * kMargin - kSaveButton - kMargin / 2, kEditHeight);
    btnSave = new QToolButton(pnlInfo);
    btnSave->setAutoRaise(true);
    btnSave->setToolTip(QStringLiteral("Save"));
    btnSave->setGeometry(w - kSaveButton - kMargin, 132, kSaveButton, kSaveButton);
    SetGlyph(btnSave, QStringLiteral("SAVEGREY"));

    lblUserName = Label(pnlInfo, QStringLiteral("Username:"), userLeft, 20);
    edtUsername = new QLineEdit(pnlInfo);
    edtUsername->setGeometry(userLeft, 36, kUserWidth, kEditHeight);
    lblPassword = Label(pnlInfo, QStringLiteral("Password:"), userLeft, 60);
    edtPassword = new QLineEdit(pnlInfo);
    edtPassword->setGeometry(userLeft, 76, kUserWidth, kEditHeight);
    // Masked on screen; dragging it out still hands over the text.
    edtPassword->setEchoMode(QLineEdit::Password);
    const QPixmap dragPixmap = GlyphIcon(QStringLiteral("DRAG")).pixmap(QSize(kSmallButton, kSmallButton));
    drgUserName = new QLabel(pnlInfo);
    drgUserName->setPixmap(dragPixmap);
    drgUserName->setToolTip(QStringLiteral("Drag username from here"));
    drgUserName->setGeometry(userLeft + kUserWidth - kSmallButton, 20, kSmallButton, kSmallButton);
    drgPassword = new QLabel(pnlInfo);
    drgPassword->setPixmap(dragPixmap);
    drgPassword->setToolTip(QStringLiteral("Drag password from here"));
    drgPassword->setGeometry(drgUserName->x(), 60, kSmallButton, kSmallButton);
    for (QWidget *control : {static_cast<QWidget *>(drgUserName), static_cast<QWidget *>(drgPassword),
                             static_cast<QWidget *>(edtUsername), static_cast<QWidget *>(edtPassword)})
        control->setMouseTracking(true);
}

void TfrmMainNew::CreateKeywordPanel(QWidget *central)
{
    pnlKeywords = new QWidget(central);
    pnlKeywords->hide();
    pnlKeywords->setMouseTracking(true); // edge cursors before a drag starts
    gradKeywords = new TGradientPanel(pnlKeywords);
    gradKeywords->setMouseTracking(true);
    const int width = 160;
    const int height = 320;
    pnlKeywords->setGeometry(kDesignWidth - width, pnlButtons->height(), width, height);
    // The heading takes the row left of the close button and is cut with
    // "…" when the panel is narrowed below its text.
    lblKWPInfo = new TElidingLabel(QStringLiteral("Select keyword(s) to search: "), pnlKeywords);
    lblKWPInfo->move(kMargin, 6);
    PlaceKeywordPanelHeading();
    btnPnlKeywordsClose = new QToolButton(pnlKeywords);
    btnPnlKeywordsClose->setAutoRaise(true);
    btnPnlKeywordsClose->setIcon(QApplication::style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    btnPnlKeywordsClose->setToolTip(QStringLiteral("Close Keyword Panel"));
    btnPnlKeywordsClose->setGeometry(width - kSmallButton - 4, 4, kSmallButton, kSmallButton);
    cbAllCatalogs = new QCheckBox(QStringLiteral("From &All Catalogs"), pnlKeywords);
    cbAllCatalogs->move(kMargin, 22);
    cbAllCatalogs->adjustSize();
    vtKeywords = new QTreeView(pnlKeywords);
    KeywordModel = new TKeywordListModel(this);
    vtKeywords->setModel(KeywordModel);
    vtKeywords->setRootIsDecorated(false);
    vtKeywords->setUniformRowHeights(true);
    vtKeywords->setSelectionMode(QAbstractItemView::ExtendedSelection);
    vtKeywords->setSelectionBehavior(QAbstractItemView::SelectRows);
    vtKeywords->setEditTriggers(QAbstractItemView::NoEditTriggers);
    vtKeywords->header()->setStretchLastSection(false);
    vtKeywords->setGeometry(kMargin, 44, width - 2 * kMargin, height - 92);
    lblFound = new QLabel(pnlKeywords);
    lblFound->hide();
    lblFound->setGeometry(kMargin, vtKeywords->geometry().bottom() + 1 + lblFound->sizeHint().height() / 2,
                          width - 2 * kMargin, lblFound->sizeHint().height());
    cbFilter = new QCheckBox(QStringLiteral("Show &Only Matches"), pnlKeywords);
    cbFilter->move(kMargin, lblFound->y() + 3 * lblFound->height() / 2);
    cbFilter->adjustSize();
    // In the compact bar the match count shares the top row with the close
    // button; the button stays on top so that a click on it reaches it.
    btnPnlKeywordsClose->raise();
}

void TfrmMainNew::PlaceKeywordPanelHeading()
{
    // Up to the close button, which keeps kSmallButton + 4 from the right edge.
    const int right = pnlKeywords->width() - kSmallButton - 4 - 2;
    lblKWPInfo->resize(std::max(0, right - lblKWPInfo->x()), lblKWPInfo->sizeHint().height());
}

void TfrmMainNew::CreateTray()
{
    CoolTrayIcon1 = new QSystemTrayIcon(this);
    QIcon icon = QIcon::fromTheme(QStringLiteral("bookmarks"));
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(QStyle::SP_DirHomeIcon);
    CoolTrayIcon1->setIcon(icon);
    setWindowIcon(icon);
    CoolTrayIcon1->setToolTip(QStringLiteral("Velmora"));
    pmnTray = new QMenu(this);
    mnuRestore = pmnTray->addAction(QStringLiteral("Restore"));
    mnuStayOnTop = pmnTray->addAction(QStringLiteral("Stay On Top"));
    mnuStayOnTop->setCheckable(true);
    pmnTray->addSeparator();
    MenuItem1 = pmnTray->addAction(QStringLiteral("Exit"));
    // Ctrl+Q in the window ends the program as Exit does.
    MenuItem1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    addAction(MenuItem1);
    CoolTrayIcon1->setContextMenu(pmnTray);
    if (QSystemTrayIcon::isSystemTrayAvailable())
        CoolTrayIcon1->show();
}

void TfrmMainNew::ConnectHandlers()
{
    connect(btnHelp, &QToolButton::clicked, this, [this] { btnHelpClick(); });
    connect(btnCombo, &QToolButton::clicked, this, [this] { btnComboClick(); });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    connect(lbxCatalogs, &QListWidget::itemSelectionChanged, this, [this] {
        if (!m_selectingCatalogs)
            m_catalogSelectionDirty = true;
    });

    connect(Tree1->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { Tree1Change(); });
    // An opened folder reads its children at once.
    connect(Tree1, &QTreeView::expanded, this, [this](const QModelIndex &index) {
        TreeModel->LoadChildren(TreeModel->NodeFromIndex(index));
        FollowSoon();
    });
    connect(Tree1, &QTreeView::collapsed, this, [this](const QModelIndex &index) {
        TBookmarkNode *node = TreeModel->NodeFromIndex(index);
        Tree1Collapsing(node);
        // Collapsing releases the folder's children.
        TreeModel->FreeChildren(node);
    });
    connect(TreeModel, &QAbstractItemModel::modelAboutToBeReset, this, [this] { TreeAboutToReset(); });
    connect(TreeModel, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex &parent, int first, int last) {
                TreeAboutToLoseNodes(TreeModel->NodeFromIndex(parent), first, last);
            });

    connect(btnDetails, &QToolButton::clicked, this, [this] { ShowDetailPanelClick(); });
    connect(btnSave, &QToolButton::clicked, this, [this] { btnSaveClick(); });
    connect(btnShowUserNameAndPassword, &QToolButton::clicked, this, [this] { btnShowUserNameAndPasswordClick(); });
    connect(cbRating, QOverload<int>::of(&QComboBox::activated), this, [this] { cbRatingChange(); });
    // Edits that arrive without a key (pasting with the mouse, dropping
    // text) are unsaved edits too.
    connect(edtRemarks, &QPlainTextEdit::textChanged, this, [this] { SetDetailsModified(false); });
    connect(edtUsername, &QLineEdit::textEdited, this, [this] { SetDetailsModified(false); });
    connect(edtPassword, &QLineEdit::textEdited, this, [this] { SetDetailsModified(false); });
    connect(edtKeywords, &QLineEdit::textEdited, this, [this](const QString &text) {
        // A pasted or dropped list keeps no tab or line break.
        int caret = edtKeywords->cursorPosition();
        const QString clean = KeywordTextWithoutBreaks(text, &caret);
        if (clean != text) {
            edtKeywords->setText(clean);
            edtKeywords->setCursorPosition(caret);
        }
        SetDetailsModified(true);
    });

    connect(qApp, &QApplication::focusChanged, this, [this] { ActiveControlChange(); });
    ConnectTreeCommands(*this);
    connect(Hotkeys, &THotkeys::HotKey, this, [this](int id) { WMHotKey(id); });

    connect(CoolTrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            CoolTrayIcon1Click();
    });
    connect(mnuRestore, &QAction::triggered, this, [this] { mnuRestoreClick(); });
    connect(mnuStayOnTop, &QAction::triggered, this, [this] { mnuStayOnTopClick(); });
    connect(MenuItem1, &QAction::triggered, this, [this] { mnuExitClick(); });
    connect(pmnTray, &QMenu::aboutToShow, this, [this] { pmnTrayPopup(); });

    ConnectKeywordPanel();
    ConnectTreeKeys();
    ConnectOpenHandlers();

    for (QObject *watched : std::initializer_list<QObject *>{
             edtRemarks, edtUsername, edtPassword, cbRating, edtKeywords, drgUserName, drgPassword, lbxCatalogs,
             lbxCatalogs->viewport(), pnlCombo, pnlKeywords, gradKeywords, vtKeywords})
        watched->installEventFilter(this);
    ConnectAddHandlers();
}

// ---------------------------------------------------------------------------
// Lifecycle

void TfrmMainNew::FormCreate()
{
    // The window sees every key before the focused control.
    winId();
    if (QWindow *window = windowHandle())
        window->installEventFilter(this);

    CatalogNames.clear();
    ClosedCatalogs.clear();
    FilterActive = false;

    FillCatalogList();
    UpdateCommands();

    // Every control keeps its use down to the smallest window: the catalog
    // chooser keeps its width, and the tree room for the keyword panel.
    Tree1->setMinimumHeight(kMinTreeHeight);
    centralWidget()->setMinimumWidth(MinimumClientWidth());

    // The stored position is the client area's, as FormClose stores it:
    // where the frame goes is the window manager's, known only once it has
    // framed the window, so a frame position would come back shifted.
    setGeometry(Prefs.WindowLeft, Prefs.WindowTop, Prefs.WindowWidth, Prefs.WindowHeight);
    pnlKeywords->resize(Prefs.KWWidth, Prefs.KWHeight);
    // The stored panel width belongs to the stored window width: the panel
    // keeps that share as the window grows or shrinks.
    if (Prefs.WindowWidth > 0)
        KeywordPanelShare = double(Prefs.KWWidth) / Prefs.WindowWidth;
    KeywordPanelHeight = pnlKeywords->height();
    DetailsPanelHeight = pnlInfo->height();
    setGeometry(PlacedOnScreen(geometry()));

    Shown = false;
    SelectedData.clear();

    ShowDetailsPanel(Prefs.DetailsOpen);
    ShowUserPasswordRow(false);
    FormResize();

    HotkeyId1 = GlobalAddAtom(QStringLiteral("VelmoraHotkey1"));
    HotkeyId2 = GlobalAddAtom(QStringLiteral("VelmoraHotkey2"));
    HotkeyId3 = GlobalAddAtom(QStringLiteral("VelmoraHotkey3"));
    RegisterHotKeys();

    BrowserUrls.clear();
    ApplySettingsTo(*this);

    // The tip of the day waits for the window's first showing, after the
    // start-up prompts (a window started hidden shows it when first shown).
    TipPending = Prefs.TipOfTheDay;
    InstallDialogStacking();
    StartFollowingCommits();
}

void TfrmMainNew::FormShow()
{
    if (!Shown) {
        Shown = true;
        SetStayOnTop(this, Prefs.StayOnTop);
        if (Prefs.PassTwo) {
            CreatePass2Form();
            frmPass2->Label1->setText(QStringLiteral("Please enter the main passphrase:"));
            frmPass2->SetStartupDigest(Prefs.PassFour);
            if (frmPass2->exec() != QDialog::Accepted || SessionEnded) {
                // The program ends at once: nothing is opened, and the quit
                // also reaches a message loop that has not started yet.
                StartupCancelled = true;
                KeepOffScreen();
                QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
                return;
            }
            Prefs.MainPassphrase = TextCodec::ToStored(frmPass2->edtPass1->text());
            frmPass2->edtPass1->clear();
        } else {
            Prefs.PassFour.clear();
        }
        if (!Prefs.StartCatalog.isEmpty())
            OpenStartCatalog();
        // The session ended while a message of the opening was up.
        if (SessionEnded) {
            KeepOffScreen();
            return;
        }
        if (TipPending) {
            TipPending = false;
            TTipFormThread::Start();
        }
    }
    ShowDetails();
}

void TfrmMainNew::KeepOffScreen()
{
    // Called from the first show event, before the window reaches the
    // screen: the window system never gets to map it.
    setAttribute(Qt::WA_DontShowOnScreen);
}

void TfrmMainNew::RememberPlace()
{
    // Client position, as FormCreate restores it (the frame's would move
    // the window up by its title bar at every start).
    Prefs.WindowTop = geometry().y();
    Prefs.WindowLeft = geometry().x();
    Prefs.WindowWidth = width();
    Prefs.WindowHeight = height();
    // The keyword panel's width as the settings hold it (at the window's
    // width), so that it keeps its share of the window.
    Prefs.KWWidth = StoredKeywordPanelWidth();
}

void TfrmMainNew::FormClose(bool &accept)
{
    RememberPlace();
    Prefs.KWHeight = KeywordPanelHeight;

    // Without a notification area there is no Exit to reach once the window
    // is put away, so closing ends the program as Exit does.
    if (!Exiting && Prefs.MinimizeOnClose && TrayAvailable()) {
        SetTrayState(false);
        HideMainForm();
        CoolTrayIcon1->show();
        accept = false;
        return;
    }
    // The program ends: an open properties dialog is closed first, so that
    // its place is kept for the next start.
    if (frmProperties && frmProperties->isVisible())
        frmProperties->close();
    accept = true;
}

void TfrmMainNew::FormDestroy()
{
    m_destroying = true;
    SetBeforePassphrasePrompt({});
    // Event hooks call into this window; the widgets they watch outlive it.
    qDeleteAll(findChildren<QObject *>(TEventHook::Name(), Qt::FindDirectChildrenOnly));
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    disconnect(TreeModel, nullptr, this, nullptr);
    disconnect(Tree1->selectionModel(), nullptr, this, nullptr);
    Timer1->stop();
    if (FollowTimer)
        FollowTimer->stop();

    // The tree goes before the catalogs its nodes point to.
    SelectedData.clear();
    FirstMatch = nullptr;
    TreeModel->Clear();
    OpenCatalogs.clear();
    ClosedCatalogs.clear();
    BrowserUrls.clear();
    CatalogNames.clear();

    for (int id : {HotkeyId1, HotkeyId2, HotkeyId3})
        Hotkeys->Unregister(id);
    for (int atom : {HotkeyId1, HotkeyId2, HotkeyId3})
        if (atom)
            GlobalDeleteAtom(atom);
    HotkeyId1 = HotkeyId2 = HotkeyId3 = 0;
}

void TfrmMainNew::RegisterHotKeys()
{
    // Earlier registrations go first, so that changed combinations apply.
    const int ids[] = {HotkeyId1, HotkeyId2, HotkeyId3};
    const int modifiers[] = {Prefs.HotKeyActMod, Prefs.HotKeyDctMod, Prefs.HotKeyBookMod};
    const int keys[] = {Prefs.HotKeyAct, Prefs.HotKeyDct, Prefs.HotKeyBook};
    for (int id : ids)
        Hotkeys->Unregister(id);
    for (int i = 0; i < 3; ++i)
        if (ids[i])
            Hotkeys->Register(ids[i], modifiers[i], keys[i]);
}

void TfrmMainNew::WMHotKey(int id)
{
    if (id == 0)
        return;
    if (id == HotkeyId1) {
        if (!isVisible()) {
            SetTrayState(true);
            ShowMainForm();
        } else if (QApplication::activeWindow() == this) {
            SetTrayState(false);
            HideMainForm();
        } else {
            SetTrayState(true);
            ShowMainForm();
        }
    } else if (id == HotkeyId2) {
        SetTrayState(false);
        HideMainForm();
    } else if (id == HotkeyId3) {
        if (OpenCatalogs.empty())
            ShowMessageBox(QStringLiteral("Bookmark cannot be added because no catalog is open"), mkError);
        else
            BookmarkPageClick();
    }
}

void TfrmMainNew::EndSession()
{
    SessionEnded = true;
    // The session ends without closing the window: its place and size are
    // kept as Exit keeps them.
    RememberPlace();
    Prefs.KWHeight = KeywordPanelHeight;
    WMEndSession();
}

void TfrmMainNew::WMEndSession()
{
    // Edits still pending in the details panel would be lost with the session.
    SaveDetails();
    SaveConfig();
}

namespace {

// F1 opens the help of the part of the window that has the focus.
THelpContext FocusedHelpContext(const TfrmMainNew &window)
{
    const QWidget *focus = window.focusWidget();
    const auto within = [focus](const QWidget *part) { return focus && part && part->isAncestorOf(focus); };
    if (!focus)
        return THelpContext::Overview;
    if (within(window.pnlKeywords))
        return THelpContext::KeywordPanel;
    if (within(window.pnlInfo))
        return THelpContext::Details;
    if (focus == window.Tree1 || within(window.Tree1))
        return THelpContext::Tree;
    if (focus == window.edtCatalog || focus == window.btnCombo || focus == window.pnlCombo ||
        within(window.pnlCombo))
        return THelpContext::Catalogs;
    return THelpContext::Overview;
}

} // namespace

bool TfrmMainNew::FormKeyDown(QKeyEvent *event)
{
    // The catalog chooser opens with Alt+Down or F4, as a drop-down list does.
    const bool dropKey = (event->key() == Qt::Key_F4 && !(event->modifiers() & ~Qt::KeypadModifier)) ||
                         (event->key() == Qt::Key_Down && Holds(event, Qt::AltModifier));
    const QWidget *focus = QApplication::focusWidget();
    if (dropKey && (focus == edtCatalog || focus == btnCombo) && !pnlCombo->isVisible())
        btnComboClick();
    if (event->key() == Qt::Key_F1)
        ShowHelp(FocusedHelpContext(*this));
    if (Holds(event, Qt::AltModifier) && event->key() == Qt::Key_D) {
        ShowDetailPanelClick();
        return true;
    }
    if (Holds(event, Qt::ControlModifier) && event->key() == Qt::Key_S)
        btnSaveClick();
    // Ctrl+F searches, as the search button does (while it is enabled).
    if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier && event->key() == Qt::Key_F) {
        if (btnSearch->isEnabled())
            btnSearchClick();
        return true;
    }
    return WindowAltKeys(event);
}

void TfrmMainNew::btnHelpClick()
{
    ShowHelp(THelpContext::Overview);
}

void TfrmMainNew::ActiveControlChange()
{
    if (m_destroying || !pnlCombo->isVisible())
        return;
    QWidget *focus = QApplication::focusWidget();
    if (focus != btnCombo && focus != pnlCombo && focus != lbxCatalogs)
        pnlCombo->hide();
}

// ---------------------------------------------------------------------------
// Qt events

void TfrmMainNew::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TfrmMainNew::closeEvent(QCloseEvent *event)
{
    // Long work (an import, a catalog folder move) runs below this event
    // and uses the windows: the window closes once it has ended.
    if (TWorkProgress::Running()) {
        event->ignore();
        if (!ClosePending) {
            ClosePending = true;
            QTimer::singleShot(100, this, [this] {
                ClosePending = false;
                close(); // asks again while the work still runs
            });
        }
        return;
    }
    bool accept = true;
    FormClose(accept);
    event->setAccepted(accept);
    if (accept && frmMainNew == this)
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void TfrmMainNew::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    FormResize();
}

void TfrmMainNew::paintEvent(QPaintEvent *event)
{
    FormPaint();
    QMainWindow::paintEvent(event);
}

void TfrmMainNew::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // Minimising puts the window into the tray (once the change is done).
    if (event->type() == QEvent::WindowStateChange && isMinimized() && TrayAvailable() && isVisible())
        QTimer::singleShot(0, this, [this] {
            if (isMinimized())
                CoolTrayIcon1MinimizeToTray();
        });
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        FormDeactivate();
}

bool TfrmMainNew::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress && watched == windowHandle())
        return FormKeyDown(static_cast<QKeyEvent *>(event));
    if (type == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Moving the cursor or a window shortcut (Ctrl+S saves) leaves the
        // entry as it is; edits by shortcut arrive as text changes.
        const bool mayEdit = KeyMayEditText(key);
        if (watched == edtRemarks || watched == edtUsername || watched == edtPassword || watched == cbRating) {
            if (mayEdit)
                InfoPanelKeyDown();
        } else if (watched == edtKeywords) {
            if (mayEdit)
                edtKeywordsKeyDown();
        } else if (watched == lbxCatalogs)
            lbxCatalogsKeyDown(key->modifiers());
        return false;
    }
    if (type == QEvent::KeyRelease && watched == lbxCatalogs) {
        lbxCatalogsKeyUp(static_cast<QKeyEvent *>(event)->modifiers());
        if (m_catalogSelectionDirty)
            lbxCatalogsClick();
        return false;
    }
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseMove || type == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QPoint pos = mouse->position().toPoint();
        if (watched == drgUserName || watched == drgPassword || watched == edtUsername || watched == edtPassword) {
            if (type == QEvent::MouseButtonPress) {
                drgMouseDown(pos);
            } else if (type == QEvent::MouseMove) {
                auto *control = static_cast<QWidget *>(watched);
                if (watched == drgUserName || watched == edtUsername)
                    drgUserNameMouseMove(control, pos, mouse->buttons(), mouse->modifiers());
                else
                    drgPasswordMouseMove(control, pos, mouse->buttons(), mouse->modifiers());
            }
            return false;
        }
        if (watched == lbxCatalogs->viewport()) {
            if (type == QEvent::MouseMove)
                lbxCatalogsMouseMove(mouse->modifiers());
            else if (type == QEvent::MouseButtonRelease)
                // Every click applies the selection, once the list has
                // handled the click itself.
                QMetaObject::invokeMethod(this, [this] { lbxCatalogsClick(); }, Qt::QueuedConnection);
            return false;
        }
        if (watched == pnlKeywords || watched == gradKeywords) {
            const QPoint panelPos =
                watched == pnlKeywords ? pos : gradKeywords->mapTo(pnlKeywords, pos);
            if (type == QEvent::MouseButtonPress)
                pnlKeywordsMouseDown(panelPos);
            else if (type == QEvent::MouseMove)
                pnlKeywordsMouseMove(panelPos);
            else
                pnlKeywordsMouseUp();
            return false;
        }
    }
    if (type == QEvent::FocusOut && watched == lbxCatalogs) {
        pnlComboExit();
        return false;
    }
    if (type == QEvent::Resize && watched == pnlCombo) {
        AlignCatalogList();
        return false;
    }
    if (type == QEvent::Resize && watched == pnlKeywords) {
        ArrangeKeywordPanel();
        return false;
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Start-up and shutdown

void CreateMainForm()
{
    if (!frmMainNew)
        frmMainNew = new TfrmMainNew();
}

void DestroyMainForm()
{
    delete frmMainNew;
    frmMainNew = nullptr;
}

void ApplySettings()
{
    if (frmMainNew)
        ApplySettingsTo(*frmMainNew);
}
