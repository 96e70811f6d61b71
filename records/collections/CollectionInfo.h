#pragma once

#include "RecordConstants.h"

#include <juce_data_structures/juce_data_structures.h>

/** The record of one node of the collection tree: a thin handle on a value
    tree of type "collections". Copies share the tree, so a write through any
    copy reaches every holder and every tree listener. Writes pass no undo
    manager and notify only when the stored value changes.

    Copying or wrapping a record may write to its tree (the id and a missing
    unique id are re-applied), so a record whose tree the message thread
    holds must not be copied on another thread. */
class CollectionInfo
{
public:
    CollectionInfo();
    explicit CollectionInfo (const juce::var& json);
    CollectionInfo (const CollectionInfo& other);
    explicit CollectionInfo (const juce::ValueTree& tree);
    CollectionInfo& operator= (const CollectionInfo& other);

    void initialize();

    juce::ValueTree& getTree() noexcept { return tree; }
    const juce::ValueTree& getTree() const noexcept { return tree; }
    bool isValid() const noexcept { return tree.isValid(); }

    // Identity
    juce::String id() const;
    juce::String collectionId() const;
    void setId (const juce::String& newId);
    void setCollectionId (const juce::String& newId);
    juce::int64 uniqueId() const;
    void setUniqueId (juce::int64 newUniqueId);
    juce::int64 updateUniqueId (bool force);
    juce::String nodeString() const;
    juce::int64 getNodeIdForChildInParent (const juce::String& childId);

    /** The 31-multiplier hash of a text's code points, as a signed 32-bit
        value sign-extended to 64 bits. */
    static juce::int64 hashNodeString (const juce::String& text);

    // Children and lookup
    juce::StringArray childIds() const;
    void setChildIds (const juce::StringArray& ids);
    void updateChildIds();
    void updateChildUniqueIds();
    juce::Array<juce::int64> childUniqueIds() const;
    static juce::ValueTree findChildTreeById (const juce::ValueTree& parent, const juce::String& id);
    CollectionInfo getChildCollectionById (const juce::String& id) const;
    CollectionInfo getChildCollectionByUniqueId (juce::int64 uniqueId);

    // Search scope
    bool isSearched() const;
    void setSearched (bool searched);
    void setSearchedRecursive (bool searched);
    juce::Array<CollectionInfo> getSearchedCollections() const;
    juce::Array<CollectionInfo> getUnsearchedCollections() const;

    // Permissions
    int access() const;
    void setAccess (int level);
    juce::StringArray getPermissions (CollectionInfoFields::AccessPermission level, ShareInfoFields::PermissionType type) const;
    void setReaders (juce::StringArray members, ShareInfoFields::PermissionType type);
    void setWriters (juce::StringArray members, ShareInfoFields::PermissionType type);
    void setAdmins (juce::StringArray members, ShareInfoFields::PermissionType type);
    /** The property of a member list: "readers", "writers", "admins", their
        team twins for a type of 2 or more, "ownerId" for the owner; empty
        for `none`. The sharing record uses the same keys. */
    static juce::String permissionKey (CollectionInfoFields::AccessPermission level, ShareInfoFields::PermissionType type);

    int getTeamAccess() const;
    void setTeamAccess (CollectionInfoFields::AccessPermission level);
    bool isShared() const;
    void setIsShared (bool shared);

    // Appearance and kind
    juce::String icon() const;
    void setIcon (const juce::String& identifier);
    juce::String colour() const;
    void setColour (const juce::String& colourText);
    juce::String iconPath() const;
    juce::String getWatchedPath() const;
    void setWatchedPath (const juce::String& path);
    bool isHeading() const;
    void setIsHeading (bool heading);
    void setExpanded (bool expanded);
    void setTargeted (bool targeted);
    bool isSystemCollection() const;
    bool isSubscriptionProduct() const;
    void setIsSubscriptionProduct (bool isProduct);
    void triggerValueTreeListeners();

    // Plain properties
    juce::String name() const;
    void setName (const juce::String& text);
    juce::String description() const;
    void setDescription (const juce::String& text);
    juce::String url() const;
    void setUrl (const juce::String& text);
    juce::String imageUrl() const;
    void setImageUrl (const juce::String& text);
    juce::String iconUrl() const;
    void setIconUrl (const juce::String& text);
    juce::String sourceId() const;
    void setSourceId (const juce::String& text);
    juce::String userId() const;
    void setUserId (const juce::String& text);
    juce::int64 version() const;
    void setVersion (juce::int64 newVersion);
    int getSyncState() const;
    void setSyncState (int state);

private:
    juce::ValueTree tree;
    juce::UndoManager* undoManager = nullptr;

    juce::var get (const juce::String& key, const juce::var& fallback = {}) const;
    void set (const juce::String& key, const juce::var& value);
    void setList (CollectionInfoFields::AccessPermission level, const juce::StringArray& members, ShareInfoFields::PermissionType type);

    JUCE_LEAK_DETECTOR (CollectionInfo)
};
