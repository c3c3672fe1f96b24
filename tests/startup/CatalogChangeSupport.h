// The fixture of the tests that run changes of a catalog in the catalog
// change probe: the catalog folders below a temporary folder, set as this
// process's catalog environment too, and the probe's environment.
#pragma once

#include "CatalogStoreSupport.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The changes the probe makes (besides "make").
inline const char *const CatalogChanges[] = {"add",        "move",     "delete", "paste",
                                             "properties", "keywords", "import", "batch"};

class CatalogChangeFixture : public ::testing::Test
{
protected:
    CatalogChangeFixture()
    {
        Environment.Private = Dir.path() + QStringLiteral("/catalogs/");
        Environment.Shared = Environment.Private + QStringLiteral("shared/");
        QDir().mkpath(Environment.Shared);
        SetCatalogEnvironment(&Environment);
        Env = QProcessEnvironment::systemEnvironment();
        Env.remove(QStringLiteral("LD_PRELOAD"));
    }
    ~CatalogChangeFixture() override { SetCatalogEnvironment(nullptr); }

    QTemporaryDir Dir;
    TDefaultCatalogEnvironment Environment;
    QProcessEnvironment Env;
};
