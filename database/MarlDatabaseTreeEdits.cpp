// Edits of the stored collection trees: save, move, copy with sounds, delete
// with background clean-up of the sounds, and the repair of a tree.

#include "MarlDatabase.h"

#include "CollectionDocument.h"
#include "DatabaseThreadJobManager.h"
#include "MarlDatabaseUpdater.h"
#include "StoreBson.h"
#include "driver/BsonBuilder.h"

#include <CollectionConstants.h>
#include <collections/CollectionInfo.h>
#include <MarlLogger.h>
#include <SearchConstants.h>

#include <set>

using bsoncxx::builder::basic::kvp;
using bsoncxx::builder::basic::make_array;
using bsoncxx::builder::basic::make_document;
using StoreBson::errorDetails;
using StoreBson::stringArray;

namespace
{
std::string str (const juce::String& text)
{
    return text.toStdString();
}

// Unique ids are stored as decimal text. Filters and $pull values need the same form, because
// MongoDB does not match a string against a number.
std::string decimal (juce::int64 value)
{
    return std::to_string (value);
}

// The user id decides this, not the place in the tree. The answer selects the stored collection
// that the edits below write to.
bool isSystem (const CollectionInfo& c)
{
    return c.userId() == CollectionInfoFields::systemCollectionUserId;
}

// Overload for vectors; the StoreBson function of the same name serves the juce::StringArray lists
// of the delete code.
bsoncxx::array::value stringArray (const std::vector<std::string>& strings)
{
    bsoncxx::builder::basic::array array;
    for (const auto& s : strings)
        array.append (s);
    return array.extract();
}

std::vector<std::string> stringsOf (const bsoncxx::document::element& element)
{
    std::vector<std::string> strings;
    for (const auto& s : CollectionDocument::stringArrayOf (element))
        strings.push_back (s.toStdString());
    return strings;
}

// The failure result of createNewUserCollection, and what takeBackIncompleteCopy leaves in a copy
// root that was empty before the copy.
CollectionInfo emptyCollectionRecord()
{
    CollectionInfo record { juce::ValueTree (CollectionInfoFields::collectionType) };
    record.initialize();
    return record;
}

/** The System Collections heading, attached under a root in memory: its
    unique id is then the one a rebuild of the tree looks for. */
bool isAttachedSystemSection (const CollectionInfo& c)
{
    // The parent must have an id of its own. A section that stands alone, or under a node without
    // an id, does not qualify, and moveUserCollection then refuses to store it.
    const auto parent = c.getTree().getParent();
    return c.collectionId() == CollectionInfoConstants::sectionIdSystem && isSystem (c) && parent.isValid()
           && CollectionInfo (parent).collectionId().isNotEmpty();
}

bool contains (const std::vector<std::string>& list, const std::string& value)
{
    // A linear search. adoptOrphanedCollections calls it inside loops over all collections, so the
    // cost there grows with the square of their number.
    return std::find (list.begin(), list.end(), value) != list.end();
}

/** How deep copyUserCollection is in its own recursion (under the store
    lock, on the thread that holds it): only the outermost call takes back an
    incomplete copy. */
int copyNesting = 0;

// Counts by scope, so that each way out of copyUserCollection, an exception included, brings the
// counter back down. For a collection with one level of children the counter reads 1 in the call
// for the collection and 2 in the calls for its children.
struct CopyNesting
{
    CopyNesting() { ++copyNesting; }
    ~CopyNesting() { --copyNesting; }
    bool outermost() const { return copyNesting == 1; }
};
} // namespace

// System collections share one stored collection, while the others go to that of the signed-in
// user. With nobody signed in the result for a non-system collection is an empty name.
std::string MarlDatabase::collectionsCollectionFor (const CollectionInfo& collection)
{
    return isSystem (collection) ? std::string ("system") : getUserCollectionDbName ({}).toStdString();
}

// Writes the record itself and then, if `recursive` is set, its children one by one through the
// same method. The result is true when no write raised a driver error. If the record's own write
// fails, its children are not attempted.
bool MarlDatabase::saveUserCollection (const CollectionInfo& collection, bool recursive, bool matchIdOnly)
{
    const juce::ScopedLock sl (storeLock);
    auto* c = messageThreadClient();
    if (c == nullptr)
        return false;

    auto record = collection;
    // Chosen before a missing user id is filled in below. An empty user id does not count as
    // system, so such a record goes to the user's own collection.
    const auto target = collectionsCollectionFor (record);
    const auto id = str (record.collectionId());

    // The filter decides what the upsert below does when a unique id has changed. If the store
    // holds a collection under unique id 5 and the record now says 7, matching by id alone updates
    // that document, while matching by both finds none and inserts a second document with the same
    // `userLibId`.
    const auto filter = matchIdOnly ? make_document (kvp ("userLibId", id))
                                    : make_document (kvp ("userLibId", id), kvp ("uniqueId", decimal (record.uniqueId())));

    if (record.userId().isEmpty())
    {
        MarlLogger::getInstance().logVerbose ("MarlDatabase::saveUserCollection:",
                                              "CollectionId: " + record.collectionId() + ": collection has no userId but is being saved!");
        record.setUserId (signedInUserId());
    }

    try
    {
        mongocxx::options::update options;
        options.upsert = true;
        auto collections = c->database (str (getCurrentDatabaseName()))[target];
        // $set changes the fields that the record supplies and leaves other fields of a stored
        // document alone; with the upsert option, a document that does not exist yet is inserted.
        collections.update_one (filter.view(), make_document (kvp ("$set", CollectionDocument::create (record))), options);
    }
    catch (const mongocxx::exception& e)
    {
        MarlLogger::getInstance().logError ("MarlDatabase::saveUserCollection:", "Mongo error while saving user collection: " + errorDetails (e));
        return false;
    }

    bool savedAll = true;
    if (recursive)
    {
        const auto tree = record.getTree();
        // The call stands to the left of `&& savedAll`, so the remaining siblings are still saved
        // after one has failed. Swapping the operands would stop at the first failure.
        for (int i = 0; i < tree.getNumChildren(); ++i)
            savedAll = saveUserCollection (CollectionInfo (tree.getChild (i)), true, matchIdOnly) && savedAll;
    }
    return savedAll;
}

// Inserts the new document first and lists it in its section second. Callers get the new record,
// or a blank one when there is no client or a write fails; no driver exception leaves the method.
CollectionInfo MarlDatabase::createNewUserCollection (const juce::String& name, const CollectionInfo& parent, const juce::String& watchedPath)
{
    const juce::ScopedLock sl (storeLock);
    auto* c = messageThreadClient();
    if (c == nullptr)
        return emptyCollectionRecord();

    // A parent without an id counts as a user parent, whatever its user id says.
    const bool system = parent.collectionId().isNotEmpty() && isSystem (parent);
    const auto target = system ? std::string ("system") : getUserCollectionDbName ({}).toStdString();

    CollectionInfo created { juce::ValueTree (CollectionInfoFields::collectionType) };
    created.initialize();
    created.setName (name);
    created.setUserId (system ? CollectionInfoFields::systemCollectionUserId : signedInUserId());
    created.setSourceId (Search::SourceId::Local);
    created.setSyncState (0);
    if (watchedPath.isNotEmpty())
        created.setWatchedPath (watchedPath);
    const auto newId = juce::Uuid().toString();
    created.setCollectionId (newId);
    auto parentRecord = parent;
    // The unique id is derived from the parent and the new collection id, so the id has to be
    // drawn first.
    created.setUniqueId (parentRecord.getNodeIdForChildInParent (newId));

    const auto document = createMongoDocFromCollectionInfo (created);
    MarlLogger::getInstance().logVerbose ("<< MarlDatabase::createNewUserCollection:", "JSON: " + juce::String (bsoncxx::to_legacy_json (document.view())));

    // Tells the handler which of the two writes failed. If it is still false, nothing was stored
    // and there is nothing to remove.
    bool inserted = false;
    try
    {
        auto collections = c->database (str (getCurrentDatabaseName()))[target];
        collections.insert_one (document.view());
        inserted = true;

        const auto sectionRoot = system ? CollectionInfoConstants::sectionIdSystem : CollectionInfoConstants::sectionIdRoot;
        // Both lists are extended in one update, because an entry in `children` and its unique id
        // in `childUniqueIds` belong together by position.
        collections.update_one (make_document (kvp ("userLibId", str (sectionRoot))),
                                make_document (kvp ("$push", make_document (kvp ("children", str (newId)),
                                                                            kvp ("childUniqueIds", decimal (created.uniqueId()))))));
    }
    catch (const mongocxx::exception& e)
    {
        MarlLogger::getInstance().logError ("MarlDatabase::createNewUserCollection:",
                                            "Mongo error while creating new user collection: " + errorDetails (e));
        // A document that no parent lists would never show up in any tree.
        if (inserted)
        {
            try
            {
                // This removal has a handler of its own, so a second driver error is logged and
                // the caller still gets the blank record.
                c->database (str (getCurrentDatabaseName()))[target].delete_one (make_document (kvp ("userLibId", str (newId))));
            }
            catch (const mongocxx::exception& removal)
            {
                MarlLogger::getInstance().logError ("MarlDatabase::createNewUserCollection:",
                                                    "Mongo error while removing unlinked collection: " + errorDetails (removal));
            }
        }
        return emptyCollectionRecord();
    }

    announceCollectionsChangedNow();
    return created;
}

// Changes the `name` field alone and matches by collection id, so no other field of the stored
// document is rewritten from the caller's record. True means that the driver raised no error, not
// that a document was found.
bool MarlDatabase::renameUserCollection (const CollectionInfo& collection, const juce::String& newName)
{
    const juce::ScopedLock sl (storeLock);
    auto* c = messageThreadClient();
    if (c == nullptr)
        return false;

    const auto target = collectionsCollectionFor (collection);
    const auto filter = make_document (kvp ("userLibId", str (collection.collectionId())));
    MarlLogger::getInstance().logVerbose ("MarlDatabase::renameUserCollection:",
                                          "Renaming User Collection: " + juce::String (bsoncxx::to_legacy_json (filter.view())));
    const auto update = make_document (kvp ("$set", make_document (kvp ("name", str (newName)))));
    MarlLogger::getInstance().logVerbose ("MarlDatabase::renameUserCollection:",
                                          "New User Collection Name: " + juce::String (bsoncxx::to_legacy_json (update.view())));
    try
    {
        c->database (str (getCurrentDatabaseName()))[target].update_one (filter.view(), update.view());
    }
    catch (const mongocxx::exception& e)
    {
        MarlLogger::getInstance().logError ("MarlDatabase::renameUserCollection:",
                                            "Mongo error while renaming user collection: " + juce::String (e.code().message())
                                                + "...\nError: " + juce::String (e.what()));
        return false;
    }
    sendCollectionsChanged();
    return true;
}

// Works on the stored lists in three steps: enter the collection in the new parent's lists, take
// it out of the other documents that list it, then store the new unique id. Position counts from 0
// and a negative one means the end. copyUserCollection also uses this method to place a fresh copy
// that has no parent yet.
bool MarlDatabase::moveUserCollection (const CollectionInfo& collection, const CollectionInfo& newParent, int position)
{
    const juce::ScopedLock sl (storeLock);
    auto record = collection;
    // A collection cannot become its own child; this is refused before anything is written.
    if (record.id() == newParent.id())
        return false;
    auto* c = messageThreadClient();
    if (c == nullptr)
        return false;

    const auto id = str (record.id());
    const auto currentUniqueId = decimal (record.uniqueId());
    // The unique id depends on the parent, so a move changes it. The old value is kept as well,
    // since the other documents still list the collection under it.
    const auto newUniqueId = CollectionInfo (newParent).getNodeIdForChildInParent (record.id());
    const auto newUniqueIdText = decimal (newUniqueId);

    auto newParentId = newParent.id();
    // A parent without an id stands for the top of its kind, so the section document of that kind
    // takes its place.
    if (newParentId.isEmpty())
        newParentId = isSystem (newParent) ? CollectionInfoConstants::sectionIdSystem : CollectionInfoConstants::sectionIdRoot;

    const auto newParentFilter = make_document (kvp ("userLibId", str (newParentId)));
    const auto newParentTarget = collectionsCollectionFor (newParent);

    // Serves the log line below. The write itself replaces both lists as a whole, since one update
    // cannot both pull from and push to the same array.
    bsoncxx::document::value insertion = position < 0
                                             ? make_document (kvp ("$push", make_document (kvp ("children", id), kvp ("childUniqueIds", newUniqueIdText))))
                                             : make_document (kvp ("$push", make_document (kvp ("children", make_document (kvp ("$each", make_array (id)), kvp ("$position", bsoncxx::types::b_int32 { position }))),
                                                                                           kvp ("childUniqueIds", make_document (kvp ("$each", make_array (newUniqueIdText)), kvp ("$position", bsoncxx::types::b_int32 { position }))))));

    MarlLogger::getInstance().logVerbose ("MarlDatabase::moveUserCollection:",
                                          "Moving User Collection: " + juce::String (bsoncxx::to_json (insertion.view()))
                                              + "\n...to: " + juce::String (bsoncxx::to_json (newParentFilter.view())));

    try
    {
        auto db = c->database (str (getCurrentDatabaseName()));

        // The collection goes into its new parent first, so that a failure
        // part way leaves it listed twice rather than nowhere. Within the new
        // parent an earlier entry of the same collection (a move inside one
        // parent) is dropped in the same write, keeping both lists in step.
        auto parents = db[newParentTarget];
        // The lists are read from the store, not from the caller's tree, so children that the tree
        // in memory does not know of are kept.
        auto parentDoc = parents.find_one (newParentFilter.view());
        if (! parentDoc && isAttachedSystemSection (newParent))
        {
            // The collection sync stores the System section only on a pass
            // after it was attached under the root. A collection put under it
            // before then would be listed by no stored parent and missing from
            // the tree after a restart, so the section is stored as it stands.
            saveUserCollection (newParent, false, false);
            parentDoc = parents.find_one (newParentFilter.view());
        }
        if (! parentDoc)
        {
            MarlLogger::getInstance().logError ("MarlDatabase::moveUserCollection:", "New parent collection not found: " + newParentId);
            return false;
        }

        auto children = stringsOf ((*parentDoc)["children"]);
        auto uniqueIds = stringsOf ((*parentDoc)["childUniqueIds"]);
        // Runs backwards, so that erasing an entry does not shift those still to be visited. The
        // size test covers documents whose two lists differ in length.
        for (size_t i = children.size(); i-- > 0;)
            if (children[i] == id)
            {
                children.erase (children.begin() + static_cast<std::ptrdiff_t> (i));
                if (i < uniqueIds.size())
                    uniqueIds.erase (uniqueIds.begin() + static_cast<std::ptrdiff_t> (i));
            }
        // The earlier entry is gone by now, so the position counts in the list without the moved
        // collection. Moving a to position 2 in a, b, c first leaves b, c and then gives b, c, a.
        // A position past the end is cut back to the end: 10 in a list of two also appends.
        const auto insertAt = [position] (std::vector<std::string>& list, const std::string& value) {
            const auto index = position < 0 ? list.size() : std::min (list.size(), static_cast<size_t> (position));
            list.insert (list.begin() + static_cast<std::ptrdiff_t> (index), value);
        };
        insertAt (children, id);
        insertAt (uniqueIds, newUniqueIdText);

        parents.update_one (newParentFilter.view(),
                            make_document (kvp ("$set", make_document (kvp ("children", stringArray (children)), kvp ("childUniqueIds", stringArray (uniqueIds))))));

        // Then out of every other document that lists it.
        const auto removal = make_document (kvp ("$pull", make_document (kvp ("children", id), kvp ("childUniqueIds", currentUniqueId))));
        // Without this exception the pull would take out the entry just written whenever the new
        // parent lives in the collection being cleaned.
        const auto exceptNewParent = make_document (kvp ("userLibId", make_document (kvp ("$ne", str (newParentId)))));
        const auto pullFrom = [&] (const std::string& target) {
            db[target].update_many (target == newParentTarget ? exceptNewParent.view() : bsoncxx::document::view(), removal.view());
        };

        // If the record hangs in a tree, its parent there tells which stored collection to clean.
        // A record without a usable parent, such as the root of a fresh copy, says nothing about
        // where it is listed, so both kinds are cleaned.
        const CollectionInfo oldParent (record.getTree().getParent());
        if (record.getTree().getParent().isValid() && oldParent.collectionId().isNotEmpty())
        {
            pullFrom (collectionsCollectionFor (oldParent));
        }
        else
        {
            pullFrom ("system");
            const auto userCollection = getUserCollectionDbName ({}).toStdString();
            // The name is empty when nobody is signed in, and no collection can be addressed by an
            // empty name.
            if (! userCollection.empty())
                pullFrom (userCollection);
        }

        parents.update_one (make_document (kvp ("id", id), kvp ("uniqueId", currentUniqueId)),
                            make_document (kvp ("$set", make_document (kvp ("uniqueId", newUniqueIdText)))));
        record.setUniqueId (newUniqueId);
    }
    catch (const mongocxx::exception& e)
    {
        MarlLogger::getInstance().logError ("MarlDatabase::moveUserCollection:", "Mongo error while moving user collection: " + errorDetails (e));
        return false;
    }

    sendCollectionsChanged();
    return true;
}

// Copies depth first: store the bare record, hang it into the tree in memory, copy the children,
// list the copy under its parent, then add the sounds. The outermost caller may pass an empty
// `copyRoot`, which then becomes the copy; the recursive calls receive that same root and attach
// their nodes to it. The result is the new collection id, or an empty string on failure.
std::string MarlDatabase::copyUserCollection (const CollectionInfo& source,
                                              const CollectionInfo& newParent,
                                              CollectionInfo& copyRoot,
                                              int position,
                                              const juce::String& newName,
                                              bool markForSync)
{
    const juce::ScopedLock sl (storeLock);
    auto* c = messageThreadClient();
    if (c == nullptr)
        return {};

    MarlLogger::getInstance().logVerbose ("MarlDatabase::copyUserCollection:", "Copying User Collection: " + source.id());

    // A copy is complete or it is not there: the caller removes the original
    // of a move once it has the copy, so a copy that is stored only in part
    // (a refused write, a parent that would not take it, a driver error) is
    // taken back by the outermost call and the caller gets no copy.
    const CopyNesting nesting;
    // Remembered before the root is filled in below, because the clean-up has to know whether the
    // caller passed an empty root or a tree of its own.
    const bool rootWasEmpty = copyRoot.id().isEmpty();
    CollectionInfo copy { juce::ValueTree() };
    // Holds references to `copy` and `copyRoot`, so it sees them as they are at the time of the
    // failure. A nested call merely logs and returns an empty id; each caller up the chain then
    // fails in turn, until the outermost one cleans up the whole copy in one go.
    const auto incomplete = [&] (const juce::String& why) {
        MarlLogger::getInstance().logError ("MarlDatabase::copyUserCollection:", "Copy of " + source.id() + " not complete: " + why);
        if (nesting.outermost())
            takeBackIncompleteCopy (copy, copyRoot, rootWasEmpty);
        return std::string();
    };

    try
    {
        // Works on a deep copy, so the changes below do not reach the source's tree. The children
        // are dropped from it because the recursion makes new ones with ids of their own.
        copy = CollectionInfo (source.getTree().createCopy());
        copy.setCollectionId (juce::Uuid().toString());
        if (newName.isNotEmpty())
            copy.setName (newName);
        copy.setChildIds ({});
        copy.getTree().removeAllChildren (nullptr);
        copy.setSyncState (0);
        // A copy is a new collection of its user's, wherever it goes: never
        // had in the cloud (version 0), owned, unshared and without members.
        // Keeping the source's version made a copy whose first upload did not
        // finish look like one the cloud had dropped, and the sync deleted it.
        copy.setVersion (0);
        copy.setAccess (CollectionInfoFields::owner);
        copy.setIsShared (false);
        for (auto type : { ShareInfoFields::user, ShareInfoFields::team })
        {
            copy.setReaders ({}, type);
            copy.setWriters ({}, type);
            copy.setAdmins ({}, type);
        }
        copy.setTeamAccess (CollectionInfoFields::none);
        copy.getTree().removeProperty (juce::Identifier (CollectionInfoFields::pendingEdits), nullptr);
        copy.getTree().removeProperty (juce::Identifier (CollectionInfoFields::pendingEditsVersion), nullptr);
        copy.setUserId (newParent.userId());
        // Comes after the new id was set, as the unique id is computed from it.
        copy.setUniqueId (CollectionInfo (newParent).getNodeIdForChildInParent (copy.id()));

        if (! saveUserCollection (copy, false, false))
            return incomplete ("the copy was not stored");

        // In a nested call the parent is looked up by id in the shared root. The unique id can be
        // brought up to date only after the node hangs under its parent, and the parent's list of
        // child ids follows from its nodes.
        if (copyRoot.id().isNotEmpty())
        {
            auto parentNode = copyRoot.getChildCollectionById (newParent.id());
            if (parentNode.getTree().isValid())
            {
                parentNode.getTree().appendChild (copy.getTree(), nullptr);
                copy.updateUniqueId (true);
                parentNode.updateChildIds();
            }
        }
        else
        {
            copyRoot = copy;
        }

        const auto sourceTree = source.getTree();
        // The new copy is the parent of the next level, so the children take over its user id. The
        // index j serves as position and keeps the source's order. No new name is passed, so a
        // given name applies to the outermost collection alone.
        for (int j = 0; j < sourceTree.getNumChildren(); ++j)
            if (copyUserCollection (CollectionInfo (sourceTree.getChild (j)), copy, copyRoot, j, {}, markForSync).empty())
                return incomplete ("a child was not copied");

        // Placed under the parent only when all children are stored, so the stored parent does not
        // list a subtree that is still being built.
        if (! moveUserCollection (copy, newParent, position))
            return incomplete ("the copy was not placed under its parent");

        const auto copyId = str (copy.id());
        const auto sourceId = str (source.id());
        auto sounds = c->database (str (getCurrentDatabaseName()))["sounds"];

        // Sounds are held per user. Within one user the existing documents just gain the copy's
        // id, while a copy to another user needs documents for that user.
        if (source.userId() != newParent.userId())
        {
            // Every sound of the source, as the source's user holds it, gets a
            // document of the new parent's user that lists the copy. Missing
            // membership arrays count as empty, never as null.
            bsoncxx::builder::basic::document added;
            added.append (kvp ("userLib", make_array (copyId)));
            if (markForSync)
                added.append (kvp ("collectionsToSync", make_array (copyId)));
            added.append (kvp ("userId", str (newParent.userId())));

            // Builds the expression that appends the copy's id to an array of the document already
            // present. If the new user holds the sound with userLib [q], it becomes [q, copy]; if
            // the field is missing, the result is [copy].
            const auto extend = [&copyId] (const char* field) {
                return make_document (kvp ("$concatArrays",
                                           make_array (make_document (kvp ("$ifNull", make_array (std::string ("$") + field, bsoncxx::builder::basic::make_array()))),
                                                       make_array (copyId))));
            };
            bsoncxx::builder::basic::document whenMatched;
            whenMatched.append (kvp ("userLib", extend ("userLib")));
            if (markForSync)
                whenMatched.append (kvp ("collectionsToSync", extend ("collectionsToSync")));

            // The project stage drops `_id` so that inserted documents get one of their own, and
            // drops the source's memberships and user id, which the next stage sets anew. The
            // merge then looks for a document with the same `marlUUID` and user; MongoDB accepts
            // this pair only if a unique index covers it. A match keeps its other fields, as only
            // the arrays are extended.
            const auto pipeline = make_array (
                make_document (kvp ("$match", make_document (kvp ("userLib", sourceId), kvp ("userId", str (source.userId()))))),
                make_document (kvp ("$project", make_document (kvp ("_id", bsoncxx::types::b_int32 { 0 }),
                                                               kvp ("userLib", bsoncxx::types::b_int32 { 0 }),
                                                               kvp ("collectionsToSync", bsoncxx::types::b_int32 { 0 }),
                                                               kvp ("userId", bsoncxx::types::b_int32 { 0 })))),
                make_document (kvp ("$addFields", added.extract())),
                make_document (kvp ("$merge", make_document (kvp ("into", "sounds"),
                                                             kvp ("on", make_array ("marlUUID", "userId")),
                                                             kvp ("whenMatched", make_array (make_document (kvp ("$addFields", whenMatched.extract())))),
                                                             kvp ("whenNotMatched", "insert")))));

            auto results = sounds.aggregate (pipeline.view());
            // The driver runs the pipeline as the cursor is read, so this empty loop is what
            // carries out the merge and lets its errors surface here. A merge stage returns no
            // documents, hence there is nothing to do in the body.
            for (auto it = results.begin(); it != results.end(); ++it)
            {
            }
        }
        else
        {
            // $addToSet does not enter an id twice, so a sound that already lists the copy stays
            // as it is.
            const auto update = markForSync ? make_document (kvp ("$addToSet", make_document (kvp ("userLib", copyId), kvp ("collectionsToSync", copyId))))
                                            : make_document (kvp ("$addToSet", make_document (kvp ("userLib", copyId))));
            sounds.update_many (make_document (kvp ("userLib", sourceId), kvp ("userId", str (source.userId()))), update.view());
        }
        return copyId;
    }
    catch (const mongocxx::exception& e)
    {
        MarlLogger::getInstance().logError ("MarlDatabase::copyUserCollection:", "Mongo error while duplicating user lib: " + errorDetails (e));
        return incomplete ("a driver error");
    }
}

// Undoes in the store and in memory what an unfinished copy has left behind. It is called from the
// outermost copyUserCollection while that call still holds the store lock. If the copy failed
// before its tree existed, the store part is skipped.
void MarlDatabase::takeBackIncompleteCopy (CollectionInfo& copy, CollectionInfo& copyRoot, bool rootWasEmpty)
{
    auto* c = messageThreadClient();
    const auto copyTree = copy.getTree();
    if (c != nullptr && copyTree.isValid())
    {
        // Every collection of the copy, as far as it came.
        std::vector<std::string> ids, uniqueIds;
        std::vector<juce::ValueTree> queue { copyTree };
        // An index loop, because the vector grows while it is walked: children appended here are
        // visited in later rounds. A root with children a and b, where a has a child c, is visited
        // as root, a, b, c.
        for (size_t i = 0; i < queue.size(); ++i)
        {
            const CollectionInfo node (queue[i]);
            if (node.collectionId().isNotEmpty())
            {
                ids.push_back (str (node.collectionId()));
                uniqueIds.push_back (decimal (node.uniqueId()));
            }
            for (const auto& child : queue[i])
                queue.push_back (child);
        }
        try
        {
            auto db = c->database (str (getCurrentDatabaseName()));
            auto collections = db[collectionsCollectionFor (copy)];
            collections.delete_many (make_document (kvp ("userLibId", make_document (kvp ("$in", stringArray (ids))))));
            // The empty filter reaches all documents of this kind, so the entry is removed from
            // whichever parent had already taken it.
            collections.update_many (make_document(),
                                     make_document (kvp ("$pull", make_document (kvp ("children", make_document (kvp ("$in", stringArray (ids)))),
                                                                                 kvp ("childUniqueIds", make_document (kvp ("$in", stringArray (uniqueIds))))))));
            auto sounds = db["sounds"];
            // Limited to sounds that list one of the copy's ids. These ids were newly drawn for
            // the copy, so memberships in other collections are not touched.
            sounds.update_many (make_document (kvp ("userLib", make_document (kvp ("$in", stringArray (ids))))),
                                make_document (kvp ("$pull", make_document (kvp ("userLib", make_document (kvp ("$in", stringArray (ids)))),
                                                                            kvp ("collectionsToSync", make_document (kvp ("$in", stringArray (ids))))))));
            // Documents a copy between users made for the new user's sounds
            // that now belong to nothing.
            sounds.delete_many (make_document (kvp ("userId", str (copy.userId())), kvp ("userLib", make_array()),
                                               kvp ("collectionsToSync", make_array())));
        }
        catch (const mongocxx::exception& e)
        {
            MarlLogger::getInstance().logError ("MarlDatabase::copyUserCollection:",
                                                "Mongo error while taking back an incomplete copy: " + errorDetails (e));
        }
    }

    // With an empty root passed in, the root is the failed copy itself and is replaced by a blank
    // record. Otherwise the caller's tree stays and just the copy's node is detached.
    if (rootWasEmpty)
        copyRoot = emptyCollectionRecord();
    else if (copyTree.getParent().isValid())
        copyTree.getParent().removeChild (copyTree, nullptr);
    sendCollectionsChanged();
}

void MarlDatabase::deleteUserCollection (const CollectionInfo& collection)
{
    deleteUserCollections ({ collection });
}

// System and user collections live in different stored collections, so they are deleted in
// separate batches. The call stands before `&& ok`, so the second batch runs even if the first
// failed. An empty input does nothing and returns true.
bool MarlDatabase::deleteUserCollections (const juce::Array<CollectionInfo>& collections)
{
    juce::Array<CollectionInfo> system, others;
    for (const auto& c : collections)
        (isSystem (c) ? system : others).add (c);

    bool ok = true;
    if (! system.isEmpty())
        ok = deleteUserCollectionsOfSameKind (system, true) && ok;
    if (! others.isEmpty())
        ok = deleteUserCollectionsOfSameKind (others, false) && ok;
    return ok;
}

// Deletes the collections with all their descendants first, then the references to them in other
// documents, and leaves the sounds to background jobs. The caller must pass at least one
// collection, all of the kind that `isSystemKind` names, since the kind alone selects the stored
// collection.
bool MarlDatabase::deleteUserCollectionsOfSameKind (const juce::Array<CollectionInfo>& collections, bool isSystemKind)
{
    const juce::ScopedLock sl (storeLock);
    auto* c = messageThreadClient();
    if (c == nullptr)
        return false;
    const auto target = isSystemKind ? std::string ("system") : getUserCollectionDbName ({}).toStdString();
    const auto source = juce::String ("MarlDatabase::deleteUserCollectionsOfSameKind:");

    juce::StringArray ids;
    juce::StringArray uniqueIds;
    // Collects the given collections and everything below them, breadth first. The descendants
    // come from the tree in memory, not from the stored child lists.
    std::deque<CollectionInfo> work (collections.begin(), collections.end());
    while (! work.empty())
    {
        const auto record = work.front();
        work.pop_front();
        ids.add (record.collectionId());
        uniqueIds.add (juce::String (record.uniqueId()));
        const auto tree = record.getTree();
        for (int i = 0; i < tree.getNumChildren(); ++i)
            work.push_back (CollectionInfo (tree.getChild (i)));
    }

    MarlLogger::getInstance().logVerbose ("MarlDatabase::deleteUserCollectionsOfSameKind",
                                          "Performing bulk delete operations for " + juce::String (ids.size()) + " collections", false);

    try
    {
        auto collectionsOfKind = c->database (str (getCurrentDatabaseName()))[target];
        auto bulk = collectionsOfKind.create_bulk_write();
        for (const auto& id : ids)
            bulk.delete_one (make_document (kvp ("userLibId", str (id))));
        const auto result = bulk.execute();

        // If a collection and one of its own children are both passed in, the child is collected
        // twice. Its second delete finds nothing, so the count is compared with the number of
        // different ids: a, b, b must delete 2 documents, not 3.
        std::set<juce::String> distinct (ids.begin(), ids.end());
        if (result.deleted_count != static_cast<int> (distinct.size()))
        {
            MarlLogger::getInstance().logError (source,
                                                "Bulk collection delete matched " + juce::String (result.deleted_count) + " documents but expected "
                                                    + juce::String (static_cast<int> (distinct.size()))
                                                    + " -- some collections may not have been removed from the database. Aborting"
                                                    + " before pulling child/sound references so we don't reference-clean up"
                                                    + " collections that are actually still there.");
            return false;
        }
        MarlLogger::getInstance().logVerbose (source, "Successfully deleted " + juce::String (result.deleted_count) + " collections", false);

        // Also reaches parents that were not part of the deletion, so no document of this kind
        // goes on listing a deleted child.
        const auto pulled = collectionsOfKind.update_many (
            bsoncxx::document::view(),
            make_document (kvp ("$pull", make_document (kvp ("children", make_document (kvp ("$in", stringArray (ids)))),
                                                        kvp ("childUniqueIds", make_document (kvp ("$in", stringArray (uniqueIds))))))));
        MarlLogger::getInstance().logVerbose (source, "Successfully updated " + juce::String (pulled.modified_count) + " collection references", false);
    }
    catch (const mongocxx::exception& e)
    {
        MarlLogger::getInstance().logError (source, "Mongo error while deleting user collections: " + errorDetails (e));
        return false;
    }

    try
    {
        queueSoundCleanUpAfterDelete (ids);
    }
    catch (const mongocxx::exception& e)
    {
        MarlLogger::getInstance().logError (source, "Mongo error while deleting user collection: " + errorDetails (e));
        return false;
    }

    sendCollectionsChanged();
    return true;
}

// Repairs one stored collection in fixed phases: read all documents, remove duplicates, put
// collections that nobody lists under `sectionId`, then drop references to collections that do not
// exist. The later phases rely on the lists gathered in the first. A driver error ends the repair
// with false, and the phases already written stay in effect.
bool MarlDatabase::adoptOrphanedCollections (const juce::String& collectionName, const juce::String& sectionId)
{
    const juce::ScopedLock sl (storeLock);
    auto* c = messageThreadClient();
    if (c == nullptr)
        return false;
    const auto source = juce::String ("MarlDatabase::adoptOrphanedCollections:");
    auto& log = MarlLogger::getInstance();

    auto db = c->database (str (getCurrentDatabaseName()));
    auto collections = db[str (collectionName)];

    // `seen` holds each stored id once, `duplicates` the further occurrences, and `referenced`
    // each child id that some document lists, repeats included. An orphan is in `seen` but not in
    // `referenced`; a missing collection is the other way round.
    std::vector<std::string> seen, duplicates, referenced;
    std::map<std::string, std::string> uniqueIdOf;
    try
    {
        for (const auto& doc : collections.find (bsoncxx::document::view()))
        {
            const auto userLibId = doc["userLibId"];
            if (userLibId && userLibId.type() == bsoncxx::type::k_string)
            {
                const std::string id (userLibId.get_string());
                if (contains (seen, id))
                {
                    log.logWarning (source, "Duplicate Collection: " + juce::String (id));
                    duplicates.push_back (id);
                }
                else
                {
                    // The unique id is taken from the first document with this id; later
                    // duplicates do not replace it.
                    seen.push_back (id);
                    const auto uniqueId = doc["uniqueId"];
                    if (uniqueId && uniqueId.type() == bsoncxx::type::k_string)
                        uniqueIdOf[id] = std::string (uniqueId.get_string());
                }
            }
            const auto children = doc["children"];
            if (children && children.type() == bsoncxx::type::k_array)
                for (const auto& child : stringsOf (children))
                    referenced.push_back (child);
        }
    }
    catch (const mongocxx::exception& e)
    {
        mongoFailure (e, true);
        return false;
    }
    catch (const std::exception& e)
    {
        log.logError (source, e.what());
        return false;
    }

    try
    {
        log.logVerbose (source, "Removing Duplicates...");
        // Of the documents that share a doubled id, this removes those without an `id` field; one
        // that has the field stays. With no duplicates the $in list is empty and matches nothing.
        collections.delete_many (make_document (kvp ("$and", make_array (make_document (kvp ("userLibId", make_document (kvp ("$in", stringArray (duplicates))))),
                                                                         make_document (kvp ("id", make_document (kvp ("$exists", false))))))));
    }
    catch (const mongocxx::exception& e)
    {
        log.logError (source, "Mongo error while deleting user collections: " + errorDetails (e));
        return false;
    }

    try
    {
        log.logVerbose (source, "Adopting Orphans...");
        std::vector<std::string> orphans, orphanUniqueIds;
        for (const auto& id : seen)
            if (id != str (CollectionInfoConstants::sectionIdRoot) && ! contains (referenced, id) && id != str (sectionId))
            {
                log.logWarning (source, "Orphaned Collection: " + juce::String (id));
                orphans.push_back (id);
                // An orphan stored without a unique id yields an empty string here, which keeps
                // the two lists equally long.
                orphanUniqueIds.push_back (uniqueIdOf[id]);
            }
        // The unique ids go in with the ids, so both lists stay in step.
        collections.update_one (make_document (kvp ("userLibId", str (sectionId))),
                                make_document (kvp ("$push", make_document (kvp ("children", make_document (kvp ("$each", stringArray (orphans)))),
                                                                            kvp ("childUniqueIds", make_document (kvp ("$each", stringArray (orphanUniqueIds))))))));
    }
    catch (const mongocxx::exception& e)
    {
        log.logError (source, "Mongo error while updating user collections: " + errorDetails (e));
        return false;
    }

    try
    {
        log.logVerbose (source, "Abandoning Missing...");
        std::vector<std::string> missing;
        // If the stored ids are a and b and the documents list b, x and x, then x is missing. It
        // is recorded once, however many documents list it.
        for (const auto& id : referenced)
            if (! contains (seen, id) && ! contains (missing, id))
            {
                log.logWarning (source, "Missing Collection: " + juce::String (id));
                missing.push_back (id);
            }

        // A missing child leaves both lists at the same position, so each
        // document that lists one is rewritten as a whole.
        if (! missing.empty())
        {
            const auto listing = make_document (kvp ("children", make_document (kvp ("$in", stringArray (missing)))));
            // The new contents are gathered first and written after the cursor has been read to
            // its end, so the query does not run over documents that are being changed under it.
            std::vector<std::pair<bsoncxx::document::value, bsoncxx::document::value>> rewrites;
            for (const auto& doc : collections.find (listing.view()))
            {
                const auto idElement = doc["_id"];
                if (! idElement)
                    continue;
                auto children = stringsOf (doc["children"]);
                auto uniqueIds = stringsOf (doc["childUniqueIds"]);
                // Backwards, so that an erased entry does not move those still to be checked. With
                // x missing, the lists a, x, b and 1, 2, 3 become a, b and 1, 3.
                for (size_t i = children.size(); i-- > 0;)
                    if (contains (missing, children[i]))
                    {
                        children.erase (children.begin() + static_cast<std::ptrdiff_t> (i));
                        if (i < uniqueIds.size())
                            uniqueIds.erase (uniqueIds.begin() + static_cast<std::ptrdiff_t> (i));
                    }
                bsoncxx::builder::basic::document filter;
                // Written back by `_id`, which is unique, while several documents may share a
                // `userLibId`.
                filter.append (kvp ("_id", idElement));
                rewrites.emplace_back (filter.extract(),
                                       make_document (kvp ("$set", make_document (kvp ("children", stringArray (children)), kvp ("childUniqueIds", stringArray (uniqueIds))))));
            }
            for (const auto& [filter, update] : rewrites)
                collections.update_one (filter.view(), update.view());
        }

        auto sounds = db["sounds"];
        // With nothing missing this matches no sound. The delete after it runs in any case, and
        // has to come second, because taking out a membership is what can leave a sound unused.
        sounds.update_many (make_document (kvp ("userLib", make_document (kvp ("$in", stringArray (missing))))),
                            make_document (kvp ("$pullAll", make_document (kvp ("userLib", stringArray (missing)), kvp ("collectionsToSync", stringArray (missing))))));
        sounds.delete_many (unusedSoundsFilter().view());
    }
    catch (const mongocxx::exception& e)
    {
        log.logError (source, "Mongo error while removing missing collections: " + errorDetails (e));
        return false;
    }
    return true;
}

// Hands the work on the sounds to two background jobs, so the delete does not wait for a large
// library. The order counts: the first job takes the deleted ids out of the sounds, and the second
// then removes those that became unused. The pool works on one job at a time, so they run as
// queued.
void MarlDatabase::queueSoundCleanUpAfterDelete (const juce::StringArray& ids)
{
    // Without the pool or the job manager the clean-up is skipped with a log entry; the caller
    // still treats the deletion as done, because the collections are already gone.
    if (pool == nullptr || dbOpManager == nullptr)
    {
        MarlLogger::getInstance().logError ("MarlDatabase::deleteUserCollectionsOfSameKind:",
                                            "Cannot clean up the sounds of deleted collections - client pool or db op manager not initialized");
        return;
    }

    const auto deleted = make_document (kvp ("$in", stringArray (ids)));
    auto update = dbOpManager->createUpdateManyAsyncJob ("sounds",
                                                         make_document (kvp ("userLib", deleted.view())),
                                                         make_document (kvp ("$pull", make_document (kvp ("userLib", deleted.view()), kvp ("collectionsToSync", deleted.view())))));
    update->batchSize = 1000;
    update->upsert = false;
    // Saved before it is handed over. After release() the thread pool owns the job and deletes it
    // when finished, which may be at once, so the job must not be touched after addJob.
    update->saveJobToQueue();
    dbOpsPool.addJob (update.release(), true);

    // Only sounds that no collection holds and that wait for no upload: a
    // sound whose removal from a collection still has to reach the cloud
    // stays until the sync has taken it.
    auto removal = std::make_unique<DatabaseThreadJob::DeleteManyAsyncJob> (pool, this, "sounds", unusedSoundsFilter());
    // The manager is attached as listener by hand, because this job is built directly and not by
    // one of the manager's create methods.
    removal->addListener (dbOpManager.get());
    removal->batchSize = 1000;
    removal->saveJobToQueue();
    dbOpsPool.addJob (removal.release(), true);
}
