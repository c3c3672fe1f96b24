// The preferences command and the main window's side of the preferences
// dialog: catalog list names, closing and reopening the catalogs after a
// folder change, and applying the settings with the hot keys.
#include "MainFrm.h"

#include "Preferences.h"
#include "PreferencesFrm.h"
#include "PreferencesFrmPages.h"
#include "PreferencesFrmPickers.h"
#include "WindowHelpers.h"
#include "platform/Hotkeys.h"

#include <QLineEdit>
#include <QListWidget>

namespace {

// Lives as a child of the window, as the dialog does.
class TMainPreferencesHost : public QObject, public TPreferencesHost
{
public:
    explicit TMainPreferencesHost(TfrmMainNew &window) : QObject(&window), m_window(window) {}

    QStringList CatalogListNames() const override
    {
        QStringList names;
        for (int row = 0; row < m_window.lbxCatalogs->count(); ++row)
            names << TfrmMainNew::CatalogItemName(m_window.lbxCatalogs->item(row));
        return names;
    }

    void CloseAllCatalogs() override
    {
        m_window.CloseAllCatalogs();
        m_closed = true;
    }

    void ReloadCatalogs() override
    {
        m_window.edtCatalog->clear();
        m_window.FillCatalogList();
        // Catalogs left open (a move the user declined) stay open.
        if (m_closed)
            m_window.ReopenCatalogs();
        else
            m_window.RefreshTree(m_window.FilterActive);
        m_closed = false;
    }

    QStringList ApplySettings(const TPreferences &before) override
    {
        m_closed = false;
        const QStringList problems = m_window.ApplyHotKeyChanges(before);
        ::ApplySettings();
        return problems;
    }

    void OpenImportedCatalog(const QString &name, bool closeOthers) override
    {
        m_window.FillCatalogList();
        if (closeOthers)
            m_window.CloseAllCatalogs();
        m_window.OpenCatalog(name, QByteArray());
        m_window.RefreshTree(false);
    }

private:
    TfrmMainNew &m_window;
    bool m_closed = false;
};

} // namespace

TfrmPreferences *TfrmMainNew::PreferencesDialog()
{
    if (!frmPreferences)
        frmPreferences = new TfrmPreferences(new TMainPreferencesHost(*this), this);
    return frmPreferences;
}

void TfrmMainNew::ShowPreferences()
{
    PreferencesDialog();
    PlaceBeside(frmPreferences, this);
    frmPreferences->RatingsPage->SetRatings(Prefs.Ratings);
    Prefs.StayOnTop = windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    if (frmPreferences->exec() == QDialog::Accepted)
        update();
    SetStayOnTop(this, Prefs.StayOnTop);
}

QStringList TfrmMainNew::ApplyHotKeyChanges(const TPreferences &before)
{
    struct THotKey
    {
        int32_t &Modifiers;
        int32_t &Key;
        int32_t OldModifiers;
        int32_t OldKey;
        int Id;
        const char *Purpose;
    };
    THotKey hotKeys[] = {
        {Prefs.HotKeyActMod, Prefs.HotKeyAct, before.HotKeyActMod, before.HotKeyAct, HotkeyId1, "restore Velmora"},
        {Prefs.HotKeyDctMod, Prefs.HotKeyDct, before.HotKeyDctMod, before.HotKeyDct, HotkeyId2, "minimize Velmora"},
        {Prefs.HotKeyBookMod, Prefs.HotKeyBook, before.HotKeyBookMod, before.HotKeyBook, HotkeyId3,
         "bookmark the current webpage"},
    };
    // Minimize may share restore's combination: that one key then toggles,
    // and minimize holds no key of its own.
    const auto holdsKey = [&hotKeys](int i, bool old) {
        if (i != 1)
            return true;
        return old ? !(hotKeys[1].OldModifiers == hotKeys[0].OldModifiers && hotKeys[1].OldKey == hotKeys[0].OldKey)
                   : !(hotKeys[1].Modifiers == hotKeys[0].Modifiers && hotKeys[1].Key == hotKeys[0].Key);
    };
    const auto changed = [&hotKeys, &holdsKey](int i) {
        const THotKey &hotKey = hotKeys[i];
        return hotKey.Id && (hotKey.Modifiers != hotKey.OldModifiers || hotKey.Key != hotKey.OldKey ||
                             holdsKey(i, false) != holdsKey(i, true));
    };
    // Every key that changes is let go first, so that a combination another
    // of the three held until now is free for its new owner, and a key that
    // is no longer set stays free.
    for (int i = 0; i < 3; ++i)
        if (changed(i))
            Hotkeys->Unregister(hotKeys[i].Id);
    QStringList problems;
    QList<QPair<int32_t, int32_t>> refused;
    for (int i = 0; i < 3; ++i) {
        THotKey &hotKey = hotKeys[i];
        if (!changed(i) || !holdsKey(i, false))
            continue;
        if (Hotkeys->Register(hotKey.Id, hotKey.Modifiers, hotKey.Key))
            continue;
        const QPair<int32_t, int32_t> combination(hotKey.Modifiers, hotKey.Key);
        if (!refused.contains(combination)) {
            refused.append(combination);
            problems << QStringLiteral("The hotkey %1 to %2 could not be registered: another program uses it, or "
                                       "this desktop does not offer global hotkeys. The hotkey stays %3.")
                            .arg(HotKeyItems::Describe(hotKey.Modifiers, hotKey.Key),
                                 QLatin1String(hotKey.Purpose),
                                 HotKeyItems::Describe(hotKey.OldModifiers, hotKey.OldKey));
        }
        hotKey.Modifiers = hotKey.OldModifiers;
        hotKey.Key = hotKey.OldKey;
        if (holdsKey(i, true))
            Hotkeys->Register(hotKey.Id, hotKey.Modifiers, hotKey.Key);
    }
    return problems;
}
