/*
 * Connects the sign-in, the loading screen and the catalogue server to the controller, and runs
 * its timers. The start-up timer drives the owner's StartupSequence, while the sign-in statuses
 * move the user interface and the collection sync along: signing out stops the sync and empties
 * the cache, signing in starts it again. Listeners are paired with their removal in registrations,
 * which the destructor clears after the timers have stopped.
 */
#include "StartupWiring.h"

#include "MarlComponent.h"
#include "MarlLogger.h"
#include "Options.h"
#include "StatusWiring.h"
#include "UserTreeStates.h"

StartupWiring::StartupWiring (MarlComponent& o) : owner (o)
{
    registrations.add ([this] { MarlAuth::getInstance()->addMarlListener (static_cast<MarlAuthListener*> (this)); },
                       [this] {
                           // Asks for the instance without creating it, so a teardown after the
                           // singleton has gone does not bring it back.
                           if (auto* auth = MarlAuth::getInstanceWithoutCreating())
                               auth->removeMarlListener (static_cast<MarlAuthListener*> (this));
                       });

    // The loading screen's sign-in and preferences.
    auto& loading = owner.loadingComponent;
    loading.showPreferences = [] { OptionsComponent::show(); };
    // The browser callback may come after the component is deleted; the safe pointer is then null
    // and the address is dropped.
    loading.launchSignIn = [safe = juce::Component::SafePointer<MarlComponent> (&owner)] {
        auto* auth = MarlAuth::getInstance();
        const auto address = auth->getAuthorizeUrl();
        // Without a browser the user still gets the address, to open elsewhere.
        return auth->launchUrlInBrowser (address, [safe, address] {
            if (safe != nullptr)
                safe->loadingComponent.showSignInAddress (address);
        });
    };

    // A catalogue server that ends while the program runs.
    auto& database = owner.database;
    registrations.add ([this, &database] { database.setServerEventCallback ([this] (MarlDatabase::ServerEvent event) { owner.databaseServerEvent (event); }); },
                       [&database] { database.setServerEventCallback (nullptr); });
}

StartupWiring::~StartupWiring()
{
    stopTimer (startupTimer);
    stopTimer (autocompleteTimer);
    stopTimer (logSizeTimer);
    registrations.clear();
}

void StartupWiring::timerCallback (int timerID)
{
    switch (timerID)
    {
        case startupTimer:
            // While quitting, start-up takes no more steps; the other two timers have no such
            // check.
            if (! owner.quitting)
                owner.startup.tick();
            break;
        case autocompleteTimer: owner.database.autocompleteKick(); break;
        case logSizeTimer: owner.database.checkLogSize(); break;
        default: break;
    }
}

void StartupWiring::authStatusChanged (MarlBroadcaster*, Auth::Status status)
{
    auto& o = owner;
    MarlLogger::getInstance().logVerbose ("MarlComponent::authStatusChanged:", "status: " + juce::String ((int) status));
    switch (status)
    {
        case Auth::SignedOut:
            o.audio.transport->stop();
            // The leaving user's tree state, while the tree still shows it.
            if (o.treeStates != nullptr)
                o.treeStates->userSigningOut (MarlAuth::currentUserId());
            // The periodic sync and its handlers are stopped before the cached collections are
            // cleared; the SignedIn case below starts the timer again.
            o.collectionCache.stopTimer();
            o.collectionCache.stopAllSyncHandlers();
            o.collectionCache.clearCachedCollections();
            o.accountPanel.updateAuthInfo();
            break;
        case Auth::AwaitingSignIn:
            MarlLogger::getInstance().logVerbose ("MarlComponent::showLogin: ", "login: 1");
            // A loading screen that is already up is not presented again; it only switches to the
            // login.
            if (! o.loadingComponent.isShowing() && o.getParentComponent() != nullptr)
                o.loadingComponent.presenter.showTopLevel (&o.loadingComponent, o.getWidth(), o.getHeight(), false);
            o.loadingComponent.showLogin();
            break;
        case Auth::SignedIn:
            // Sets the sign-in bit the start-up gate waits for; a later sign-in sets the same bit
            // again and changes nothing there.
            o.startup.userSignedIn();
            o.loadingComponent.hideLogin();
            o.accountPanel.updateAuthInfo();
            MarlLogger::getInstance().logWarning ("MarlComponent::authStatusChanged:",
                                                  "Auth successful... Updating ui with latest auth info...");
            if (o.treeStates != nullptr)
                o.treeStates->userSignedIn (MarlAuth::currentUserId());
            o.collectionCache.startTimer (CollectionCache::syncPeriodMs);
            // Must come before syncCollections, or the first states of that pass would go unheard.
            if (o.statusWiring != nullptr)
                o.statusWiring->followCollectionTree();
            o.collectionCache.syncCollections();
            if (o.database.isReady())
            {
                // Once start-up has completed, splashShowing is false, so a loading screen still
                // up was there for the login and goes now. During start-up the splash stays until
                // the gate completes.
                if (o.loadingComponent.isShowing() && ! o.startup.splashShowing)
                    o.loadingComponent.hideAnimated();
                o.searchInit();
            }
            // The welcome dialog's artwork is fetched ahead into the client's
            // cache, so the dialog finds it at once.
            if (const auto subscription = o.getSubscription();
                CollectionsComponent::isSubscriptionActive (subscription.expirationTime, juce::Time::currentTimeMillis() / 1000)
                && ! Options::skipSubscriptionWelcomeDialog() && subscription.artworkUrl.isNotEmpty())
                o.apiClient.getArtwork (subscription.artworkUrl, [] (juce::Image, juce::String, HOLT::APIClient::ResponseStatus) {});
            break;
        default: break;
    }
}
