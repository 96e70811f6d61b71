#pragma once

#include "AnalyticsSession.h"
#include "ApiClientRefresher.h"
#include "CollectionCache.h"
#include "ExportController.h"
#include "FolderWatcher.h"
#include "HoltApiClient.h"
#include "MarlAudio.h"
#include "MarlCSVScanner.h"
#include "MarlDatabase.h"
#include "MarlDatabaseScanCatalogue.h"
#include "MarlScanner.h"
#include "MarlSearchManager.h"
#include "MarlSoundLoader.h"
#include "MarlSpotting.h"
#include "SearchSessionTracker.h"
#include "UpdateChecker.h"

/** The application's services, the controller's workers that are not on
    screen: the web API client and its refresher, the search manager and
    the search session's tracker, the two scanners, the catalogue with its
    scanning view, the sound loader, the spotting targets, the folder
    watcher, the collection sync (the collection cache), the playback
    chain, the export engine and the version check.

    The controller owns one, made before its panels, which are given these
    services, and destroyed after them. The services are built in this
    order (each may be given those before it) and destroyed in the reverse
    one; each is handed out by reference and lives as long as the owner.
    Message thread, except where a service's own class says otherwise. */
class ControllerServices
{
public:
    ControllerServices() = default;

    HoltApiClient& apiClient() noexcept { return members.apiClient; }
    ApiClientRefresher& cloudRefresher() noexcept { return members.cloudRefresher; }
    MarlSearchManager& searchManager() noexcept { return members.searchManager; }
    SearchSessionTracker& searchSessionTracker() noexcept { return members.searchSessionTracker; }
    MarlScanner& scanner() noexcept { return members.scanner; }
    MarlCSVScanner& csvScanner() noexcept { return members.csvScanner; }
    MarlDatabase& database() noexcept { return members.database; }
    MarlDatabaseScanCatalogue& scanCatalogue() noexcept { return members.scanCatalogue; }
    MarlSoundLoader& soundLoader() noexcept { return members.soundLoader; }
    MarlSpotting& spotting() noexcept { return members.spotting; }
    FolderWatcher& folderWatcher() noexcept { return members.folderWatcher; }
    CollectionCache& collectionCache() noexcept { return members.collectionCache; }
    MarlAudio& audio() noexcept { return members.audio; }
    ExportController& exportController() noexcept { return members.exportController; }
    UpdateChecker& updateChecker() noexcept { return members.updateChecker; }

private:
    struct Members
    {
        HoltApiClient apiClient;
        ApiClientRefresher cloudRefresher { apiClient };
        MarlSearchManager searchManager;
        SearchSessionTracker searchSessionTracker { AnalyticsSession::eventSink() };
        MarlScanner scanner;
        MarlCSVScanner csvScanner;
        MarlDatabase database;
        MarlDatabaseScanCatalogue scanCatalogue { database };
        MarlSoundLoader soundLoader;
        MarlSpotting spotting;
        FolderWatcher folderWatcher;
        CollectionCache collectionCache { &database, &apiClient };
        /** The playback chain and its transport source. */
        MarlAudio audio;
        ExportController exportController { &soundLoader, &spotting, &apiClient, &searchSessionTracker, &folderWatcher };
        UpdateChecker updateChecker;
    };
    Members members;

    JUCE_DECLARE_NON_COPYABLE (ControllerServices)
};
