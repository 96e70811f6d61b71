#pragma once

#include "collections/CollectionInfo.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class MarlSound;
class MarlDatabase;
class ResultsCollections;

/** What the results table, its cells and the inspector need of the
    application controller. The controller implements it; tests give a double.
    Message thread only. */
class ResultsController
{
public:
    virtual ~ResultsController() = default;

    /** Runs the search again from the search field's text on top of the
        search manager's current query (filters and sort kept), then lays the
        window out and repaints. */
    virtual void queryWithCurrentTerm() = 0;

    /** Stops the audition transport when it plays, then hands the sound to
        the loader (the loader starts playback unless suppressAutoplay). */
    virtual void loadSound (const MarlSound& sound, bool suppressAutoplay) = 0;
    /** "marlUUID" of the loader's current sound; empty when none. */
    virtual juce::String getCurrentSoundUUID() const = 0;
    /** The file path of the loader's current sound. */
    virtual juce::String getLoadedFilePath() const = 0;
    /** Whether the loader's download of the current sound has finished. */
    virtual bool hasFinishedDownload() const = 0;

    /** Shows the selected sounds in the metadata panel. */
    virtual void updateMetadataComponent() = 0;

    /** Whether a purchase of this run of the sound is in its grace period. */
    virtual bool hasGracePeriod (const MarlSound& sound) = 0;

    /** Adds the selected sounds to the targeted collection, or takes out
        those already in it (the target column's click). */
    virtual void toggleSelectedCollectionTargets() = 0;
    virtual void addSelectionToTargetCollection() = 0;
    /** Carries out a command of the command table; false when not handled. */
    virtual bool perform (int commandId) = 0;

    /** The signed-in user's id; empty while signed out (cells stay blank). */
    virtual juce::String getSignedInUserId() const = 0;
    /** Offline mode of the web API client. */
    virtual bool isOffline() const = 0;

    /** The catalogue; null while there is none. */
    virtual MarlDatabase* getDatabase() = 0;
    /** The collections panel and tree; null while there is none. */
    virtual ResultsCollections* getCollections() = 0;

    //==============================================================================
    // The metadata panel

    /** The collections the current search is scoped to. */
    virtual juce::Array<CollectionInfo> getSearchedCollections() = 0;
    /** Embeds the image file as artwork into the selected sounds' files;
        without a file (an empty or missing one) the user is asked for it. */
    virtual void performAddImage (const juce::File& image) = 0;
    /** The hidden maintenance switch that shows every field. */
    virtual bool isShowingAllFields() const = 0;
    /** Fetches a cloud sound's artwork through the web API client; the
        callback runs on the message thread (perhaps at once, from the cache)
        with the image and whether the request succeeded. */
    virtual void requestArtwork (const juce::String& url, std::function<void (juce::Image, bool succeeded)> callback) = 0;
    /** Withdraws the artwork request last made, unless it already runs. */
    virtual void withdrawArtworkRequest() = 0;

    /** The command that deletes the selected sounds from the catalogue. */
    static constexpr int deleteFromCatalogueCommand = 0x200029;
};
