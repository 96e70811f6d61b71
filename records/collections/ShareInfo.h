#pragma once

#include "RecordConstants.h"

#include <juce_data_structures/juce_data_structures.h>

/** The sharing state of one collection as the web API's share endpoint
    delivers and accepts it: member lists per level for users and teams, the
    owner, the team access level and the member names. A handle on a value
    tree of type "share"; copies share the tree. Used on the message thread. */
class ShareInfo
{
public:
    /** A new, empty tree of type "share". */
    ShareInfo();

    /** From a share reply: nested objects become child trees, arrays and
        plain values properties; "collectionId" falls back to "id"; the
        "members" object is split into member ids and names. */
    explicit ShareInfo (const juce::var& json);

    juce::String collectionId() const;
    void setCollectionId (const juce::String& id);
    bool overwrite() const;
    void setOverwrite (bool shouldOverwrite);
    juce::String getOwner() const;
    int getTeamAccess() const;
    void setTeamAccess (CollectionInfoFields::AccessPermission level);
    bool isShared() const;

    juce::StringArray getPermissions (CollectionInfoFields::AccessPermission level, ShareInfoFields::PermissionType type) const;
    juce::StringArray getReaders (ShareInfoFields::PermissionType type) const;
    juce::StringArray getWriters (ShareInfoFields::PermissionType type) const;
    juce::StringArray getAdmins (ShareInfoFields::PermissionType type) const;
    void setReaders (juce::StringArray members, ShareInfoFields::PermissionType type);
    void setWriters (juce::StringArray members, ShareInfoFields::PermissionType type);
    void setAdmins (juce::StringArray members, ShareInfoFields::PermissionType type);

    void addPermission (juce::String member, CollectionInfoFields::AccessPermission level, ShareInfoFields::PermissionType type);
    void setPermission (juce::String member, CollectionInfoFields::AccessPermission level, ShareInfoFields::PermissionType type);

    juce::NamedValueSet getMembers() const;

    /** The request object; the flag adds "members". */
    juce::var toJson (bool includeMembers) const;

    juce::ValueTree& getTree() noexcept { return tree; }

private:
    juce::ValueTree tree;
    juce::UndoManager* undoManager = nullptr;

    juce::StringArray getList (CollectionInfoFields::AccessPermission level, ShareInfoFields::PermissionType type) const;
    void setList (CollectionInfoFields::AccessPermission level, const juce::StringArray& members, ShareInfoFields::PermissionType type);

    JUCE_LEAK_DETECTOR (ShareInfo)
};
