/*
 * Keeps sounds and collections in arrays so that scanner tests run without a document server, with
 * FakeCollectionsPanel holding the collection tree on top. A sound is first queued and becomes
 * visible to lookups only when flushToMongo adds it or merges it into the record it matches. The
 * panel edits its tree, then saves the changed nodes to the catalogue, which stores them as a flat
 * list. The catalogue's lock guards its arrays; the panel takes no lock of its own.
 */
#include "InMemoryCatalogue.h"

#include "CollectionConstants.h"
#include "DatabaseFieldNames.h"
#include "collections/InfoParser.h"

namespace scanning::test
{
namespace
{
    // Copies the properties into a new sound, so a caller that sets a property on it does not
    // alter the stored record; child nodes are left out.
    MarlSound recordFrom (const juce::ValueTree& document)
    {
        MarlSound sound;
        for (int i = 0; i < document.getNumProperties(); ++i)
        {
            const auto name = document.getPropertyName (i);
            sound.setProperty (name, document.getProperty (name));
        }
        return sound;
    }
} // namespace

void InMemoryCatalogue::addQueuedSound (const MarlSound& sound)
{
    const juce::ScopedLock sl (lock);
    queue.add (MarlSound (sound));
}

// Takes no lock: the caller must hold it, as flushToMongo does. Only records of the same user can
// match. A uuid, when given, decides alone; the path counts only for a record without one. So a
// record with a new uuid for a stored path gives -1 and is added as a second sound.
int InMemoryCatalogue::indexOfMatch (const juce::ValueTree& record) const
{
    const auto user = record.getProperty (metadata::userId).toString();
    const auto uuid = record.getProperty (metadata::uuid).toString();
    const auto path = record.getProperty (metadata::filePath).toString();

    for (int i = 0; i < sounds.size(); ++i)
    {
        const auto& s = sounds.getReference (i);
        if (s.getProperty (metadata::userId).toString() != user)
            continue;
        if ((uuid.isNotEmpty() && s.getProperty (metadata::uuid).toString() == uuid)
            || (uuid.isEmpty() && s.getProperty (metadata::filePath).toString() == path))
            return i;
    }
    return -1;
}

bool InMemoryCatalogue::flushToMongo (const juce::String&)
{
    const juce::ScopedLock sl (lock);
    ++numFlushes;
    if (failFlushes)
    {
        // A failed flush drops the queued sounds; a later flush does not retry them.
        queue.clear();
        return false;
    }

    for (auto& queued : queue)
    {
        auto record = queued.getMetadataTree().createCopy();
        const int index = indexOfMatch (record);
        if (index < 0)
        {
            sounds.add (record);
            continue;
        }

        auto& stored = sounds.getReference (index);
        // Joined before the loop below overwrites userLib: a stored [a] and a queued [b] end as
        // [a, b]. A flush therefore adds memberships and never removes one.
        auto libs = InfoParser::toStringArray (stored.getProperty (metadata::userLib));
        for (auto& id : InfoParser::toStringArray (record.getProperty (metadata::userLib)))
            libs.addIfNotAlreadyThere (id);
        // Properties the new record lacks keep their stored value.
        for (int p = 0; p < record.getNumProperties(); ++p)
        {
            const auto name = record.getPropertyName (p);
            stored.setProperty (name, record.getProperty (name), nullptr);
        }
        stored.setProperty (metadata::userLib, InfoParser::toVarArray (libs), nullptr);
    }
    queue.clear();
    return true;
}

// Tries the uuid first and, unlike indexOfMatch, falls back to the path when it is not found; the
// user is not compared. The path Cloud is never searched for. An empty sound means that nothing
// matched.
MarlSound InMemoryCatalogue::findDocument (const juce::String& uuid, const juce::String& filePath)
{
    const juce::ScopedLock sl (lock);
    if (uuid.isEmpty() && filePath.isEmpty())
        return {};
    for (auto& s : sounds)
        if (uuid.isNotEmpty() && s.getProperty (metadata::uuid).toString() == uuid)
            return recordFrom (s);
    if (filePath.isNotEmpty() && filePath != "Cloud")
        for (auto& s : sounds)
            if (s.getProperty (metadata::filePath).toString() == filePath)
                return recordFrom (s);
    return {};
}

void InMemoryCatalogue::saveUserCollection (CollectionInfo collection, bool, bool)
{
    const juce::ScopedLock sl (lock);
    auto copy = collection.getTree().createCopy();
    // Only the node itself is stored; nested collections need a save of their own.
    copy.removeAllChildren (nullptr);
    for (auto& c : collections)
    {
        if (c.getProperty ("id").toString() == collection.collectionId())
        {
            // Replaced in place, so saving an id again neither duplicates it nor changes the
            // order.
            c = copy;
            return;
        }
    }
    collections.add (copy);
}

std::optional<juce::Array<MarlSound>> InMemoryCatalogue::getSoundsInCollectionByIdThreadSafe (const juce::String& collectionId)
{
    juce::Array<MarlSound> result;
    for (auto& s : soundsIn (collectionId))
        result.add (recordFrom (s));
    return result;
}

// Paths are compared with case. Every requested folder ends up in found or in missing; two
// collections watching one folder are both returned.
ScanCatalogue::FolderCollectionResult InMemoryCatalogue::findCollectionsForFoldersWithMissing (const juce::StringArray& folderPaths)
{
    const juce::ScopedLock sl (lock);
    FolderCollectionResult result;
    juce::StringArray foundPaths;
    for (auto& c : collections)
    {
        const auto watched = c.getProperty (CollectionInfoFields::watchedPath).toString();
        if (watched.isNotEmpty() && folderPaths.contains (watched, false))
        {
            result.found.add (CollectionInfo (c.createCopy()));
            foundPaths.add (watched);
        }
    }
    for (auto& p : folderPaths)
        if (! foundPaths.contains (p))
            result.missing.add (p);
    return result;
}

// Results come in stored order, not in the order of ids, and unknown ids are left out.
std::optional<juce::Array<CollectionInfo>> InMemoryCatalogue::getCollectionsByIdsThreadSafe (const juce::StringArray& ids)
{
    const juce::ScopedLock sl (lock);
    juce::Array<CollectionInfo> result;
    for (auto& c : collections)
        if (ids.contains (c.getProperty ("id").toString()))
            result.add (CollectionInfo (c.createCopy()));
    return result;
}

std::optional<juce::Array<CollectionInfo>> InMemoryCatalogue::getSystemCollectionsThreadSafe()
{
    const juce::ScopedLock sl (lock);
    juce::Array<CollectionInfo> result;
    for (auto& c : collections)
        if (c.getProperty ("userId").toString() == CollectionInfoFields::systemCollectionUserId)
            result.add (CollectionInfo (c.createCopy()));
    return result;
}

CollectionInfo InMemoryCatalogue::findCollectionForFolder (const juce::String& folderPath)
{
    const juce::ScopedLock sl (lock);
    for (auto& c : collections)
        if (c.getProperty (CollectionInfoFields::watchedPath).toString() == folderPath)
            return CollectionInfo (c.createCopy());
    return {};
}

// Only userId is set here, because the flush matches within one user; a sound joins the collection
// through the userLib it already carries. The lock is taken per call, not over the whole update.
void InMemoryCatalogue::updateCollectionMembers (const CollectionInfo& collection, const juce::Array<MarlSound>& list, bool)
{
    for (auto sound : list)
    {
        MarlSound copy (sound);
        copy.setProperty (metadata::userId, collection.userId());
        addQueuedSound (copy);
    }
    flushToMongo (getCurrentDatabaseName());
}

// Done before returning, despite the name. The given ids are compared with soundID if the record
// has one and with uuid otherwise. The sound stays stored even when no collection is left.
void InMemoryCatalogue::removeSoundsByIdFromCollectionAsync (const CollectionInfo& collection, const juce::StringArray& soundIds, bool)
{
    const juce::ScopedLock sl (lock);
    for (auto& s : sounds)
    {
        const auto id = s.getProperty ("soundID").toString().isNotEmpty() ? s.getProperty ("soundID").toString()
                                                                          : s.getProperty (metadata::uuid).toString();
        if (! soundIds.contains (id))
            continue;
        auto libs = InfoParser::toStringArray (s.getProperty (metadata::userLib));
        libs.removeString (collection.collectionId());
        s.setProperty (metadata::userLib, InfoParser::toVarArray (libs), nullptr);
    }
}

bool InMemoryCatalogue::deleteUserCollections (const juce::Array<CollectionInfo>& list)
{
    const juce::ScopedLock sl (lock);
    for (auto& c : list)
        for (int i = collections.size(); --i >= 0;)
            if (collections.getReference (i).getProperty ("id").toString() == c.collectionId())
                collections.remove (i);
    return true;
}

// The array is a copy but its ValueTrees still refer to the stored records, so later flushes show
// through them; soundsIn and soundAt return detached copies.
juce::Array<juce::ValueTree> InMemoryCatalogue::getSounds() const
{
    const juce::ScopedLock sl (lock);
    return sounds;
}

juce::Array<juce::ValueTree> InMemoryCatalogue::soundsIn (const juce::String& collectionId) const
{
    const juce::ScopedLock sl (lock);
    juce::Array<juce::ValueTree> result;
    for (auto& s : sounds)
        if (InfoParser::toStringArray (s.getProperty (metadata::userLib)).contains (collectionId))
            result.add (s.createCopy());
    return result;
}

juce::ValueTree InMemoryCatalogue::soundAt (const juce::String& path) const
{
    const juce::ScopedLock sl (lock);
    for (auto& s : sounds)
        if (s.getProperty (metadata::filePath).toString() == path)
            return s.createCopy();
    return {};
}

juce::Array<juce::ValueTree> InMemoryCatalogue::getCollections() const
{
    const juce::ScopedLock sl (lock);
    return collections;
}

int InMemoryCatalogue::getNumQueued() const
{
    const juce::ScopedLock sl (lock);
    return queue.size();
}

//==============================================================================
FakeCollectionsPanel::FakeCollectionsPanel (InMemoryCatalogue& c)
    : catalogue (c)
{
    root.setCollectionId (CollectionInfoConstants::sectionIdRoot);
    CollectionInfo system;
    system.setCollectionId (CollectionInfoConstants::sectionIdSystem);
    system.setUserId (CollectionInfoFields::systemCollectionUserId);
    system.setName ("System Collections");
    root.getTree().appendChild (system.getTree(), nullptr);
    catalogue.saveUserCollection (system, false, false);
}

juce::ValueTree FakeCollectionsPanel::getCollectionNode (const juce::String& collectionId)
{
    if (collectionId.isEmpty() || collectionId == CollectionInfoConstants::sectionIdRoot)
        return root.getTree();
    return CollectionInfo::findChildTreeById (root.getTree(), collectionId);
}

// An empty parentId means the system section; an unknown one gives an empty collection and changes
// nothing.
CollectionInfo FakeCollectionsPanel::addNewCollection (const juce::String& name, const juce::String& parentId, const juce::File& folder,
                                                       int index, bool, bool, bool)
{
    auto parentNode = getCollectionNode (parentId.isEmpty() ? CollectionInfoConstants::sectionIdSystem : parentId);
    if (! parentNode.isValid())
        return {};

    CollectionInfo parent (parentNode);
    CollectionInfo created;
    created.setName (name);
    // The owner comes from the parent, so a collection under the system section is also returned
    // by getSystemCollectionsThreadSafe.
    created.setUserId (parent.userId());
    // The child node and created share one tree, so the id and path set afterwards reach the child
    // too. They must be set before the saves, which find a record by its id. An index of -1
    // appends.
    parentNode.addChild (created.getTree(), index, nullptr);
    created.setCollectionId (juce::Uuid().toString());
    if (folder != juce::File())
        created.setWatchedPath (folder.getFullPathName());
    parent.updateChildIds();

    catalogue.saveUserCollection (created, false, false);
    catalogue.saveUserCollection (parent, false, false);
    return created;
}

bool FakeCollectionsPanel::removeCollection (const juce::String& collectionId)
{
    auto node = getCollectionNode (collectionId);
    if (! node.isValid() || node == root.getTree())
        return false;
    // Read before the removal, since a detached node has no parent.
    auto parentNode = node.getParent();
    parentNode.removeChild (node, nullptr);
    CollectionInfo parent (parentNode);
    parent.updateChildIds();
    catalogue.saveUserCollection (parent, false, false);
    catalogue.deleteUserCollections ({ CollectionInfo (node) });
    return true;
}

// Marks the tree only; the catalogue's records are not updated. Unknown ids are skipped, but an
// empty id means the root.
void FakeCollectionsPanel::markCollectionsNeedRescan (const juce::StringArray& ids, bool stale)
{
    for (auto& id : ids)
    {
        auto node = getCollectionNode (id);
        if (node.isValid())
            node.setProperty (CollectionInfoFields::needsRescanProperty, stale, nullptr);
    }
}

// Names come in tree order; an unknown id gives an empty list.
juce::StringArray FakeCollectionsPanel::childNames (const juce::String& collectionId)
{
    juce::StringArray names;
    auto node = getCollectionNode (collectionId);
    for (int i = 0; i < node.getNumChildren(); ++i)
        names.add (CollectionInfo (node.getChild (i)).name());
    return names;
}
} // namespace scanning::test
