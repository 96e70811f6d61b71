#pragma once

#include "MarlSearchManager.h"
#include "ResultsCollections.h"
#include "ResultsController.h"
#include "sound/MarlSound.h"

#include <DatabaseFieldNames.h>
#include <SearchConstants.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace harkwell::test
{
/** The controller as the results panel sees it: records what is asked. */
struct ControllerDouble : ResultsController
{
    void queryWithCurrentTerm() override { ++queries; }
    void loadSound (const MarlSound& sound, bool suppress) override
    {
        loaded.push_back (sound.getProperty (metadata::uuid).toString());
        suppressed.push_back (suppress);
    }
    juce::String getCurrentSoundUUID() const override { return currentUuid; }
    juce::String getLoadedFilePath() const override { return loadedPath; }
    bool hasFinishedDownload() const override { return false; }
    void updateMetadataComponent() override { ++metadataUpdates; }
    // Matched against getSoundId(), not the uuid property that loadSound records, so graceIds must
    // hold ids in that form.
    bool hasGracePeriod (const MarlSound& sound) override { return graceIds.contains (sound.getSoundId()); }
    void toggleSelectedCollectionTargets() override { ++toggles; }
    void addSelectionToTargetCollection() override { ++targetAdds; }
    bool perform (int commandId) override
    {
        commands.push_back (commandId);
        return true;
    }
    juce::String getSignedInUserId() const override
    {
        ++userIdReads;
        return userId;
    }
    bool isOffline() const override { return offline; }
    MarlDatabase* getDatabase() override { return database; }
    ResultsCollections* getCollections() override { return collections; }
    juce::Array<CollectionInfo> getSearchedCollections() override { return searched; }
    void performAddImage (const juce::File& image) override { addedImages.add (image.getFullPathName()); }
    bool isShowingAllFields() const override { return showAllFields; }
    // Answers before returning, with a null image and true, so the caller's callback runs inside
    // its own request.
    void requestArtwork (const juce::String&, std::function<void (juce::Image, bool)> callback) override { callback ({}, true); }
    void withdrawArtworkRequest() override {}

    int queries = 0, metadataUpdates = 0, toggles = 0, targetAdds = 0;
    mutable int userIdReads = 0;
    std::vector<juce::String> loaded;
    std::vector<bool> suppressed;
    std::vector<int> commands;
    juce::String currentUuid, loadedPath, userId { "user1" };
    juce::StringArray graceIds;
    bool offline = false;
    // Both pointers are borrowed and stay null until a test sets them; what they point to must
    // outlive its use by the code under test.
    MarlDatabase* database = nullptr;
    ResultsCollections* collections = nullptr;
    juce::Array<CollectionInfo> searched;
    juce::StringArray addedImages;
    bool showAllFields = false;
};

/** The collections tree: a target, a selection and named collections. */
struct CollectionsDouble : ResultsCollections
{
    static CollectionInfo make (const juce::String& id, const juce::String& name, int access)
    {
        juce::ValueTree tree ("collections");
        tree.setProperty ("id", id, nullptr);
        tree.setProperty ("name", name, nullptr);
        tree.setProperty ("access", access, nullptr);
        return CollectionInfo (tree);
    }

    CollectionInfo getCurrentTarget() override
    {
        ++targetReads;
        return target;
    }
    juce::Array<CollectionInfo> getSelectedCollections() override { return selected; }
    CollectionInfo getCollectionInfo (const juce::String& id) override
    {
        // The first entry with the id wins, and an unknown id yields an info around an invalid
        // tree.
        for (auto& c : known)
            if (c.id() == id)
                return c;
        return CollectionInfo (juce::ValueTree());
    }
    CollectionInfo getRootCollection() override { return root; }
    void selectAndRevealCollection (const juce::String& id) override { revealed.add (id); }
    CollectionInfo addNewCollection (const juce::String& name, const juce::String& parentId) override
    {
        // Added before the id is built, so size() counts from 1 and the first collection becomes
        // "new-1". The result is not put in known, so getCollectionInfo finds it only if the test
        // adds it there.
        created.add (parentId);
        auto made = make ("new-" + juce::String (created.size()), name, 3);
        made.getTree().setProperty ("userId", parentId == "myc" ? createdUserId : juce::String ("system"), nullptr);
        return made;
    }
    void searchAllCollections() override { ++searchAll; }
    void updateSearchFiltersForCurrentSelections() override { ++filterUpdates; }

    CollectionInfo target { juce::ValueTree() }, root { juce::ValueTree() };
    int targetReads = 0;
    juce::Array<CollectionInfo> selected, known;
    juce::StringArray revealed, created;
    juce::String createdUserId { "user1" };
    int searchAll = 0, filterUpdates = 0;
};

/** A source whose block requests wait until the test answers them. */
struct HeldSource : MarlSearchSource
{
    explicit HeldSource (const juce::String& id)
    {
        sourceId = id;
        enabled = true;
    }
    void getNextBlock (int, BlockCallback callback) override { pending.push_back (std::move (callback)); }

    /** Answers the oldest request with count generated sounds. */
    void answer (int count, bool last = false)
    {
        // The fatal assertion returns from answer when nothing is pending, so front() is not
        // called on an empty vector.
        ASSERT_FALSE (pending.empty());
        // Taken out of pending before it is run, because the callback may ask for the next block
        // and so push onto the same vector.
        auto callback = std::move (pending.front());
        pending.erase (pending.begin());
        juce::Array<MarlSound> sounds;
        // The numbers carry on across answers: answer (2) and then answer (1) give uuid-0, uuid-1
        // and uuid-2.
        for (int i = 0; i < count; ++i)
            sounds.add (makeSound (next++));
        // Set before the callback, so a receiver that reads it during delivery sees the new state.
        finished = last;
        callback (0, sounds);
    }

    static MarlSound makeSound (int n)
    {
        MarlSound s;
        s.setProperty (metadata::uuid, "uuid-" + juce::String (n));
        s.setProperty (metadata::filename, "sound" + juce::String (n) + ".wav");
        s.setProperty (metadata::filePath, "/nonexistent/sound" + juce::String (n) + ".wav");
        return s;
    }

    std::vector<BlockCallback> pending;
    int next = 0;
};
} // namespace harkwell::test
