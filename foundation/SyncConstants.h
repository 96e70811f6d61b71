#pragma once

namespace SyncConstants
{
/** The sync state of one collection or of the whole collection cache. */
enum SyncStatus
{
    syncing = 0,
    upToDate = 1,
    failed = 2,
    failedWithoutRetry = 3,
    paused = 4
};
} // namespace SyncConstants
