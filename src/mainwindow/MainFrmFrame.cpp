// The main window's frame: layout on resize (the toolbar in two or three
// rows, the details row, the floating keyword panel), the appearance
// settings applied at paint time, the tray icon with its menu, and dragging
// the keyword panel's left and bottom edges.
#include "MainFrm.h"
#include "MainFrmFrame.h"

#include "Catalog.h"
#include "app/GradientPanel.h"
#include "app/Preferences.h"
#include "app/WindowHelpers.h"

#include <QAbstractItemDelegate>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <cmath>

namespace {

// Width of the keyword panel's sizing zones at its left and bottom edges.
constexpr int kEdgeZone = 6;
// The panel is never dragged narrower than 101 or lower than 151 pixels.
constexpr int kMinPanelWidth = 100;
constexpr int kMinPanelHeight = 150;
// Rows of the keyword list end this far above the panel's bottom edge.
constexpr int kKeywordListGap = 92;

// The design's end colour of the buttons' hover gradient (0x00BBGGRR).
constexpr int32_t kHoverGradientEnd = 0x00F0C8A0;

std::optional<QStringList> &ArgumentsOverride()
{
    static std::optional<QStringList> arguments;
    return arguments;
}

std::optional<bool> &TrayOverride()
{
    static std::optional<bool> available;
    return available;
}

int RoundHalfEven(double value)
{
    const double whole = std::floor(value);
    const double rest = value - whole;
    if (rest > 0.5)
        return int(whole) + 1;
    if (rest < 0.5)
        return int(whole);
    return std::fmod(whole, 2.0) == 0.0 ? int(whole) : int(whole) + 1;
}

// Hands everything to the view's own delegate and only fixes the row
// height, so that a delegate the window installed keeps painting and editing.
class TRowHeightDelegate : public QAbstractItemDelegate
{
public:
    TRowHeightDelegate(QAbstractItemDelegate *inner, QObject *parent) : QAbstractItemDelegate(parent), Inner(inner)
    {
        connect(inner, &QAbstractItemDelegate::commitData, this, &QAbstractItemDelegate::commitData);
        connect(inner, &QAbstractItemDelegate::closeEditor, this, &QAbstractItemDelegate::closeEditor);
        connect(inner, &QAbstractItemDelegate::sizeHintChanged, this, &QAbstractItemDelegate::sizeHintChanged);
    }

    int RowHeight = 0;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (Inner)
            Inner->paint(painter, option, index);
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = Inner ? Inner->sizeHint(option, index) : QSize();
        size.setHeight(RowHeight);
        return size;
    }
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        if (!Inner)
            return nullptr;
        return Inner->createEditor(parent, option, index);
    }
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override
    {
        if (Inner)
            Inner->destroyEditor(editor, index);
        else
            QAbstractItemDelegate::destroyEditor(editor, index);
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        if (Inner)
            Inner->setEditorData(editor, index);
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        if (Inner)
            Inner->setModelData(editor, model, index);
    }
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override
    {
        if (Inner)
            Inner->updateEditorGeometry(editor, option, index);
    }
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override
    {
        return Inner && Inner->editorEvent(event, model, option, index);
    }
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        return Inner && Inner->helpEvent(event, view, option, index);
    }
    QList<int> paintingRoles() const override { return Inner ? Inner->paintingRoles() : QList<int>(); }

protected:
    // The view filters its editor's events through this delegate, and takes
    // the filter off when the editor closes; the inner delegate commits and
    // closes on them. The inner one is never a filter of its own: it would
    // outlive the editor's closing and close it a second time.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        return Inner && static_cast<QObject *>(Inner.data())->eventFilter(watched, event);
    }

private:
    QPointer<QAbstractItemDelegate> Inner;
};

// Gives the view's font the point size of the setting (when it differs) and
// every row the default height that belongs to the font. Nothing changes
// when font and height are already right, so that it can run at every paint.
void ApplyListFont(QAbstractItemView *view, int32_t pointSize, double share, int minimum)
{
    auto *delegate = dynamic_cast<TRowHeightDelegate *>(view->itemDelegate());
    const bool sizeDiffers = pointSize > 0 && view->font().pointSize() != pointSize;
    if (!sizeDiffers && delegate)
        return;
    if (sizeDiffers) {
        QFont font = view->font();
        font.setPointSize(pointSize);
        view->setFont(font);
    }
    const QFont font = view->font();
    const int pixels = font.pixelSize() > 0 ? font.pixelSize() : FontPixelHeight(font.pointSize(), view->logicalDpiY());
    const int height = DefaultRowHeight(pixels, share, minimum);
    if (!delegate) {
        delegate = new TRowHeightDelegate(view->itemDelegate(), view);
        view->setItemDelegate(delegate);
    }
    if (delegate->RowHeight != height) {
        delegate->RowHeight = height;
        view->doItemsLayout();
    }
}

void ApplyGradient(TGradientPanel *panel)
{
    if (panel->isHidden() == Prefs.UseGradient || panel->StartColor() != ColorFromSetting(Prefs.GradStart) ||
        panel->EndColor() != ColorFromSetting(Prefs.GradStop))
        panel->ApplySettings();
}

void ApplyBackground(QWidget *view, int32_t colour)
{
    const QColor wanted = ColorFromSetting(colour);
    if (view->palette().color(QPalette::Base) == wanted)
        return;
    QPalette palette = view->palette();
    palette.setColor(QPalette::Base, wanted);
    view->setPalette(palette);
}

QString GradientStyle(const QColor &start, const QColor &end)
{
    return QStringLiteral("background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, stop:1 %2);")
        .arg(start.name(), end.name());
}

// The gradient of a button's normal style (and of its hover style), active
// exactly while UseGradient is on.
void ApplyButtonGradient(QAbstractButton *button, bool hover)
{
    QString sheet;
    if (Prefs.UseGradient) {
        const QColor start = ColorFromSetting(Prefs.GradStart);
        const QColor stop = ColorFromSetting(Prefs.GradStop);
        sheet = QStringLiteral("QAbstractButton { %1 border: none; }").arg(GradientStyle(start, stop));
        if (hover) {
            const QColor hoverEnd = ColorFromSetting(kHoverGradientEnd);
            sheet += QStringLiteral(" QAbstractButton:hover { %1 } QAbstractButton:pressed { %2 }")
                         .arg(GradientStyle(start, hoverEnd), GradientStyle(hoverEnd, start));
        }
    }
    // Flat toolbar buttons get no focus mark from the style (nor from the
    // gradient, which has no border): one reached with Tab shows a dotted
    // frame.
    if (hover)
        sheet += QStringLiteral(" QAbstractButton:focus { border: 1px dotted palette(window-text); }");
    if (button->styleSheet() != sheet)
        button->setStyleSheet(sheet);
}

// The properties dialog, looked up by its class so that the frame does not
// depend on the dialogs; hidden or closed when it is showing.
void PutAwayPropertiesDialog(bool close)
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->inherits("TfrmProperties") || !window->isVisible())
            continue;
        if (close)
            window->close();
        else
            window->hide();
    }
}

} // namespace

int FontPixelHeight(int pointSize, int dpi)
{
    const long long product = static_cast<long long>(pointSize) * dpi;
    const long long rounded = product >= 0 ? (product + 36) / 72 : -((-product + 36) / 72);
    return static_cast<int>(rounded);
}

int DefaultRowHeight(int pixelHeight, double share, int minimum)
{
    const int height = pixelHeight + RoundHalfEven(pixelHeight * share) + 2;
    return height < minimum ? minimum : height;
}

QStringList StartupArguments()
{
    return ArgumentsOverride() ? *ArgumentsOverride() : QCoreApplication::arguments();
}

void SetStartupArguments(const std::optional<QStringList> &arguments)
{
    ArgumentsOverride() = arguments;
}

bool TrayAvailable()
{
    return TrayOverride() ? *TrayOverride() : QSystemTrayIcon::isSystemTrayAvailable();
}

void SetTrayAvailable(const std::optional<bool> &available)
{
    TrayOverride() = available;
}

// ---------------------------------------------------------------------------
// Layout

void TfrmMainNew::FormResize()
{
    // Keep the window on the screen horizontally. Positions are the client
    // area's, as they are stored: the frame is the window manager's.
    QRect placed = geometry();
    if (placed.x() < 10)
        placed.moveLeft(10);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const int screenWidth = screen->geometry().width();
        if (screenWidth < placed.x() + placed.width())
            placed.moveLeft(screenWidth - placed.width());
    }
    if (placed.topLeft() != geometry().topLeft())
        setGeometry(placed);

    // The window has no menu, tool or status bar: its client area is the
    // central widget.
    const int clientWidth = width();
    pnlDetailsCaption->resize(clientWidth, pnlDetailsCaption->height());
    btnDetails->resize(pnlDetailsCaption->width(), btnDetails->height());

    LayoutToolbar();

    // Place the toolbar, the tree and the details panel now rather than at
    // the next turn of the event loop, so that pnlInfo sits at the bottom
    // while the rest of the layout reads its geometry.
    if (QWidget *central = centralWidget()) {
        central->setGeometry(rect());
        if (QLayout *layout = central->layout())
            layout->setGeometry(central->rect());
    }
    PlaceKeywordPanel();

    // The details row: user name and password keep to the right edge.
    const int margin = edtRemarks->x();
    const int userLeft = clientWidth - edtUsername->width() - margin;
    for (QWidget *control : {static_cast<QWidget *>(edtUsername), static_cast<QWidget *>(edtPassword),
                             static_cast<QWidget *>(lblUserName), static_cast<QWidget *>(lblPassword)})
        control->move(userLeft, control->y());
    edtKeywords->resize(clientWidth - edtKeywords->x() - margin - btnSave->width() - lblKeywords->x() / 2,
                        edtKeywords->height());
    btnSave->move(clientWidth - btnSave->width() - lblKeywords->x(), btnSave->y());
    drgUserName->move(edtUsername->x() + edtUsername->width() - drgUserName->width(), drgUserName->y());
    drgPassword->move(drgUserName->x(), drgPassword->y());

    ShowUserPasswordRow(ShowUserPassword);
}

void TfrmMainNew::LayoutToolbar()
{
    const int h = edtCatalog->height() + 4;
    const QFontMetrics metrics(font());
    const auto textWidth = [&metrics](const QAbstractButton *button) {
        return metrics.horizontalAdvance(button->text());
    };
    const int clientWidth = width();

    // First row: the catalog chooser, New Catalog and Help.
    const int newCatalogWidth = textWidth(btnNewCatalog) + 35;
    const int helpWidth = textWidth(btnHelp) + 25;
    const int pseudoWidth = clientWidth - newCatalogWidth - helpWidth;
    btnPseudo->setGeometry(0, 0, pseudoWidth, h);
    btnNewCatalog->setGeometry(pseudoWidth, 0, newCatalogWidth, h);
    btnHelp->setGeometry(pseudoWidth + newCatalogWidth, 0, helpWidth, h);

    // Second row: four small buttons and "Keyword Filter", which moves to a
    // third row of its own when the four leave it too little room.
    const int minSmall = textWidth(btnBookmarkPage) + 25;
    const int minKeywords = textWidth(btnKeywords) + 35;
    int widths[4];
    int toolbarHeight = 0;
    if (clientWidth - 4 * minSmall < minKeywords) {
        toolbarHeight = 2 * (h - 2) + h;
        btnKeywords->setGeometry(0, 2 * h - 2, clientWidth, h - 2);
        const int each = clientWidth / 4;
        widths[0] = widths[1] = widths[2] = each;
        widths[3] = clientWidth - 3 * each;
    } else {
        toolbarHeight = 2 * h - 2;
        const int each = (clientWidth - 4 * minSmall - minKeywords) / 5 + minSmall;
        widths[0] = widths[1] = widths[2] = widths[3] = each;
        btnKeywords->setGeometry(4 * each, h, clientWidth - 4 * each, h - 2);
    }
    pnlButtons->setFixedHeight(toolbarHeight);
    int left = 0;
    QToolButton *const small[] = {btnNewFolder, btnBookmarkPage, btnPreferences, btnSearch};
    for (int i = 0; i < 4; ++i) {
        small[i]->setGeometry(left, h, widths[i], h - 2);
        left += widths[i];
    }

    // The catalog edit fills the first row after its label; the drop-down
    // hangs below it and its button sits inside the edit's right end.
    const int editLeft = lblCatalog->width() + 2 * lblCatalog->x();
    const int editWidth = pseudoWidth - editLeft - 4;
    edtCatalog->setGeometry(editLeft, edtCatalog->y(), editWidth, edtCatalog->height());
    const QPoint editBottomLeft = pnlButtons->pos() + QPoint(editLeft, edtCatalog->y() + edtCatalog->height());
    pnlCombo->setGeometry(editBottomLeft.x(), editBottomLeft.y(), editWidth, pnlCombo->height());
    btnCombo->move(editLeft + editWidth - btnCombo->width() - 2, btnCombo->y());
}

void TfrmMainNew::PlaceKeywordPanel()
{
    // The compact bar is a row of the window's layout.
    if (KeywordPanelMode == 2)
        return;
    const int clientWidth = width();
    int panelWidth = std::max(int(std::lround(KeywordPanelShare * clientWidth)), int(KeywordPanelFit));
    panelWidth = std::min(std::max(panelWidth, kMinPanelWidth + 1), clientWidth);
    pnlKeywords->setGeometry(clientWidth - panelWidth, pnlButtons->y() + pnlButtons->height(), panelWidth,
                             pnlKeywords->height());
    ArrangeKeywordPanel();
    if (KeywordPanelMode == 1)
        FitKeywordPanelHeight();
}

void TfrmMainNew::ArrangeKeywordPanel()
{
    // The list and the match count span the panel; the close button keeps
    // to its right edge. In the compact bar the count shares the top row
    // with the close button and ends before it.
    const int panelWidth = pnlKeywords->width();
    const int margin = vtKeywords->x();
    btnPnlKeywordsClose->move(panelWidth - btnPnlKeywordsClose->width() - 4, btnPnlKeywordsClose->y());
    vtKeywords->resize(std::max(panelWidth - 2 * margin, 0), vtKeywords->height());
    const int labelRight = KeywordPanelMode == 2 ? btnPnlKeywordsClose->x() - 4 : panelWidth - margin;
    lblFound->resize(std::max(labelRight - lblFound->x(), 0), lblFound->height());
    PlaceKeywordPanelHeading();
}

int TfrmMainNew::StoredKeywordPanelWidth() const
{
    return std::max(int(std::lround(KeywordPanelShare * width())), kMinPanelWidth + 1);
}

int TfrmMainNew::MinimumClientWidth() const
{
    const QFontMetrics metrics(font());
    const auto textWidth = [&metrics](const QAbstractButton *button) {
        return metrics.horizontalAdvance(button->text());
    };
    // The first toolbar row as LayoutToolbar lays it out, the catalog
    // chooser at its narrowest.
    const int chooser = std::max(edtCatalog->minimumWidth(), edtCatalog->minimumSizeHint().width());
    const int toolbar = lblCatalog->width() + 2 * lblCatalog->x() + chooser + 4 + textWidth(btnNewCatalog) + 35 +
                        textWidth(btnHelp) + 25;
    // The details panel with the user column: the rating box at its
    // narrowest beside it.
    const int margin = edtRemarks->x();
    const int details = (cbRating->x() - margin) + cbRating->minimumSizeHint().width() + edtUsername->width() +
                        3 * margin;
    // The compact filter bar: a large match count beside the close button.
    const int bar = lblFound->x() + lblFound->fontMetrics().horizontalAdvance(QStringLiteral("1000000 matches found.")) +
                    4 + btnPnlKeywordsClose->width() + 4;
    return std::max({toolbar, details, bar, kMinPanelWidth + 1});
}

// ---------------------------------------------------------------------------
// Appearance

void TfrmMainNew::FormPaint()
{
    ApplyGradient(gradKeywords);
    ApplyGradient(gradPanelMore);

    ApplyBackground(Tree1, Prefs.TreeBack);
    ApplyBackground(vtKeywords, Prefs.KeywordsBack);

    ApplyButtonGradient(btnPseudo, false);
    for (QAbstractButton *button : {static_cast<QAbstractButton *>(btnNewCatalog), static_cast<QAbstractButton *>(btnHelp),
                                    static_cast<QAbstractButton *>(btnBookmarkPage),
                                    static_cast<QAbstractButton *>(btnNewFolder), static_cast<QAbstractButton *>(btnSearch),
                                    static_cast<QAbstractButton *>(btnPreferences),
                                    static_cast<QAbstractButton *>(btnKeywords), static_cast<QAbstractButton *>(btnDetails)})
        ApplyButtonGradient(button, true);

    ApplyListFont(Tree1, Prefs.TreeFontSize, 0.4, 17);
    ApplyListFont(vtKeywords, Prefs.KeywordFontSize, 0.2, 0);
}

// ---------------------------------------------------------------------------
// Title

void TfrmMainNew::UpdateWindowTitle()
{
    QStringList readOnly;
    for (const auto &desc : OpenCatalogs)
        if (desc->Catalog && desc->Catalog->IsReadOnly())
            readOnly << desc->Name + ReadOnlyMark();
    const QString title = readOnly.isEmpty()
                              ? QStringLiteral("Velmora")
                              : QStringLiteral("Velmora - ") + readOnly.join(QStringLiteral(", "));
    if (windowTitle() != title)
        setWindowTitle(title);
}

// ---------------------------------------------------------------------------
// Tray

void TfrmMainNew::SetTrayState(bool shown)
{
    CoolTrayIcon1->setToolTip(shown ? QStringLiteral("Velmora - Click to Send to Tray")
                                    : QStringLiteral("Velmora - Click to Restore"));
    mnuRestore->setText(shown ? QStringLiteral("To Tray") : QStringLiteral("Restore"));
}

void TfrmMainNew::ShowMainForm()
{
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TfrmMainNew::HideMainForm()
{
    // Without a notification area a hidden window could only come back by a
    // hotkey or a second start: it goes to the taskbar minimised instead.
    if (TrayAvailable())
        hide();
    else
        showMinimized();
}

void TfrmMainNew::CoolTrayIcon1Click()
{
    mnuRestoreClick();
}

void TfrmMainNew::mnuRestoreClick()
{
    // The window counts as in front when it is the active window and not
    // minimised; the window system offers no z-order to walk.
    if (isVisible() && !isMinimized() && isActiveWindow()) {
        SetTrayState(false);
        HideMainForm();
    } else {
        SetTrayState(true);
        ShowMainForm();
    }
}

void TfrmMainNew::mnuExitClick()
{
    Exiting = true;
    close();
}

void TfrmMainNew::CoolTrayIcon1MinimizeToTray()
{
    PutAwayPropertiesDialog(true);
    SetTrayState(false);
    HideMainForm();
}

bool TfrmMainNew::CoolTrayIcon1Startup()
{
    const QStringList arguments = StartupArguments();
    const bool shown = !(arguments.size() > 1 && arguments.at(1) == QLatin1String("-m"));
    SetTrayState(shown);
    return shown;
}

void TfrmMainNew::pmnTrayPopup()
{
    mnuStayOnTop->setChecked(Prefs.StayOnTop);
}

void TfrmMainNew::mnuStayOnTopClick()
{
    Prefs.StayOnTop = !Prefs.StayOnTop;
    mnuStayOnTop->setChecked(Prefs.StayOnTop);
    SetStayOnTop(this, Prefs.StayOnTop);
}

void TfrmMainNew::Tree1Collapsing(TBookmarkNode *)
{
    PutAwayPropertiesDialog(false);
}

// ---------------------------------------------------------------------------
// Dragging the keyword panel's edges

void TfrmMainNew::pnlKeywordsMouseDown(const QPoint &pos)
{
    // The compact bar is a row of the window: its edges do not move.
    if (KeywordPanelMode == 2)
        return;
    if (!SizingCorner && !SizingLeft && !SizingBottom)
        PanelDrag = {pos.x(), pos.y(), pnlKeywords->width(), pnlKeywords->height()};
    const bool leftZone = pos.x() < kEdgeZone;
    const bool bottomZone = pos.y() > pnlKeywords->height() - kEdgeZone;
    if (leftZone && bottomZone)
        SizingCorner = true;
    else if (leftZone)
        SizingLeft = true;
    else if (bottomZone)
        SizingBottom = true;
}

void TfrmMainNew::pnlKeywordsMouseMove(const QPoint &pos)
{
    if (KeywordPanelMode == 2) {
        pnlKeywords->setCursor(Qt::ArrowCursor);
        return;
    }
    const bool leftZone = pos.x() < kEdgeZone;
    const bool bottomZone = pos.y() > pnlKeywords->height() - kEdgeZone;
    if (leftZone && bottomZone)
        pnlKeywords->setCursor(Qt::SizeBDiagCursor);
    else if (leftZone)
        pnlKeywords->setCursor(Qt::SizeHorCursor);
    else if (bottomZone)
        pnlKeywords->setCursor(Qt::SizeVerCursor);
    else
        pnlKeywords->setCursor(Qt::ArrowCursor);

    if (SizingCorner || SizingLeft) {
        // The panel follows the mouse, so the offset from the start of the
        // drag is the step since the last move.
        const int step = PanelDrag.X - pos.x();
        const int clientWidth = width();
        const int left = pnlKeywords->x() - step;
        if (clientWidth - left > kMinPanelWidth && left >= 0) {
            gradKeywords->setUpdatesEnabled(false);
            pnlKeywords->setGeometry(left, pnlKeywords->y(), clientWidth - left, pnlKeywords->height());
            ArrangeKeywordPanel();
            gradKeywords->setUpdatesEnabled(true);
            // The user's width is the panel's share of the window from now
            // on, narrower than its columns need if the user wants it so.
            KeywordPanelShare = double(pnlKeywords->width()) / clientWidth;
            KeywordPanelFit = 0;
        }
    }
    if (SizingCorner || SizingBottom) {
        const int height = PanelDrag.Height + pos.y() - PanelDrag.Y;
        if (height > kMinPanelHeight) {
            pnlKeywords->resize(pnlKeywords->width(), height);
            vtKeywords->resize(vtKeywords->width(), height - kKeywordListGap);
            lblFound->move(lblFound->x(), vtKeywords->y() + vtKeywords->height() + lblFound->height() / 2);
            cbFilter->move(cbFilter->x(), lblFound->y() + (3 * lblFound->height()) / 2);
            KeywordPanelHeight = height;
        }
    }
}

void TfrmMainNew::pnlKeywordsMouseUp()
{
    SizingCorner = false;
    SizingLeft = false;
    SizingBottom = false;
}
