/*
 * Runs one command's catalog batches. Join begins each catalog's batch once, and Commit ends them
 * all in join order. A destructor reached before Commit takes every batch back.
 */
#include "CatalogBatches.h"

#include "Catalog.h"

TCatalogBatches::~TCatalogBatches()
{
    if (!m_ended)
        Commit(false);
}

void TCatalogBatches::Join(TCatalog *catalog)
{
    if (!catalog || m_ended)
        return;
    for (const TJoined &joined : m_joined)
        if (joined.Catalog == catalog)
            return;
    catalog->BeginUpdate();
    m_joined.push_back({catalog, false});
}

bool TCatalogBatches::Commit(bool ok)
{
    if (m_ended)
        return false;
    m_ended = true;
    bool all = ok;
    for (TJoined &joined : m_joined) {
        if (all) {
            // A failed EndUpdate clears all, so every catalog after it goes to AbandonUpdate
            // instead.
            joined.Kept = joined.Catalog->EndUpdate();
            all = joined.Kept;
        } else {
            joined.Catalog->AbandonUpdate();
        }
    }
    return all;
}

bool TCatalogBatches::Committed(const TCatalog *catalog) const
{
    for (const TJoined &joined : m_joined)
        if (joined.Catalog == catalog)
            return joined.Kept;
    return false;
}
