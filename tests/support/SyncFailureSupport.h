// Failing an operation's syncs one at a time (the sync seam of SafeWrite.h):
// how many sync steps it makes, and a scope in which one of them fails.
#pragma once

#include "SafeWrite.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace TestSupport {

// The file and folder syncs (renames are not counted) the operation makes,
// run once with the sync log on.
inline int CountSyncSteps(const std::function<void()> &operation)
{
    std::vector<TSyncRecord> log;
    SetSyncLog(&log);
    operation();
    SetSyncLog(nullptr);
    return int(std::count_if(log.begin(), log.end(), [](const TSyncRecord &r) { return r.Step != TSyncStep::Rename; }));
}

// Sync step n (counted from the scope's start) fails with EIO; off however
// the scope ends.
struct TFailingSync
{
    explicit TFailingSync(int n) { SetSyncFailure(n); }
    ~TFailingSync() { SetSyncFailure(0); }
    TFailingSync(const TFailingSync &) = delete;
    TFailingSync &operator=(const TFailingSync &) = delete;
};

} // namespace TestSupport
