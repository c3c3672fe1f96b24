// The catalogs one command of the window changes, each in one batch
// (TCatalog::BeginUpdate): begun the first time the command touches the
// catalog, ended together when the command is done. A command that moves
// entries between catalogs joins the catalog that receives them first, so
// that it commits first: should the giving one then fail, the entries are
// in both, never in neither.
#pragma once

#include <vector>

class TCatalog;

class TCatalogBatches
{
public:
    TCatalogBatches() = default;
    // A command that did not reach Commit keeps none of its changes.
    ~TCatalogBatches();
    TCatalogBatches(const TCatalogBatches &) = delete;
    TCatalogBatches &operator=(const TCatalogBatches &) = delete;

    // Begins the catalog's batch unless it is already in this command's.
    void Join(TCatalog *catalog);
    // Ends the batches in the order joined. With ok (every change was
    // taken), each is committed until one fails; that one has taken all of
    // its changes back and shown why, and the rest are taken back quietly.
    // Without ok every batch is taken back; the one whose change failed
    // shows its error, once. True when every batch is on disk (or inside
    // an outer batch of its catalog).
    bool Commit(bool ok);
    // After Commit: whether this catalog's batch was kept.
    bool Committed(const TCatalog *catalog) const;

private:
    struct TJoined
    {
        TCatalog *Catalog;
        bool Kept;
    };
    std::vector<TJoined> m_joined;
    bool m_ended = false;
};
