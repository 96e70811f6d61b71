#pragma once

#include "CollectionConstants.h"

// Constants of the collection and sharing records that the shared constants
// header does not carry yet. Kept here, under the names the records use,
// until they move next to their siblings.

namespace CollectionInfoConstants
{
inline const juce::String sectionNameCollections { "My Collections" };
inline const juce::String sectionNameStore { "Store" };
} // namespace CollectionInfoConstants

namespace CollectionInfoFields
{
/** Local edits of a collection's details that the cloud is not yet known to
    hold, kept with the record (and its document) so that a replaced edit is
    told also after a restart: the edited property names, and the version the
    upload that carried them made (0 while not sent). */
inline const juce::String pendingEdits { "pendingEdits" };
inline const juce::String pendingEditsVersion { "pendingEditsVersion" };

/** The signed-in user's level on a collection, stored as an int. */
enum AccessPermission
{
    none = 0,
    reader = 1,
    writer = 2,
    admin = 3,
    owner = 4
};

/** Sync steps and states of a collection, stored as an int in "syncState". */
enum SyncState
{
    Deleted = 1,
    NewFromCloud = 2,
    NeedsToSync = 3,
    HierarchyChanged = 4,
    PermissionChanged = 5,
    SaveCloudInfo = 6,
    UploadLocalInfo = 7,
    DownloadFromApi = 8,
    UploadToApi = 9,
    BumpVersion = 10,
    Synced = 11,
    Failed = 12
};
} // namespace CollectionInfoFields

namespace ShareInfoFields
{
/** Which member lists an operation reads or writes: below 2 the user lists,
    2 and above the lists of teams; `both` also writes the user lists. */
enum PermissionType
{
    user = 1,
    team = 2,
    both = 4
};
} // namespace ShareInfoFields

namespace HistoryInfoFields::Action
{
inline const juce::String add { "add" };
} // namespace HistoryInfoFields::Action
