// What the tests that look at every window of the program share: the small
// dialogs, each made fresh, and a preferences host with no catalogs that
// ignores every request (enough to show the preferences dialog alone).
#pragma once

#include "CatalogFrm.h"
#include "CustomOpenWith.h"
#include "FolderSelectFrm.h"
#include "KeyWordFrm.h"
#include "Pass2Frm.h"
#include "PassFrm.h"
#include "PreferencesFrm.h"
#include "RatingFrm.h"
#include "SearchFrm.h"
#include "TipFrm.h"

#include <QDialog>
#include <functional>
#include <vector>

struct TDialogMaker
{
    const char *Name;
    std::function<QDialog *()> Make;
};

inline const std::vector<TDialogMaker> &SmallDialogs()
{
    static const std::vector<TDialogMaker> dialogs = {
        {"new catalog", [] { return new TfrmCatalogForm; }},
        {"new passphrase", [] { return new TfrmPass; }},
        {"enter passphrase", [] { return new TfrmPass2; }},
        {"rating", [] { return new TfrmRating; }},
        {"keyword", [] { return new TfrmKeyword; }},
        {"search", [] { return new TfrmSearch; }},
        {"tip of the day", [] { return new TfrmTips; }},
        {"open with", [] { return new TfrmOpenWith; }},
        {"folder select", [] { return new TfrmFolderSelect; }},
    };
    return dialogs;
}

class TNoPreferencesHost : public TPreferencesHost
{
public:
    QStringList CatalogListNames() const override { return {}; }
    void CloseAllCatalogs() override {}
    void ReloadCatalogs() override {}
    QStringList ApplySettings(const TPreferences &) override { return {}; }
    void OpenImportedCatalog(const QString &, bool) override {}
};
