/*
 * Implements the preferences dialog: a category list on the left drives a QStackedWidget of eleven
 * pages, each inside a QScrollArea. A show by the program fills the pages from Prefs and the
 * browser list, clears Modified and labels the main button Done; any page's Dirty signal marks the
 * dialog modified and relabels it Save. Done accepts only when btnApplyClick succeeds, and Cancel
 * rejects and reloads the browser list from its file. An eyedropper mode grabs the mouse and
 * copies the screen pixel under the pointer into a colour sample every 10 ms until a click, Escape
 * or hiding ends it.
 */
#include "PreferencesFrm.h"

#include "Browsers.h"
#include "FolderSelectFrm.h"
#include "GradientPanel.h"
#include "Help.h"
#include "PassFrm.h"
#include "PreferencesFrmBrowsers.h"
#include "PreferencesFrmPages.h"
#include "PreferencesFrmPickers.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

TfrmPreferences *frmPreferences = nullptr;
// Empty by default; when assigned, ShellOpen hands it the target instead of starting xdg-open.
std::function<void(const QString &)> TfrmPreferences::ShellOpenHook;

namespace {

// Opens a document or web address with the desktop's program for it.
void ShellOpen(const QString &target)
{
    if (TfrmPreferences::ShellOpenHook) {
        TfrmPreferences::ShellOpenHook(target);
        return;
    }
    // A failure (no program for it, a missing file) is not reported.
    QProcess::startDetached(QStringLiteral("xdg-open"), {target});
}

// Each page has its own place in the help; the contexts follow the page order.
THelpContext PageHelpContext(int page)
{
    // Pages out of range fall back to the General help.
    if (page < 0 || page >= TfrmPreferences::PageCount)
        return THelpContext::PrefsGeneral;
    // Page 7 (Browsers) maps to the context seven places after PrefsGeneral.
    return static_cast<THelpContext>(static_cast<int>(THelpContext::PrefsGeneral) + page);
}

QIcon CategoryIcon(int index, const QStyle *style)
{
    // One entry per page in Categories order: a desktop theme icon name, and a style icon used
    // when the theme has none.
    static const struct {
        const char *theme;
        QStyle::StandardPixmap fallback;
    } icons[TfrmPreferences::PageCount] = {
        {"preferences-system", QStyle::SP_ComputerIcon},
        {"system-run", QStyle::SP_MediaPlay},
        {"preferences-desktop-keyboard", QStyle::SP_DialogYesButton},
        {"bookmark-new", QStyle::SP_FileDialogNewFolder},
        {"preferences-desktop-color", QStyle::SP_DesktopIcon},
        {"starred", QStyle::SP_DialogApplyButton},
        {"security-high", QStyle::SP_MessageBoxWarning},
        {"web-browser", QStyle::SP_DriveNetIcon},
        {"folder-remote", QStyle::SP_DirHomeIcon},
        {"applications-utilities", QStyle::SP_FileDialogDetailedView},
        {"help-about", QStyle::SP_MessageBoxInformation},
    };
    // Expects an index from 0 to PageCount - 1, as the constructor's loop passes.
    return QIcon::fromTheme(QLatin1String(icons[index].theme), style->standardIcon(icons[index].fallback));
}

} // namespace

const QStringList &TfrmPreferences::Categories()
{
    // Built on the first call; this order is the page order shared by CreatePages, the icon table
    // and the help contexts.
    static const QStringList categories = {
        QStringLiteral("General"),   QStringLiteral("Startup"),    QStringLiteral("Hot Keys"),
        QStringLiteral("Bookmarks"), QStringLiteral("Colors"),     QStringLiteral("Ratings"),
        QStringLiteral("Protection"), QStringLiteral("Browsers"),  QStringLiteral("Sharing"),
        QStringLiteral("Tools"),     QStringLiteral("About"),
    };
    return categories;
}

// Puts the dialog's left edge at the owner's horizontal middle and its top 100 pixels below the
// owner's top, neither less than 20, then pulls it back to end 20 pixels inside the screen's right
// edge and 50 above its bottom.
void PlaceBeside(QWidget *dialog, const QWidget *owner)
{
    const QRect frame = owner->frameGeometry();
    int left = std::max(frame.left() + frame.width() / 2, 20);
    int top = std::max(frame.top() + 100, 20);
    // The primary screen stands in when the owner has none; with no screen at all the first
    // position is used as it is.
    const QScreen *screen = owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        const QSize size = dialog->frameGeometry().size();
        // Example: an owner at x 1000 and 800 wide gives left 1400; a 600-wide dialog on an area
        // whose right is 1919 would reach 2000, past 1899, so left becomes 1919 - 20 - 600 = 1299.
        if (left + size.width() > area.right() - 20)
            left = std::max(area.right() - 20 - size.width(), 20);
        if (top + size.height() > area.bottom() - 50)
            top = std::max(area.bottom() - 50 - size.height(), 20);
    }
    dialog->move(left, top);
}

// The flags ask for a title bar, system menu and close box, and keep the dialog above other
// windows.
TfrmPreferences::TfrmPreferences(TPreferencesHost *host, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint),
      m_host(host)
{
    setWindowTitle(QStringLiteral("Velmora - Preferences"));
    gradMain = new TGradientPanel(this);

    vstCategories = new QTreeWidget(this);
    vstCategories->setColumnCount(1);
    vstCategories->setHeaderLabels({QStringLiteral("Category")});
    vstCategories->setRootIsDecorated(false);
    vstCategories->setSelectionMode(QAbstractItemView::SingleSelection);
    vstCategories->setSelectionBehavior(QAbstractItemView::SelectRows);
    vstCategories->setMouseTracking(true); // hot tracking
    vstCategories->setFixedWidth(140);
    for (int i = 0; i < PageCount; ++i) {
        // One row per page, in stack order, so a row index is a page index.
        auto *item = new QTreeWidgetItem(vstCategories, {Categories().at(i)});
        item->setIcon(0, CategoryIcon(i, style()));
    }

    Pages = new QStackedWidget(this);
    // The pages must exist before the size calculation and ConnectHandlers below.
    CreatePages();

    btnApply = new QPushButton(QStringLiteral("Apply"), this);
    btnSave = new QPushButton(QStringLiteral("Done"), this);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnSave->setDefault(true);
    btnApply->setAutoDefault(false);
    btnCancel->setAutoDefault(false);

    auto *top = new QHBoxLayout;
    top->addWidget(vstCategories);
    top->addWidget(Pages, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnApply);
    buttons->addWidget(btnSave);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);
    // Fixed in size, at least as large as the widest page needs.
    const QSize least = minimumSizeHint();
    setFixedSize(qMax(640, least.width()), qMax(580, least.height()));

    Timer1 = new QTimer(this);
    // 10 ms between eyedropper samples; the timer runs only while a pick is active.
    Timer1->setInterval(10);

    ConnectHandlers();
    // The context is asked for when the key is pressed, so the help follows whichever page is
    // showing then.
    InstallHelpKey(this, [this] { return PageHelpContext(CurrentPage()); });

    // FormCreate: the catalogs the main window lists now; the first category.
    if (m_host)
        Startup->SetCatalogs(m_host->CatalogListNames());
    ShowPage(0);
}

TfrmPreferences::~TfrmPreferences()
{
    // A dialog destroyed in the middle of a pick restores the sample's old colour and releases the
    // mouse first.
    if (PickActive)
        EndPick(false);
    // Cleared only when it points here, so another instance stays registered.
    if (frmPreferences == this)
        frmPreferences = nullptr;
}

void TfrmPreferences::CreatePages()
{
    General = new TPrefsGeneralPage;
    Startup = new TPrefsStartupPage;
    HotKeys = new TPrefsHotKeysPage;
    Bookmarks = new TPrefsBookmarksPage;
    Colors = new TPrefsColorsPage;
    RatingsPage = new TPrefsRatingsPage;
    Protection = new TPrefsProtectionPage;
    Browsers = new TPrefsBrowsersPage;
    Sharing = new TPrefsSharingPage;
    Tools = new TPrefsToolsPage;
    About = new TPrefsAboutPage;
    // Same order as Categories(), so stack index, row index and help context agree.
    const QList<QWidget *> pages = {General, Startup, HotKeys, Bookmarks, Colors, RatingsPage,
                                    Protection, Browsers, Sharing, Tools, About};
    for (QWidget *page : pages) {
        // A tall page scrolls instead of growing the window; a wide one
        // widens the window, so that no line of it is cut at the side.
        auto *area = new QScrollArea(Pages);
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        // With horizontal scrolling off, the minimum width set below keeps a wide page whole: its
        // own minimum width plus room for a vertical scroll bar.
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setWidget(page);
        area->setMinimumWidth(page->minimumSizeHint().width() +
                              area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area));
        Pages->addWidget(area);
        m_scrollAreas.append(area);
    }
}

QWidget *TfrmPreferences::Page(int index) const
{
    // Returns the page inside the scroll area, not the area; nullptr for an index out of range.
    return index >= 0 && index < m_scrollAreas.size() ? m_scrollAreas.at(index)->widget() : nullptr;
}

int TfrmPreferences::CurrentPage() const
{
    return Pages->currentIndex();
}

void TfrmPreferences::ConnectHandlers()
{
    connect(vstCategories, &QTreeWidget::itemSelectionChanged, this, [this] {
        // A change to no selection leaves the current page as it is.
        const QList<QTreeWidgetItem *> selected = vstCategories->selectedItems();
        if (!selected.isEmpty())
            ShowPage(vstCategories->indexOfTopLevelItem(selected.front()));
    });
    connect(btnApply, &QPushButton::clicked, this, [this] { btnApplyClick(); });
    connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    // Each page's Dirty signal goes to SetDirty, so any edit turns Done into Save.
    for (TPreferencesPage *page : std::initializer_list<TPreferencesPage *>{
             General, Startup, HotKeys, Bookmarks, Colors, RatingsPage, Protection, Browsers, Sharing, Tools, About})
        connect(page, &TPreferencesPage::Dirty, this, [this] { SetDirty(); });
    connect(Startup->btnPrivateFolder, &QToolButton::clicked, this, [this] { btnPrivateFolderClick(); });
    connect(Sharing->btnSharedFolder, &QToolButton::clicked, this, [this] { btnSharedFolderClick(); });
    connect(Protection->Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(About, &TPrefsAboutPage::LinkClicked, this, [this] { Label21Click(); });
    // A colour is chosen either by the button or by pressing the sample itself; target is copied
    // into each lambda so the connection keeps its own sample.
    for (const auto &[sample, button] : Colors->ColorButtons()) {
        TColorSample *target = sample;
        connect(button, &QToolButton::clicked, this, [this, target] { ChooseSampleColor(target); });
        connect(target, &TColorSample::Pressed, this, [this, target] { ChooseSampleColor(target); });
    }
    for (const auto &[sample, button] : Colors->PickButtons()) {
        TColorSample *target = sample;
        connect(button, &QToolButton::clicked, this, [this, target] { StartPick(target); });
    }
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    ConnectToolHandlers();
    // The pick keeps the mouse when another program takes the focus.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (PickActive && state != Qt::ApplicationActive)
            grabMouse(Qt::CrossCursor);
    });
}

void TfrmPreferences::ShowPage(int index)
{
    // Out-of-range indexes are ignored, so a -1 from indexOfTopLevelItem changes nothing.
    if (index < 0 || index >= PageCount)
        return;
    Pages->setCurrentIndex(index);
    // The selected category is drawn bold.
    for (int i = 0; i < PageCount; ++i) {
        QTreeWidgetItem *item = vstCategories->topLevelItem(i);
        QFont font = item->font(0);
        font.setBold(i == index);
        item->setFont(0, font);
    }
    QTreeWidgetItem *item = vstCategories->topLevelItem(index);
    // The check ends the recursion: setCurrentItem fires itemSelectionChanged, which calls
    // ShowPage again, and that inner call finds the item already selected.
    if (!item->isSelected()) {
        vstCategories->setCurrentItem(item);
        item->setSelected(true);
    }
}

void TfrmPreferences::FormShow()
{
    // Each show by the program starts on the first category.
    ShowPage(0);
    vstCategories->setFocus();
}

void TfrmPreferences::FormActivate()
{
    // Reloads the pages from the stored settings, so edits not applied during an earlier opening
    // are dropped.
    General->Fill(Prefs);
    Startup->Fill(Prefs);
    Colors->Fill(Prefs);
    HotKeys->Fill(Prefs);
    RatingsPage->Fill(Prefs);
    Protection->Fill(Prefs);
    Bookmarks->Fill(Prefs);
    Browsers->Fill(BrowserList());
    Sharing->Fill(Prefs);
    RefreshLook();
    // The import counter and Modified restart with each opening; the main button reads Done until
    // something changes.
    ImportCount = 0;
    Modified = false;
    btnSave->setText(QStringLiteral("Done"));
}

void TfrmPreferences::SetDirty()
{
    Modified = true;
    btnSave->setText(QStringLiteral("Save"));
}

void TfrmPreferences::RefreshLook()
{
    gradMain->setVisible(Prefs.UseGradient);
    // The gradient colours come from the Colors page samples, not from Prefs, so a colour being
    // chosen or picked shows at once.
    gradMain->SetColors(Colors->shGradientStart->Value(), Colors->shGradientStop->Value());
    // With the gradient on, the list and pages take the stored tree background colour; otherwise
    // the style's button colour.
    const QColor pageColor = Prefs.UseGradient ? ColorFromSetting(Prefs.TreeBack)
                                               : QApplication::palette().color(QPalette::Button);
    // Both layers are painted, the tree and its viewport, and each scroll area's viewport and
    // page, since either would otherwise show its own background.
    QList<QWidget *> panels = {vstCategories, vstCategories->viewport()};
    for (QScrollArea *area : std::as_const(m_scrollAreas))
        panels << area->viewport() << area->widget();
    for (QWidget *panel : std::as_const(panels)) {
        QPalette palette = panel->palette();
        palette.setColor(QPalette::Window, pageColor);
        palette.setColor(QPalette::Base, pageColor);
        panel->setPalette(palette);
        // Without autoFillBackground the panel does not paint its Window colour, and the new
        // palette would not show.
        panel->setAutoFillBackground(true);
    }
    update();
}

void TfrmPreferences::btnSaveClick()
{
    // btnApplyClick reports whether the settings were applied; on false the dialog stays open.
    if (btnApplyClick())
        accept();
}

void TfrmPreferences::btnCancelClick()
{
    reject();
    // The Browsers page edits the list in place; the file holds what counts.
    BrowserList().LoadFromIni();
}

void TfrmPreferences::ChooseFolder(QLineEdit *edit)
{
    // Made once, owned by this dialog, and reused for both folder fields.
    if (!frmFolderSelect)
        frmFolderSelect = new TfrmFolderSelect(this);
    // The field's text is the starting folder; only OK writes a path back, so Cancel leaves the
    // field unchanged.
    frmFolderSelect->FolderPath = edit->text();
    if (frmFolderSelect->exec() == QDialog::Accepted)
        edit->setText(frmFolderSelect->FolderPath);
}

void TfrmPreferences::btnPrivateFolderClick()
{
    ChooseFolder(Startup->edtPrivateFolder);
}

void TfrmPreferences::btnSharedFolderClick()
{
    ChooseFolder(Sharing->edtSharedFolder);
}

void TfrmPreferences::Button2Click()
{
    if (!frmPass)
        CreatePassForm();
    // Checked before the dialog opens, so the passphrase asked for from Protection becomes the
    // main one; adjustSize comes before PlaceBeside so the placement uses the dialog's real size.
    frmPass->cbSetAsMain->setChecked(true);
    frmPass->adjustSize();
    PlaceBeside(frmPass, this);
    frmPass->exec();
}

void TfrmPreferences::Label21Click()
{
    ShellOpen(kProductWebSite);
}

void TfrmPreferences::OpenHelp()
{
    ShowHelp(PageHelpContext(CurrentPage()));
}

void TfrmPreferences::ChooseSampleColor(TColorSample *sample)
{
    // No colour dialog while a pick holds the mouse.
    if (PickActive)
        return;
    const QColor chosen = ChooseColor(this, sample->Color());
    if (chosen.isValid()) {
        sample->SetColor(chosen);
        SetDirty();
    }
    RefreshLook();
}

// ---------------------------------------------------------------------------
// Eyedropper

QColor TfrmPreferences::ScreenPixel(const QPoint &globalPos)
{
    // Falls back to the primary screen when the point lies on none; an invalid colour, which
    // Timer1Timer skips, when there is no screen or the grab fails.
    QScreen *screen = QGuiApplication::screenAt(globalPos);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QColor();
    // The global point is made relative to its screen: a point at (2100, 300) on a screen starting
    // at (1920, 0) grabs the pixel at (180, 300).
    const QPoint local = globalPos - screen->geometry().topLeft();
    const QPixmap pixel = screen->grabWindow(0, local.x(), local.y(), 1, 1);
    if (pixel.isNull())
        return QColor();
    return pixel.toImage().pixelColor(0, 0);
}

void TfrmPreferences::StartPick(TColorSample *sample)
{
    if (PickActive)
        return;
    // The old value is kept so a right click, Escape or hiding can restore it.
    PickOldColor = sample->Value();
    PickShape = sample;
    PickActive = true;
    // From here Timer1Timer writes the pixel under the pointer into the sample every 10 ms, so the
    // sample previews the colour live.
    Timer1->start();
    // While picking every press goes to the dialog itself, and the pointer
    // shows the picker shape everywhere.
    grabMouse(Qt::CrossCursor);
}

void TfrmPreferences::Timer1Timer()
{
    if (!PickActive || !PickShape)
        return;
    const QColor color = ScreenPixel(QCursor::pos());
    if (color.isValid())
        PickShape->SetColor(color);
}

void TfrmPreferences::EndPick(bool keep)
{
    // Does nothing outside a pick, so the destructor, hideEvent and the key and mouse handlers may
    // all call it.
    if (!PickActive)
        return;
    Timer1->stop();
    releaseMouse();
    PickActive = false;
    // keep false restores the saved value; keep true leaves the last sampled colour in the sample.
    if (!keep && PickShape)
        PickShape->SetValue(PickOldColor);
    PickShape = nullptr;
    // Activated again, since the pointer may have been over another program's window during the
    // pick.
    activateWindow();
    RefreshLook();
}

void TfrmPreferences::mousePressEvent(QMouseEvent *event)
{
    QDialog::mousePressEvent(event);
    if (!PickActive)
        return;
    // The grab sends every press here during a pick: left keeps the colour, right restores it, and
    // other buttons leave the pick running.
    if (event->button() == Qt::LeftButton)
        EndPick(true);
    else if (event->button() == Qt::RightButton)
        EndPick(false);
}

void TfrmPreferences::keyPressEvent(QKeyEvent *event)
{
    // Only Escape without modifiers is handled here; every other key goes to QDialog.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // While picking, Escape ends the pick; otherwise it is Cancel.
        if (PickActive)
            EndPick(false);
        else
            btnCancelClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmPreferences::hideEvent(QHideEvent *event)
{
    // Closed while picking (the close box): the pointer is given back.
    if (PickActive)
        EndPick(false);
    QDialog::hideEvent(event);
}

void TfrmPreferences::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Shows sent by the window system, such as a restore, skip refilling, so edits in progress
    // survive; the program's show() starts afresh on the first page.
    if (event->spontaneous())
        return;
    FormShow();
    FormActivate();
}
