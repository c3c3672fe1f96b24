/*
 * Keeps the program-wide environment as an unowned pointer set by SetCatalogEnvironment, falling
 * back to a static default whose passphrase dialog always cancels and whose messages are kept in
 * its list and logged.
 */
#include "CatalogEnvironment.h"

#include <QDebug>

namespace {
TCatalogEnvironment *g_environment = nullptr;
}

std::optional<QByteArray> TDefaultCatalogEnvironment::AskCatalogPassphrase(const QString &, const QByteArray &,
                                                                           const QByteArray &)
{
    return std::nullopt;
}

void TDefaultCatalogEnvironment::ShowError(const QString &text)
{
    Messages.append(text);
    qWarning().noquote() << text;
}

void TDefaultCatalogEnvironment::ShowInformation(const QString &text)
{
    Messages.append(text);
    qInfo().noquote() << text;
}

TCatalogEnvironment &CatalogEnvironment()
{
    static TDefaultCatalogEnvironment fallback;
    // Passing null to SetCatalogEnvironment brings the fallback back.
    return g_environment ? *g_environment : fallback;
}

void SetCatalogEnvironment(TCatalogEnvironment *environment)
{
    g_environment = environment;
}
