// The fixture of the wizard tests: catalog folders of their own, shared
// catalogs switched on, and message boxes answered OK unless a test queues
// another answer. The settings are put back afterwards.
#pragma once

#include "CatalogStoreSupport.h"
#include "Preferences.h"
#include "WindowHelpers.h"

class WizardTest : public CatalogStoreTest
{
protected:
    void SetUp() override
    {
        CatalogStoreTest::SetUp();
        SavedPrefs = Prefs;
        Prefs.UseShared = true;
        MessageBoxTestHook::Reset();
        MessageBoxTestHook::SetEnabled(true);
        MessageBoxTestHook::SetDefaultAnswer(MessageBoxTestHook::Ok);
    }
    void TearDown() override
    {
        MessageBoxTestHook::Reset();
        MessageBoxTestHook::SetEnabled(false);
        Prefs = SavedPrefs;
        CatalogStoreTest::TearDown();
    }

    TPreferences SavedPrefs;
};
