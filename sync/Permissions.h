#pragma once

#include <collections/CollectionInfo.h>
#include <collections/ShareInfo.h>

#include <functional>
#include <memory>

class HoltApiClient;

namespace PermissionsMemberInfo
{
/** One display row of the sharing pages: a person, their level and kind. */
struct MemberInfo
{
    MemberInfo() = default;
    MemberInfo (juce::String id, juce::String name, ShareInfoFields::PermissionType type, CollectionInfoFields::AccessPermission level,
                CollectionInfoFields::AccessPermission teamLevel, juce::String email, juce::String desc, bool isCurrentUser);

    /** First letters of the first and last word of the name, upper case. */
    juce::String getInitials() const;
    void printUser() const;

    bool group = false;
    bool isCurrentUser = false;
    juce::String id, name, email, desc, initials;
    CollectionInfoFields::AccessPermission level = CollectionInfoFields::none;
    CollectionInfoFields::AccessPermission teamLevel = CollectionInfoFields::none;
    ShareInfoFields::PermissionType type = ShareInfoFields::user;
};
} // namespace PermissionsMemberInfo

/** The editing model of one collection's sharing: fetches its sharing
    record, turns it into display rows, edits a working copy and sends it
    back, then writes the confirmed sharing into the collection's tree.
    Message thread only; a reply that arrives after the object is gone is
    dropped. */
class Permissions
{
public:
    using Rows = juce::Array<PermissionsMemberInfo::MemberInfo>;
    using Callback = std::function<void (ShareInfo, Rows)>;

    Permissions (HoltApiClient* apiClient, CollectionInfo collection);
    ~Permissions();

    void getCollectionPermissions (CollectionInfo collection, Callback callback);
    void setCollectionPermissions (Callback callback);
    void transferOwnerShip (juce::String newOwnerId, Callback callback);
    void setPermission (juce::String memberId, CollectionInfoFields::AccessPermission level, ShareInfoFields::PermissionType kind, bool overwrite);
    void setTeamAccess (CollectionInfoFields::AccessPermission level);
    void changePermissions (juce::String memberId, ShareInfoFields::PermissionType kind, CollectionInfoFields::AccessPermission level, Callback callback);
    void removePermissions (juce::String memberId, ShareInfoFields::PermissionType kind, Callback callback);

    Rows getMemberInfo (ShareInfoFields::PermissionType unused = ShareInfoFields::user) const;
    PermissionsMemberInfo::MemberInfo getCurrentUserInfo() const;
    CollectionInfoFields::AccessPermission getSharePermissionLevelForUser (const juce::String& id, ShareInfoFields::PermissionType kind) const;

    /** Writes the sharing into the collection (and, with the option
        PropagatePermissions on, into every collection below it); the
        listener is left out of the "isShared" notification. */
    static void updateCollectionInfo (CollectionInfo collection, ShareInfo share, juce::ValueTree::Listener* listener);
    juce::String printPermissions (const juce::String& header, bool unused = false) const;

    CollectionInfo collectionInfo;
    ShareInfo shareInfo;

private:
    void applyReply (ShareInfo reply, const Callback& callback);

    HoltApiClient* apiClient = nullptr;
    std::shared_ptr<Permissions*> life;
};
