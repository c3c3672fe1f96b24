/*
 * Builds most pages of the preferences dialog, each derived from TPreferencesPage, which supplies
 * a bold heading and the Body layout every page fills. Each page's Fill copies a TPreferences into
 * its widgets and Apply copies the widgets back, so a caller runs Fill before showing the page and
 * Apply when the dialog is accepted. Widgets made by NewCheck, and most lists and buttons, emit
 * the base signal Dirty only on user actions, so filling a page never marks the dialog changed. A
 * few pages keep extra state between calls: Startup needs SetCatalogs before Fill to select a
 * catalog by name, and Ratings gets its entries from SetRatings rather than from Fill. Small
 * helpers in the anonymous namespaces build the repeated widgets and the rating dialog.
 */
#include "PreferencesFrmPages.h"

#include "PreferencesFrmPickers.h"
#include "RatingFrm.h"
#include "Ratings.h"
#include "platform/CatalogFolderCheck.h"
#include "platform/TextCodec.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

// Shown as the text of the About page's link label.
const QString kProductWebSite = QStringLiteral("https://velmora.example.org/");

namespace {

// Calls the action when the label is clicked with the left button.
class TLabelClick : public QObject
{
public:
    // Parenting to the label destroys the filter together with the label, so the caller can drop
    // the pointer it gets from new.
    TLabelClick(QLabel *label, std::function<void()> action) : QObject(label), m_action(std::move(action))
    {
        label->installEventFilter(this);
        label->setCursor(Qt::PointingHandCursor);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Only a left-button release counts, so a press that is dragged off and released elsewhere
        // still ends on the release event.
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            m_action();
            // Returning true consumes the release; every other event passes on to the label
            // unchanged.
            return true;
        }
        return false;
    }

private:
    std::function<void()> m_action;
};

// A plain "..." tool button, used for the folder browse buttons and for the color buttons.
QToolButton *EllipsisButton(QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(QStringLiteral("..."));
    return button;
}

QComboBox *DropDownList(const QStringList &items, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    // Not editable, so the current text is always one of the given items or empty when nothing is
    // selected.
    box->setEditable(false);
    box->addItems(items);
    return box;
}

// Encodes text into the byte form in which TPreferences keeps catalog names and rating entries;
// TextCodec::FromStored turns it back.
QByteArray Stored(const QString &text)
{
    return TextCodec::ToStored(text);
}

} // namespace

QString FolderForEdit(const QString &folder)
{
    // Drops one trailing slash unless the folder is only "/": "/data/cat/" becomes "/data/cat",
    // while "/" stays as it is.
    return folder.endsWith(QLatin1Char('/')) && folder.size() > 1 ? folder.chopped(1) : folder;
}

QString CustomFolderForEdit(bool custom, const QString &folder)
{
    // A custom folder is always shown; a non-custom one is shown only when
    // CatalogFolderCheck::Refusal yields no text for it, otherwise the edit box is left empty.
    return custom || CatalogFolderCheck::Refusal(folder).isEmpty() ? FolderForEdit(folder) : QString();
}

QString ShortenPath(const QLabel *label, const QString &path, int width)
{
    // Elides in the middle with the label's own font, so both ends of the path stay visible within
    // width pixels.
    return QFontMetrics(label->font()).elidedText(path, Qt::ElideMiddle, width);
}

// ---------------------------------------------------------------------------

TPreferencesPage::TPreferencesPage(const QString &heading, QWidget *parent) : QWidget(parent)
{
    // Body is owned by the page and is the layout every derived page appends to.
    Body = new QVBoxLayout(this);
    // An empty heading, as on the About page, creates no heading label, so lblHeading is then
    // never set here.
    if (!heading.isEmpty()) {
        lblHeading = new QLabel(heading, this);
        QFont bold = lblHeading->font();
        bold.setBold(true);
        // The heading is two points larger than the label's default font as well as bold.
        bold.setPointSize(bold.pointSize() + 2);
        lblHeading->setFont(bold);
        Body->addWidget(lblHeading);
    }
}

QCheckBox *TPreferencesPage::NewCheck(const QString &caption, QWidget *parent, bool dirties)
{
    auto *box = new QCheckBox(caption, parent);
    // QCheckBox::clicked fires only on user action, not on setChecked, so Fill can set boxes
    // without emitting Dirty.
    if (dirties)
        connect(box, &QCheckBox::clicked, this, &TPreferencesPage::Dirty);
    return box;
}

// ---------------------------------------------------------------------------

TPrefsGeneralPage::TPrefsGeneralPage(QWidget *parent) : TPreferencesPage(QStringLiteral("General"), parent)
{
    // Each of these boxes uses NewCheck's default for dirties, so each user click marks the dialog
    // changed.
    cbStayOnTop = NewCheck(QStringLiteral("Stay on top"), this);
    cbMultipleInstances = NewCheck(QStringLiteral("Allow multiple instances of Velmora"), this);
    cbMinimizeOnClose = NewCheck(QStringLiteral("Go to tray on close or minimize"), this);
    cbCloseKeywordPanelOnKeywordSelect = NewCheck(QStringLiteral("Reduce keyword panel after selecting a keyword"), this);
    cbMinimizeOnBrowserOpen = NewCheck(QStringLiteral("Minimize to tray when opening a bookmark or shortcut"), this);
    cbExpandOnDrop = NewCheck(QStringLiteral("Expand target folder on drop"), this);
    cbHideFileExt = NewCheck(QStringLiteral("Hide file extensions"), this);
    cbShowTip = NewCheck(QStringLiteral("Show Tip of the Day at startup"), this);
    // The hidden box is still filled and applied, so the stored MultipleInstance value passes
    // through unchanged.
    cbMultipleInstances->setVisible(false);
    // The order of this list is the order of the boxes on the page.
    for (QCheckBox *box : {cbStayOnTop, cbMultipleInstances, cbMinimizeOnClose, cbCloseKeywordPanelOnKeywordSelect,
                           cbMinimizeOnBrowserOpen, cbExpandOnDrop, cbHideFileExt, cbShowTip})
        Body->addWidget(box);
    // The stretch keeps the boxes packed at the top.
    Body->addStretch();
}

void TPrefsGeneralPage::Fill(const TPreferences &p)
{
    // Each box mirrors one TPreferences flag; Apply writes back exactly these eight fields.
    cbStayOnTop->setChecked(p.StayOnTop);
    cbMultipleInstances->setChecked(p.MultipleInstance);
    cbMinimizeOnClose->setChecked(p.MinimizeOnClose);
    cbCloseKeywordPanelOnKeywordSelect->setChecked(p.CloseOnSelect);
    cbMinimizeOnBrowserOpen->setChecked(p.MinimizeOnBrowser);
    cbExpandOnDrop->setChecked(p.ExpandOnDrop);
    cbHideFileExt->setChecked(p.HideFileExt);
    cbShowTip->setChecked(p.TipOfTheDay);
}

void TPrefsGeneralPage::Apply(TPreferences &p) const
{
    // Every field that Fill set is written back, so a Fill followed by Apply with no user change
    // leaves these flags as they were.
    p.StayOnTop = cbStayOnTop->isChecked();
    p.MultipleInstance = cbMultipleInstances->isChecked();
    p.CloseOnSelect = cbCloseKeywordPanelOnKeywordSelect->isChecked();
    p.MinimizeOnClose = cbMinimizeOnClose->isChecked();
    p.MinimizeOnBrowser = cbMinimizeOnBrowserOpen->isChecked();
    p.ExpandOnDrop = cbExpandOnDrop->isChecked();
    p.HideFileExt = cbHideFileExt->isChecked();
    p.TipOfTheDay = cbShowTip->isChecked();
}

// ---------------------------------------------------------------------------

TPrefsStartupPage::TPrefsStartupPage(QWidget *parent) : TPreferencesPage(QStringLiteral("Startup"), parent)
{
    // Running at login gates the start-minimized box through cbRunAtStartupChange.
    cbRunAtStartup = NewCheck(QStringLiteral("Run this program when you log in"), this);
    // The box has no caption; its caption is the separate label below, which forwards clicks so
    // they obey the box's enabled state.
    cbStartMinimized = new QCheckBox(this);
    cbStartMinimized->setTristate(true);
    lblStartMinimized = new QLabel(QStringLiteral("Start minimized"), this);
    // The click object is parented to the label, so the object created here needs no owner
    // variable.
    new TLabelClick(lblStartMinimized, [this] { lblStartMinimizedClick(); });
    auto *minimized = new QHBoxLayout;
    // The 20-pixel indent shows start-minimized as a sub-option of running at login.
    minimized->addSpacing(20);
    minimized->addWidget(cbStartMinimized);
    minimized->addWidget(lblStartMinimized, 1);
    Body->addWidget(cbRunAtStartup);
    Body->addLayout(minimized);

    grpStartCatalog = new QGroupBox(QStringLiteral("Catalog to open at startup"), this);
    cbStartCatalogNone = new QRadioButton(QStringLiteral("None"), grpStartCatalog);
    cbStartCatalogLastUsed = new QRadioButton(QStringLiteral("Last used"), grpStartCatalog);
    // The three radios correspond in order to StartCatalogId 0, 1 and 2.
    cbStartCatalogSpecific = new QRadioButton(QStringLiteral("Open:"), grpStartCatalog);
    cbxCatalogs = new QComboBox(grpStartCatalog);
    cbxCatalogs->setEditable(false);
    auto *start = new QGridLayout(grpStartCatalog);
    start->addWidget(cbStartCatalogNone, 0, 0);
    start->addWidget(cbStartCatalogLastUsed, 1, 0);
    start->addWidget(cbStartCatalogSpecific, 2, 0);
    // The catalog list sits beside "Open:" and is enabled only while that radio is chosen.
    start->addWidget(cbxCatalogs, 2, 1);
    start->setColumnStretch(1, 1);
    Body->addWidget(grpStartCatalog);
    const QRadioButton *radios[] = {cbStartCatalogNone, cbStartCatalogLastUsed, cbStartCatalogSpecific};
    // tag is the radio's position in radios and the StartCatalogId value it stands for.
    for (int tag = 0; tag < 3; ++tag) {
        connect(radios[tag], &QRadioButton::clicked, this, [this, tag] { cbStartCatalogClick(tag); });
        // A press on any of them marks the dialog changed.
        connect(radios[tag], &QRadioButton::pressed, this, &TPreferencesPage::Dirty);
    }

    grpPrivateFolder = new QGroupBox(QStringLiteral("Private catalog folder"), this);
    // The default radio has no text; the label beside it shows the default folder path.
    rbPrivateDefault = new QRadioButton(grpPrivateFolder);
    lblDefaultPrivatedFolder = new QLabel(grpPrivateFolder);
    rbPrivateCustom = new QRadioButton(grpPrivateFolder);
    edtPrivateFolder = new QLineEdit(grpPrivateFolder);
    btnPrivateFolder = EllipsisButton(grpPrivateFolder);
    auto *folders = new QGridLayout(grpPrivateFolder);
    folders->addWidget(rbPrivateDefault, 0, 0);
    folders->addWidget(lblDefaultPrivatedFolder, 0, 1, 1, 2);
    folders->addWidget(rbPrivateCustom, 1, 0);
    folders->addWidget(edtPrivateFolder, 1, 1);
    folders->addWidget(btnPrivateFolder, 1, 2);
    folders->setColumnStretch(1, 1);
    Body->addWidget(grpPrivateFolder);
    Body->addStretch();

    // toggled fires for programmatic changes as well, so setChecked in Fill already updates the
    // minimized box whenever the state flips.
    connect(cbRunAtStartup, &QCheckBox::toggled, this, [this] { cbRunAtStartupChange(); });
    connect(rbPrivateDefault, &QRadioButton::clicked, this, [this] { rbPrivateDefaultClick(); });
    connect(rbPrivateCustom, &QRadioButton::clicked, this, [this] { rbPrivateCustomClick(); });
}

void TPrefsStartupPage::SetCatalogs(const QStringList &names)
{
    // Clearing first drops the names of an earlier call, so Fill must follow the latest call to
    // select the right entry.
    cbxCatalogs->clear();
    cbxCatalogs->addItems(names);
}

void TPrefsStartupPage::Fill(const TPreferences &p)
{
    // Stored first because cbRunAtStartupChange, called two lines down, reads it to set the
    // minimized box.
    m_startMinimized = p.StartMinimized;
    cbRunAtStartup->setChecked(p.RunAtStartup);
    cbRunAtStartupChange(); // also when the state did not change

    // With auto-exclusive on, a checked radio cannot be unchecked by setChecked(false), so it is
    // switched off while all three are set; an id outside 0 to 2 then leaves none checked.
    cbStartCatalogNone->setAutoExclusive(false);
    cbStartCatalogLastUsed->setAutoExclusive(false);
    cbStartCatalogSpecific->setAutoExclusive(false);
    cbStartCatalogNone->setChecked(p.StartCatalogId == 0);
    cbStartCatalogLastUsed->setChecked(p.StartCatalogId == 1);
    cbStartCatalogSpecific->setChecked(p.StartCatalogId == 2);
    cbStartCatalogNone->setAutoExclusive(true);
    cbStartCatalogLastUsed->setAutoExclusive(true);
    cbStartCatalogSpecific->setAutoExclusive(true);
    // Matches what cbStartCatalogClick does for a user click, so the list is enabled only for id
    // 2.
    cbxCatalogs->setEnabled(p.StartCatalogId == 2);
    // Index -1 clears the selection and stays so when no catalog name matches.
    cbxCatalogs->setCurrentIndex(-1);
    if (p.StartCatalogId == 2) {
        const QString name = TextCodec::FromStored(p.StartCatalog);
        for (int i = 0; i < cbxCatalogs->count(); ++i) {
            // The match ignores case: a stored "Work" selects an entry "work".
            if (cbxCatalogs->itemText(i).compare(name, Qt::CaseInsensitive) == 0) {
                cbxCatalogs->setCurrentIndex(i);
                break;
            }
        }
    }

    lblDefaultPrivatedFolder->setToolTip(p.DefaultPrivateFolder);
    // The full path stays available in the tooltip while the label shows a middle-elided copy
    // fitting 300 pixels.
    lblDefaultPrivatedFolder->setText(ShortenPath(lblDefaultPrivatedFolder, p.DefaultPrivateFolder, 300));
    // CustomFolderForEdit may leave the box empty for a non-custom folder, so switching to custom
    // then starts from an empty path.
    edtPrivateFolder->setText(CustomFolderForEdit(p.PrivCustom, p.CustomPath));
    rbPrivateCustom->setChecked(p.PrivCustom);
    rbPrivateDefault->setChecked(!p.PrivCustom);
    // The edit box and its browse button follow the custom radio, as rbPrivateCustomClick and
    // rbPrivateDefaultClick keep them later.
    edtPrivateFolder->setEnabled(p.PrivCustom);
    btnPrivateFolder->setEnabled(p.PrivCustom);
}

void TPrefsStartupPage::Apply(TPreferences &p) const
{
    // Any state other than the first two radios, including none checked, stores 2.
    if (cbStartCatalogNone->isChecked()) {
        p.StartCatalogId = 0;
    } else if (cbStartCatalogLastUsed->isChecked()) {
        p.StartCatalogId = 1;
    } else {
        p.StartCatalogId = 2;
        // With no catalog selected the stored name is an empty byte array, not the text of any
        // entry.
        p.StartCatalog = cbxCatalogs->currentIndex() >= 0 ? Stored(cbxCatalogs->currentText()) : QByteArray();
    }
    p.RunAtStartup = cbRunAtStartup->isChecked();
    // A grayed box keeps the value it was filled with.
    if (cbStartMinimized->checkState() != Qt::PartiallyChecked)
        p.StartMinimized = cbStartMinimized->checkState() == Qt::Checked;
}

void TPrefsStartupPage::cbRunAtStartupChange()
{
    // Runs on every toggle and once from Fill, so the minimized box always reflects
    // m_startMinimized when run is on.
    const bool run = cbRunAtStartup->isChecked();
    cbStartMinimized->setEnabled(run);
    lblStartMinimized->setEnabled(run);
    // Grayed while off; a user click only ever checks or unchecks.
    if (!run) {
        // setCheckState with PartiallyChecked makes the box tristate again, which is why the other
        // branch has to turn tristate off.
        cbStartMinimized->setCheckState(Qt::PartiallyChecked);
    } else {
        // Turning tristate off before setting the state keeps user clicks to plain check and
        // uncheck while the box is enabled.
        cbStartMinimized->setTristate(false);
        cbStartMinimized->setCheckState(m_startMinimized ? Qt::Checked : Qt::Unchecked);
    }
}

void TPrefsStartupPage::cbStartCatalogClick(int tag)
{
    // tag 2 is the "Open:" radio, the only one that needs a catalog name.
    cbxCatalogs->setEnabled(tag == 2);
}

void TPrefsStartupPage::lblStartMinimizedClick()
{
    // A disabled box means running at login is off, so the label is inert then, matching the box
    // itself.
    if (!cbStartMinimized->isEnabled())
        return;
    // Flips between checked and unchecked; a box enabled here is never tristate, so partial does
    // not occur.
    cbStartMinimized->setCheckState(cbStartMinimized->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

void TPrefsStartupPage::rbPrivateDefaultClick()
{
    // The edit text is kept while disabled, so going back to custom shows the same path.
    edtPrivateFolder->setEnabled(false);
    btnPrivateFolder->setEnabled(false);
}

void TPrefsStartupPage::rbPrivateCustomClick()
{
    edtPrivateFolder->setEnabled(true);
    btnPrivateFolder->setEnabled(true);
    // Focus goes to the path box so the user can type the custom folder at once.
    edtPrivateFolder->setFocus();
}

// ---------------------------------------------------------------------------

TPrefsHotKeysPage::TPrefsHotKeysPage(QWidget *parent) : TPreferencesPage(QStringLiteral("Hotkeys"), parent)
{
    // The minimize and restore rows each pair a modifier list with a key list, all filled from
    // HotKeyItems.
    auto *control = new QGroupBox(QStringLiteral("Hotkeys to control Velmora"), this);
    // When this is checked, a user choice in one row's list is copied to the same list of the
    // other row.
    cbSameHotKey = NewCheck(QStringLiteral("Use same hotkey to toggle between minimized and restored"), control);
    cbxHotKeyDeActivateMod = DropDownList(HotKeyItems::Modifiers(), control);
    cbxHotKeyDeActivate = DropDownList(HotKeyItems::Keys(), control);
    cbxHotKeyActivateMod = DropDownList(HotKeyItems::Modifiers(), control);
    cbxHotKeyActivate = DropDownList(HotKeyItems::Keys(), control);
    auto *grid = new QGridLayout(control);
    // The check box spans all four grid columns above the two rows.
    grid->addWidget(cbSameHotKey, 0, 0, 1, 4);
    grid->addWidget(new QLabel(QStringLiteral("Minimize Velmora with:"), control), 1, 0);
    grid->addWidget(cbxHotKeyDeActivateMod, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("+"), control), 1, 2);
    grid->addWidget(cbxHotKeyDeActivate, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Restore Velmora with:"), control), 2, 0);
    grid->addWidget(cbxHotKeyActivateMod, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("+"), control), 2, 2);
    grid->addWidget(cbxHotKeyActivate, 2, 3);
    Body->addWidget(control);

    auto *bookmark = new QGroupBox(QStringLiteral("Hotkey to bookmark current webpage"), this);
    cbxHotKeyBookmarkMod = DropDownList(HotKeyItems::Modifiers(), bookmark);
    cbxHotKeyBookmark = DropDownList(HotKeyItems::Keys(), bookmark);
    auto *row = new QHBoxLayout(bookmark);
    row->addWidget(cbxHotKeyBookmarkMod);
    row->addWidget(new QLabel(QStringLiteral("+"), bookmark));
    row->addWidget(cbxHotKeyBookmark);
    row->addStretch();
    Body->addWidget(bookmark);
    Body->addStretch();

    // Only a choice of the user couples the lists and marks the dialog.
    connect(cbxHotKeyDeActivateMod, QOverload<int>::of(&QComboBox::activated), this,
            [this] { cbxHotKeyDeActivateModChange(); });
    // setCurrentIndex in the coupling handlers does not emit activated, so copying one row into
    // the other never triggers the opposite handler.
    connect(cbxHotKeyActivateMod, QOverload<int>::of(&QComboBox::activated), this,
            [this] { cbxHotKeyActivateModChange(); });
    connect(cbxHotKeyDeActivate, QOverload<int>::of(&QComboBox::activated), this,
            [this] { cbxHotKeyDeActivateChange(); });
    connect(cbxHotKeyActivate, QOverload<int>::of(&QComboBox::activated), this,
            [this] { cbxHotKeyActivateChange(); });
    // All six lists, including the bookmark pair, mark the dialog on a user choice; the coupled
    // list changed by a handler is covered by the same Dirty.
    for (QComboBox *box : {cbxHotKeyDeActivateMod, cbxHotKeyDeActivate, cbxHotKeyActivateMod, cbxHotKeyActivate,
                           cbxHotKeyBookmarkMod, cbxHotKeyBookmark})
        connect(box, QOverload<int>::of(&QComboBox::activated), this, &TPreferencesPage::Dirty);
}

namespace {
void ShowHotKey(QComboBox *modifierList, QComboBox *keyList, int32_t modifiers, int32_t key)
{
    // The modifier list is selected by the index HotKeyItems::ModifierIndex computes from the
    // flags.
    modifierList->setCurrentIndex(HotKeyItems::ModifierIndex(modifiers));
    // The key list is selected by exact text; findText gives -1 when the key's text is absent,
    // leaving no key selected.
    keyList->setCurrentIndex(keyList->findText(HotKeyItems::KeyText(key), Qt::MatchExactly));
}

void ReadHotKey(const QComboBox *modifierList, const QComboBox *keyList, int32_t &modifiers, int32_t &key)
{
    // Modifiers are read back from the shown text, the inverse direction of ModifierIndex.
    modifiers = HotKeyItems::ReadModifiers(modifierList->currentText());
    // With no key selected, ReadKey receives an empty string together with the key value the
    // preferences held before.
    key = HotKeyItems::ReadKey(keyList->currentIndex() < 0 ? QString() : keyList->currentText(), key);
}
} // namespace

void TPrefsHotKeysPage::Fill(const TPreferences &p)
{
    // Each of the three rows is shown from its own pair of modifier and key fields.
    cbSameHotKey->setChecked(p.HotKeySame);
    ShowHotKey(cbxHotKeyDeActivateMod, cbxHotKeyDeActivate, p.HotKeyDctMod, p.HotKeyDct);
    ShowHotKey(cbxHotKeyActivateMod, cbxHotKeyActivate, p.HotKeyActMod, p.HotKeyAct);
    ShowHotKey(cbxHotKeyBookmarkMod, cbxHotKeyBookmark, p.HotKeyBookMod, p.HotKeyBook);
}

void TPrefsHotKeysPage::Apply(TPreferences &p) const
{
    // Each row is read back into the same fields that Fill showed it from.
    p.HotKeySame = cbSameHotKey->isChecked();
    ReadHotKey(cbxHotKeyDeActivateMod, cbxHotKeyDeActivate, p.HotKeyDctMod, p.HotKeyDct);
    ReadHotKey(cbxHotKeyActivateMod, cbxHotKeyActivate, p.HotKeyActMod, p.HotKeyAct);
    ReadHotKey(cbxHotKeyBookmarkMod, cbxHotKeyBookmark, p.HotKeyBookMod, p.HotKeyBook);
}

void TPrefsHotKeysPage::cbxHotKeyDeActivateModChange()
{
    // Copying the index is valid because both modifier lists are built from the same
    // HotKeyItems::Modifiers items.
    if (cbSameHotKey->isChecked())
        cbxHotKeyActivateMod->setCurrentIndex(cbxHotKeyDeActivateMod->currentIndex());
}

void TPrefsHotKeysPage::cbxHotKeyActivateModChange()
{
    if (cbSameHotKey->isChecked())
        cbxHotKeyDeActivateMod->setCurrentIndex(cbxHotKeyActivateMod->currentIndex());
}

void TPrefsHotKeysPage::cbxHotKeyDeActivateChange()
{
    // Both key lists hold the same HotKeyItems::Keys items, so equal indexes mean equal keys.
    if (cbSameHotKey->isChecked())
        cbxHotKeyActivate->setCurrentIndex(cbxHotKeyDeActivate->currentIndex());
}

void TPrefsHotKeysPage::cbxHotKeyActivateChange()
{
    if (cbSameHotKey->isChecked())
        cbxHotKeyDeActivate->setCurrentIndex(cbxHotKeyActivate->currentIndex());
}

// ---------------------------------------------------------------------------

TPrefsBookmarksPage::TPrefsBookmarksPage(QWidget *parent)
    : TPreferencesPage(QStringLiteral("Bookmark creation"), parent)
{
    // These four boxes and the HTTP box use NewCheck's default, so every user click on them marks
    // the dialog changed.
    cbFetchDescription = NewCheck(QStringLiteral("Fetch description from webpage if available"), this);
    cbFetchKeywords = NewCheck(QStringLiteral("Fetch keywords from webpage if available"), this);
    cbUseTitleAsDescriptionIfEmpty =
        NewCheck(QStringLiteral("Copy title into description if webpage does not contain a description"), this);
    cbGenerateKeywords =
        NewCheck(QStringLiteral("Generate keywords from title if webpage does not contain keywords"), this);
    for (QCheckBox *box : {cbFetchDescription, cbFetchKeywords, cbUseTitleAsDescriptionIfEmpty, cbGenerateKeywords})
        Body->addWidget(box);
    auto *http = new QGroupBox(QStringLiteral("Use of HTTP"), this);
    // The explanatory label wraps so the long sentence fits the group width.
    auto *text = new QLabel(QStringLiteral("When the browser does not hand over the page's description and "
                                           "keywords, Velmora can read the head of the page over HTTP."),
                            http);
    text->setWordWrap(true);
    cbUseHttp = NewCheck(QStringLiteral("Use HTTP to obtain description and keywords if needed"), http);
    auto *layout = new QVBoxLayout(http);
    layout->addWidget(text);
    layout->addWidget(cbUseHttp);
    Body->addWidget(http);
    Body->addStretch();
}

void TPrefsBookmarksPage::Fill(const TPreferences &p)
{
    // Five flags are filled here and the same five are written back in Apply.
    cbFetchDescription->setChecked(p.FetchDesc);
    cbFetchKeywords->setChecked(p.FetchKeyw);
    cbUseTitleAsDescriptionIfEmpty->setChecked(p.UseTitle);
    cbGenerateKeywords->setChecked(p.GenKey);
    cbUseHttp->setChecked(p.UseHttp);
}

void TPrefsBookmarksPage::Apply(TPreferences &p) const
{
    // Every box Fill set is read back into its own field.
    p.FetchDesc = cbFetchDescription->isChecked();
    p.FetchKeyw = cbFetchKeywords->isChecked();
    p.UseTitle = cbUseTitleAsDescriptionIfEmpty->isChecked();
    p.GenKey = cbGenerateKeywords->isChecked();
    p.UseHttp = cbUseHttp->isChecked();
}

// ---------------------------------------------------------------------------

namespace {
// A pipette, drawn where the icon theme has none.
QIcon PipetteIcon()
{
    // A transparent 16 by 16 pixmap keeps only the drawn strokes visible on any button background.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap));
    // The diagonal line is the pipette's tube; the filled circle at its upper end is the bulb.
    painter.drawLine(QPointF(3, 13), QPointF(10, 6));
    painter.setBrush(Qt::black);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(11.5, 4.5), 3, 3);
    return QIcon(pixmap);
}

QToolButton *PickButton(QWidget *parent)
{
    auto *button = new QToolButton(parent);
    // The theme's color-picker icon is used when present, otherwise the drawn pipette.
    button->setIcon(QIcon::fromTheme(QStringLiteral("color-picker"), PipetteIcon()));
    button->setToolTip(QStringLiteral("Pick a color from the screen"));
    return button;
}

QToolButton *ColorButton(QWidget *parent)
{
    QToolButton *button = EllipsisButton(parent);
    button->setToolTip(QStringLiteral("Select a color"));
    return button;
}

QSpinBox *SizeEdit(QWidget *parent)
{
    auto *spin = new QSpinBox(parent);
    // Sizes outside 6 to 14 are clamped by QSpinBox, so Fill with a stored size of 20 shows and
    // applies 14.
    spin->setRange(6, 14);
    return spin;
}

// label, sample, "..." button and, when given, the picker button in a row.
void AddColorRow(QGridLayout *grid, int row, const QString &label, TColorSample *sample, QToolButton *button,
                 QToolButton *picker)
{
    // The widgets are parented to the grid's own widget, the group box the grid was created on.
    QWidget *parent = grid->parentWidget();
    grid->addWidget(new QLabel(label, parent), row, 0);
    grid->addWidget(sample, row, 1);
    grid->addWidget(button, row, 2);
    // The marks group passes no picker, so its rows use only columns 0 to 2.
    if (picker)
        grid->addWidget(picker, row, 3);
}
} // namespace

TPrefsColorsPage::TPrefsColorsPage(QWidget *parent) : TPreferencesPage(QStringLiteral("Colors"), parent)
{
    auto *background = new QGroupBox(QStringLiteral("Background"), this);
    // Passing false means clicks on this box do not emit Dirty through NewCheck.
    cbUseGradient = NewCheck(QStringLiteral("Use Gradient Background"), background, false);
    shGradientStart = new TColorSample(background);
    shGradientStop = new TColorSample(background);
    clbGradStart = ColorButton(background);
    clbGradStop = ColorButton(background);
    btnPickStart = PickButton(background);
    btnPickEnd = PickButton(background);
    auto *grid = new QGridLayout(background);
    grid->addWidget(cbUseGradient, 0, 0, 1, 4);
    AddColorRow(grid, 1, QStringLiteral("Start:"), shGradientStart, clbGradStart, btnPickStart);
    AddColorRow(grid, 2, QStringLiteral("End:"), shGradientStop, clbGradStop, btnPickEnd);
    // Column 4 stays empty and takes the spare width, keeping the label, sample and buttons packed
    // at the left.
    grid->setColumnStretch(4, 1);
    Body->addWidget(background);

    auto *tree = new QGroupBox(QStringLiteral("Bookmark Tree"), this);
    shTreeBack = new TColorSample(tree);
    clbTreeBack = ColorButton(tree);
    btnPickTree = PickButton(tree);
    spTreeText = SizeEdit(tree);
    grid = new QGridLayout(tree);
    AddColorRow(grid, 0, QStringLiteral("Background:"), shTreeBack, clbTreeBack, btnPickTree);
    grid->addWidget(new QLabel(QStringLiteral("Text Size:"), tree), 1, 0);
    // The size box spans the sample and button columns under the color row.
    grid->addWidget(spTreeText, 1, 1, 1, 2);
    grid->setColumnStretch(4, 1);
    Body->addWidget(tree);

    auto *marks = new QGroupBox(QStringLiteral("Marks"), this);
    shFolderMark = new TColorSample(marks);
    shUrlMark = new TColorSample(marks);
    clbFolderMark = ColorButton(marks);
    clbUrlMark = ColorButton(marks);
    grid = new QGridLayout(marks);
    // The mark colors get no pick-from-screen button.
    AddColorRow(grid, 0, QStringLiteral("Folder highlight:"), shFolderMark, clbFolderMark, nullptr);
    AddColorRow(grid, 1, QStringLiteral("Bookmark highlight:"), shUrlMark, clbUrlMark, nullptr);
    grid->setColumnStretch(4, 1);
    Body->addWidget(marks);

    auto *keywords = new QGroupBox(QStringLiteral("Keyword List"), this);
    shKeywordBack = new TColorSample(keywords);
    clbKeywordBack = ColorButton(keywords);
    btnPickKeyw = PickButton(keywords);
    spTreeKeywords = SizeEdit(keywords);
    grid = new QGridLayout(keywords);
    AddColorRow(grid, 0, QStringLiteral("Background:"), shKeywordBack, clbKeywordBack, btnPickKeyw);
    grid->addWidget(new QLabel(QStringLiteral("Text Size:"), keywords), 1, 0);
    grid->addWidget(spTreeKeywords, 1, 1, 1, 2);
    grid->setColumnStretch(4, 1);
    Body->addWidget(keywords);
    Body->addStretch();
}

// Pairs each of the six samples with its "..." button, so a caller can connect each button to the
// sample it changes.
QList<QPair<TColorSample *, QToolButton *>> TPrefsColorsPage::ColorButtons() const
{
    return {{shGradientStart, clbGradStart}, {shGradientStop, clbGradStop}, {shTreeBack, clbTreeBack},
            {shKeywordBack, clbKeywordBack}, {shFolderMark, clbFolderMark}, {shUrlMark, clbUrlMark}};
}

// Only the four colors that have a picker button appear; the two mark colors have none.
QList<QPair<TColorSample *, QToolButton *>> TPrefsColorsPage::PickButtons() const
{
    return {{shGradientStart, btnPickStart}, {shGradientStop, btnPickEnd}, {shTreeBack, btnPickTree},
            {shKeywordBack, btnPickKeyw}};
}

void TPrefsColorsPage::Fill(const TPreferences &p)
{
    // The gradient flag and six colors and two sizes set here are the ones Apply reads back.
    cbUseGradient->setChecked(p.UseGradient);
    shGradientStart->SetValue(p.GradStart);
    shGradientStop->SetValue(p.GradStop);
    shTreeBack->SetValue(p.TreeBack);
    shKeywordBack->SetValue(p.KeywordsBack);
    shUrlMark->SetValue(p.UrlMark);
    shFolderMark->SetValue(p.FolderMark);
    spTreeText->setValue(p.TreeFontSize);
    spTreeKeywords->setValue(p.KeywordFontSize);
}

void TPrefsColorsPage::Apply(TPreferences &p) const
{
    // Colors come back from the samples' Value, which holds whatever a color button or picker last
    // set.
    p.GradStart = shGradientStart->Value();
    p.GradStop = shGradientStop->Value();
    p.TreeBack = shTreeBack->Value();
    p.KeywordsBack = shKeywordBack->Value();
    p.UrlMark = shUrlMark->Value();
    p.FolderMark = shFolderMark->Value();
    p.TreeFontSize = spTreeText->value();
    p.KeywordFontSize = spTreeKeywords->value();
}

// ---------------------------------------------------------------------------

TPrefsRatingsPage::TPrefsRatingsPage(QWidget *parent) : TPreferencesPage(QStringLiteral("Ratings"), parent)
{
    // The list with its button column fills the page, with the folder option below it.
    Body->addWidget(
        new QLabel(QStringLiteral("Following entries are used to rate a bookmark or shortcut:"), this));
    lbRatings = new QListWidget(this);
    btnAdd = new QPushButton(QStringLiteral("Add"), this);
    btnRemove = new QPushButton(QStringLiteral("Remove"), this);
    btnEdit = new QPushButton(QStringLiteral("Modify"), this);
    // Remove and Modify start disabled until lbRatingsClick sees a selected item.
    btnRemove->setEnabled(false);
    btnEdit->setEnabled(false);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(btnAdd);
    buttons->addWidget(btnRemove);
    buttons->addWidget(btnEdit);
    buttons->addStretch();
    auto *row = new QHBoxLayout;
    row->addWidget(lbRatings, 1);
    row->addLayout(buttons);
    Body->addLayout(row, 1);
    // Passing false means clicks on this box do not emit Dirty through NewCheck.
    cbAllowGroupRating = NewCheck(QStringLiteral("Also allow rating of &folders"), this, false);
    Body->addWidget(cbAllowGroupRating);

    connect(btnAdd, &QPushButton::clicked, this, [this] { btnAddClick(); });
    connect(btnRemove, &QPushButton::clicked, this, [this] { btnRemoveClick(); });
    connect(btnEdit, &QPushButton::clicked, this, [this] { btnEditClick(); });
    // itemClicked is the only thing that updates the two buttons' enabled state.
    connect(lbRatings, &QListWidget::itemClicked, this, [this] { lbRatingsClick(); });
}

void TPrefsRatingsPage::SetRatings(const QList<QByteArray> &ratings)
{
    // Clearing first lets repeated calls replace the entries; each stored entry is decoded to
    // text.
    lbRatings->clear();
    for (const QByteArray &entry : ratings)
        lbRatings->addItem(TextCodec::FromStored(entry));
}

QList<QByteArray> TPrefsRatingsPage::RatingItems() const
{
    QList<QByteArray> items;
    // Entries are encoded back in list order, which InsertRating keeps ascending by value.
    for (int i = 0; i < lbRatings->count(); ++i)
        items.append(Stored(lbRatings->item(i)->text()));
    return items;
}

void TPrefsRatingsPage::Fill(const TPreferences &p)
{
    cbAllowGroupRating->setChecked(p.AllowGroupRating);
}

void TPrefsRatingsPage::Apply(TPreferences &p) const
{
    // The ratings list is taken from the widget here, while Fill leaves it to SetRatings.
    p.Ratings = RatingItems();
    p.AllowGroupRating = cbAllowGroupRating->isChecked();
}

// Lists the values not yet used by an entry, plus current, and pads with the values after the last
// entry until there are at least ten. With entries 1 and 3 and current -1 the result is 0, 2, 4, 5
// and on up to 11; with current 3 it is 0, 2, 3, 4 and on up to 11. The walk assumes the entries
// ascend by value.
QStringList TPrefsRatingsPage::RatingValues(int32_t current) const
{
    QStringList values;
    int32_t next = 0;
    for (int i = 0; i < lbRatings->count(); ++i) {
        const int32_t value = RatingValue(lbRatings->item(i)->text());
        // Values far apart would offer millions of items; no list is that long.
        for (; next < value && values.size() < 1000; ++next)
            values << QString::number(next);
        // The value of the entry being edited is offered again so the dialog can keep it.
        if (next == current)
            values << QString::number(next);
        // Moving past the entry's value leaves it out of the list unless it was current.
        ++next;
    }
    // Padding continues from after the last entry's value, so every padded value is unused.
    while (values.size() < 10)
        values << QString::number(next++);
    return values;
}

void TPrefsRatingsPage::InsertRating(int32_t value, const QString &name)
{
    // Entries read "value - name", the form btnEditClick splits at the first dash.
    const QString text = QString::number(value) + QStringLiteral(" - ") + name;
    // An empty list simply takes the first entry.
    if (lbRatings->count() == 0) {
        lbRatings->addItem(text);
        return;
    }
    int i = lbRatings->count() - 1;
    // Scans back from the end while entries hold larger values, stopping at row 0 at the latest.
    while (i >= 1 && RatingValue(lbRatings->item(i)->text()) > value)
        --i;
    // Row i now holds the last value not above the new one, or row 0. With values 1, 3, 5:
    // inserting 4 stops at 3 and lands after it; inserting 0 reaches row 0 and goes before 1;
    // inserting 3 replaces the text of that entry, so values stay unique.
    const int32_t existing = RatingValue(lbRatings->item(i)->text());
    if (existing == value)
        lbRatings->item(i)->setText(text);
    else if (existing > value)
        lbRatings->insertItem(i, text);
    else
        lbRatings->insertItem(i + 1, text);
}

namespace {
// The rating dialog: the program's one instance, or one for this page.
TfrmRating *RatingDialog(QWidget *owner)
{
    // The dialog is created on first use with this page's top-level window as parent and reused
    // afterwards.
    if (!frmRating)
        frmRating = new TfrmRating(owner->window());
    return frmRating;
}
} // namespace

void TPrefsRatingsPage::btnAddClick()
{
    TfrmRating *dialog = RatingDialog(this);
    // The value list is rebuilt from unused values each time, and the first one is preselected.
    dialog->cbValues->clear();
    dialog->cbValues->addItems(RatingValues(-1));
    dialog->cbValues->setCurrentIndex(0);
    dialog->edtRating->clear();
    // Nothing changes when the dialog is cancelled.
    if (dialog->exec() != QDialog::Accepted)
        return;
    // The chosen value and name are placed in value order by InsertRating.
    InsertRating(dialog->cbValues->currentText().toInt(), dialog->edtRating->text());
    emit Dirty();
}

void TPrefsRatingsPage::btnEditClick()
{
    QListWidgetItem *selected = lbRatings->currentItem();
    // currentItem may stay set with no selection, so both checks are needed before editing.
    if (!selected || !selected->isSelected())
        return;
    TfrmRating *dialog = RatingDialog(this);
    const QString entry = selected->text();
    const int32_t oldValue = RatingValue(entry);
    dialog->cbValues->clear();
    dialog->cbValues->addItems(RatingValues(oldValue));
    // The entry's own value is preselected; RatingValues included it by passing it as current.
    dialog->cbValues->setCurrentIndex(dialog->cbValues->findText(QString::number(oldValue)));
    const qsizetype dash = entry.indexOf(QLatin1Char('-'));
    // Skips the dash and the following space: "3 - Good" gives "Good", and an entry without a dash
    // gives an empty name.
    dialog->edtRating->setText(dash < 0 ? QString() : entry.mid(dash + 2));
    if (dialog->exec() != QDialog::Accepted)
        return;
    // The old entry is removed before inserting, so a changed value leaves no stale entry and an
    // unchanged one is simply inserted again.
    delete lbRatings->takeItem(lbRatings->row(selected));
    InsertRating(dialog->cbValues->currentText().toInt(), dialog->edtRating->text());
    emit Dirty();
}

void TPrefsRatingsPage::btnRemoveClick()
{
    QListWidgetItem *selected = lbRatings->currentItem();
    // As in btnEditClick, a current item that is no longer selected is ignored.
    if (!selected || !selected->isSelected())
        return;
    // takeItem hands the item over, so it is deleted here.
    delete lbRatings->takeItem(lbRatings->row(selected));
    emit Dirty();
}

void TPrefsRatingsPage::lbRatingsClick()
{
    // Buttons are enabled only when the current item is also selected.
    const bool selected = lbRatings->currentItem() && lbRatings->currentItem()->isSelected();
    btnRemove->setEnabled(selected);
    btnEdit->setEnabled(selected);
}

// ---------------------------------------------------------------------------

TPrefsProtectionPage::TPrefsProtectionPage(QWidget *parent)
    : TPreferencesPage(QStringLiteral("Protection"), parent)
{
    auto *group = new QGroupBox(QStringLiteral("Encryption"), this);
    auto *text = new QLabel(QStringLiteral("Catalogs can be protected with a passphrase; their entries are then "
                                           "stored encrypted."),
                            group);
    text->setWordWrap(true);
    // These boxes use NewCheck's default, so their user clicks mark the dialog changed.
    cbSamePassword = NewCheck(QStringLiteral("Use Main Passphrase for all encrypted catalogs"), group);
    // The box has no caption because its long text lives in the wrapping label beside it.
    cbStorePasswords = NewCheck(QString(), group);
    Label18 = new QLabel(
        QStringLiteral("Remember passphrases so that I don't need to type them. (More convenient but less secure)"),
        group);
    Label18->setWordWrap(true);
    // A click on the label is routed to Label18Click, which toggles the box.
    new TLabelClick(Label18, [this] { Label18Click(); });
    cbRequirePassword = NewCheck(QStringLiteral("Require Main Passphrase before getting access to Velmora"), group);
    Button2 = new QPushButton(QStringLiteral("Main Passphrase..."), group);
    auto *layout = new QVBoxLayout(group);
    layout->addWidget(text);
    layout->addWidget(cbSamePassword);
    auto *remember = new QHBoxLayout;
    remember->addWidget(cbStorePasswords);
    // The label takes the spare width so its text wraps beside the box.
    remember->addWidget(Label18, 1);
    layout->addLayout(remember);
    layout->addWidget(cbRequirePassword);
    auto *button = new QHBoxLayout;
    button->addWidget(Button2);
    button->addStretch();
    layout->addLayout(button);
    Body->addWidget(group);
    Body->addStretch();
}

void TPrefsProtectionPage::Fill(const TPreferences &p)
{
    // Each box mirrors one of the PassOne, PassThree and PassTwo flags.
    cbSamePassword->setChecked(p.PassOne);
    cbStorePasswords->setChecked(p.PassThree);
    cbRequirePassword->setChecked(p.PassTwo);
}

void TPrefsProtectionPage::Apply(TPreferences &p) const
{
    // Only these two flags are written back here.
    p.PassOne = cbSamePassword->isChecked();
    p.PassThree = cbStorePasswords->isChecked();
}

void TPrefsProtectionPage::Label18Click()
{
    // toggle() does not emit clicked, so the Dirty that NewCheck connected would not fire; it is
    // emitted here.
    cbStorePasswords->toggle();
    emit Dirty();
}

// ---------------------------------------------------------------------------

TPrefsSharingPage::TPrefsSharingPage(QWidget *parent) : TPreferencesPage(QStringLiteral("Sharing"), parent)
{
    // Passing false means clicks on this box do not emit Dirty through NewCheck.
    cbEnableShareCatalogs = NewCheck(QStringLiteral("Enable shared catalogs for me"), this, false);
    Body->addWidget(cbEnableShareCatalogs);
    grpSharedFolder = new QGroupBox(QStringLiteral("Folder for shared catalogs"), this);
    rbSharedDefault = new QRadioButton(grpSharedFolder);
    lblDefaultSharedFolder = new QLabel(grpSharedFolder);
    rbSharedCustom = new QRadioButton(grpSharedFolder);
    edtSharedFolder = new QLineEdit(grpSharedFolder);
    btnSharedFolder = EllipsisButton(grpSharedFolder);
    // The note spans all three columns beneath the folder rows.
    lblAdminNote = new QLabel(QStringLiteral("You need to have administrative rights on your computer to change the "
                                             "folder for the shared catalogs."),
                              grpSharedFolder);
    lblAdminNote->setWordWrap(true);
    auto *grid = new QGridLayout(grpSharedFolder);
    grid->addWidget(rbSharedDefault, 0, 0);
    grid->addWidget(lblDefaultSharedFolder, 0, 1, 1, 2);
    grid->addWidget(rbSharedCustom, 1, 0);
    grid->addWidget(edtSharedFolder, 1, 1);
    grid->addWidget(btnSharedFolder, 1, 2);
    grid->addWidget(lblAdminNote, 2, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    Body->addWidget(grpSharedFolder);
    Body->addStretch();
    connect(rbSharedDefault, &QRadioButton::clicked, this, [this] { rbSharedDefaultClick(); });
    connect(rbSharedCustom, &QRadioButton::clicked, this, [this] { rbSharedCustomClick(); });
}

void TPrefsSharingPage::Fill(const TPreferences &p)
{
    // m_locked is kept so the two radio handlers can refuse changes after Fill.
    m_locked = p.ConfigReadOnly;
    cbEnableShareCatalogs->setChecked(p.UseShared);
    // The full default path stays available in the tooltip while the label shows an elided copy.
    lblDefaultSharedFolder->setToolTip(p.DefaultSharedFolder);
    lblDefaultSharedFolder->setText(ShortenPath(lblDefaultSharedFolder, p.DefaultSharedFolder, 300));
    edtSharedFolder->setText(CustomFolderForEdit(p.SharedCustom, p.SharedPath));
    rbSharedCustom->setChecked(p.SharedCustom);
    rbSharedDefault->setChecked(!p.SharedCustom);
    edtSharedFolder->setEnabled(p.SharedCustom);
    btnSharedFolder->setEnabled(p.SharedCustom);
    // Re-enabling first undoes an earlier locked Fill, so the lock state follows only the current
    // preferences.
    rbSharedDefault->setEnabled(true);
    rbSharedCustom->setEnabled(true);
    lblDefaultSharedFolder->setEnabled(true);
    if (m_locked) {
        // A locked configuration disables both radios, the default-folder label, the edit box and
        // its button; the admin note stays enabled.
        for (QWidget *control : std::initializer_list<QWidget *>{rbSharedDefault, rbSharedCustom,
                                                                 lblDefaultSharedFolder, edtSharedFolder,
                                                                 btnSharedFolder})
            control->setEnabled(false);
    }
}

void TPrefsSharingPage::rbSharedDefaultClick()
{
    // While locked the edit box and button stay disabled whatever radio is clicked.
    if (m_locked)
        return;
    edtSharedFolder->setEnabled(false);
    btnSharedFolder->setEnabled(false);
}

void TPrefsSharingPage::rbSharedCustomClick()
{
    if (m_locked)
        return;
    edtSharedFolder->setEnabled(true);
    btnSharedFolder->setEnabled(true);
    // Focus goes to the path box so the user can type the custom folder at once.
    edtSharedFolder->setFocus();
}

// ---------------------------------------------------------------------------

TPrefsAboutPage::TPrefsAboutPage(QWidget *parent) : TPreferencesPage(QString(), parent)
{
    // The empty heading passed above means this page has no heading label.
    imgAbout = new QLabel(this);
    imgAbout->setAlignment(Qt::AlignCenter);
    // The application's window icon is shown at 96 by 96 pixels.
    imgAbout->setPixmap(QApplication::windowIcon().pixmap(96, 96));
    QFont big = imgAbout->font();
    big.setPointSize(big.pointSize() * 2);
    big.setBold(true);
    // With no window icon the pixmap is null, so the name is shown as large bold text instead; the
    // doubled size is applied only then.
    if (imgAbout->pixmap().isNull()) {
        imgAbout->setFont(big);
        imgAbout->setText(QStringLiteral("Velmora"));
    }
    lblVersion = new QLabel(QStringLiteral("Version 1.2"), this);
    lblVersion->setAlignment(Qt::AlignCenter);
    // The link is styled blue and watched by this page's eventFilter, which underlines it on hover
    // and reports left clicks.
    Label21 = new QLabel(kProductWebSite, this);
    Label21->setAlignment(Qt::AlignCenter);
    Label21->setStyleSheet(QStringLiteral("color: blue;"));
    Label21->setCursor(Qt::PointingHandCursor);
    Label21->installEventFilter(this);
    Body->addWidget(imgAbout);
    Body->addWidget(lblVersion);
    Body->addWidget(Label21);
    Body->addStretch();
}

void TPrefsAboutPage::Label21MouseEnter()
{
    // Changing a copy of the font and setting it back is how the label gets its underline.
    QFont font = Label21->font();
    font.setUnderline(true);
    Label21->setFont(font);
}

void TPrefsAboutPage::Label21MouseLeave()
{
    // Removes the underline added on enter.
    QFont font = Label21->font();
    font.setUnderline(false);
    Label21->setFont(font);
}

bool TPrefsAboutPage::eventFilter(QObject *watched, QEvent *event)
{
    // Only the link label's events are handled; all others go straight to the base filter.
    if (watched == Label21) {
        if (event->type() == QEvent::Enter)
            Label21MouseEnter();
        else if (event->type() == QEvent::Leave)
            Label21MouseLeave();
        else if (event->type() == QEvent::MouseButtonRelease &&
                 static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            emit LinkClicked();
    }
    // The base result is returned for every event, so the label still receives the events handled
    // above.
    return TPreferencesPage::eventFilter(watched, event);
}
