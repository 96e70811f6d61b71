#pragma once

#include "AuthRecords.h"
#include "MarlBroadcaster.h"
#include "MarlListener.h"
#include "URIHandler.h"

#include <functional>
#include <memory>
#include <mutex>

class HoltApiClient;

/** Told of every change of the sign-in status. */
class MarlAuthListener : public MarlListener
{
public:
    virtual void authStatusChanged (MarlBroadcaster* source, Auth::Status status) = 0;
};

/** The sign-in state of the one user of the process: status, API key,
    account identity and the sign-in page's address, and the operations that
    change them (start, browser callback, identity refresh, log-out).

    The identity lives in the account file "holt-auth.json" (without the
    key); the key lives in the desktop's secret service. Every member is
    guarded by `mutex` (recursive): readers on other threads use the getters,
    which copy under it. The operations run on the message thread. */
class MarlAuth : public MarlBroadcaster, private juce::DeletedAtShutdown, public URIListener
{
public:
    ~MarlAuth() override;

    JUCE_DECLARE_SINGLETON (MarlAuth, false)

    //==============================================================================
    // Operations (message thread)

    /** Starts a sign-in attempt: from the account file and the keyring when
        they hold a valid account (status 3, identity refreshed in the
        background unless offline), otherwise by fetching the sign-in page's
        address and waiting for the browser's callback (status 2). */
    void startAuthentication();

    /** A URL routed by URIHandler: "harkwell://auth/<key>". Acted on only
        while this process awaits a sign-in (status 2). */
    void handleUri (std::string scheme, std::string uri) override;

    /** Opens a link of the account (or the sign-in page) in the browser.
        While no sign-in page address is held it requests it and returns
        false. When the browser then cannot be opened after all (none is
        installed), whenNotOpened runs later on the message thread. */
    bool launchUrlInBrowser (juce::String url, std::function<void()> whenNotOpened = nullptr);

    /** Signs out: clears the state, deletes the account file and the stored
        key; unless keepSignedOut, starts a new sign-in attempt. */
    void logOut (bool keepSignedOut);

    /** Tells every MarlAuthListener the current status (the argument has no
        effect). */
    void sendAuthStatusChanged (bool unused = false);

    //==============================================================================
    // Thread-safe reads

    Auth::Status getStatus() const;
    juce::String getApiKey() const;
    juce::String getUserId() const;
    Auth::User getUser() const;
    Auth::Team getTeam() const;
    Auth::Routes getRoutes() const;
    std::vector<Auth::Library> getLibraries() const;
    Auth::IdentifyInfo getIdentifyInfo() const;
    juce::String getAuthorizeUrl() const;

    /** The status and user id of the instance, or signed out / empty when
        there is none (also after shutdown); any thread. */
    static Auth::Status currentStatus();
    static juce::String currentUserId();
    static juce::String currentApiKey();

    //==============================================================================
    // Hooks

    /** Opens an http(s) address in the browser and tells the outcome
        (once, on any thread) whether a browser took it; false when the
        address was refused. The desktop launcher by default; tests
        replace it. */
    std::function<bool (const juce::String&, std::function<void (bool opened)>)> openInBrowser;

    /** Makes sure the desktop knows this program handles "harkwell:" URLs;
        the shell installs its desktop-entry writer here. Runs at every
        sign-in attempt that finds no valid account. */
    static std::function<void()>& schemeRegistration();

    //==============================================================================
    // The state (guarded by mutex)

    mutable std::recursive_mutex mutex;
    Auth::Status status = Auth::SignedOut;
    juce::String authorizeUrl;
    juce::String apiKey;
    Auth::User user;
    Auth::Team team;
    Auth::Routes routes;
    std::vector<Auth::Library> libraries;
    Auth::IdentifyInfo identifyInfo;

    /** The client for the sign-in page address and the identify request. */
    std::unique_ptr<HoltApiClient> apiClient;

private:
    MarlAuth();

    bool parseAuthResponse();
    void fetchAuthorizeUrl();
    void refreshUserInfoFromApi (const Auth::IdentifyInfo& info, int outcome, const juce::String& sentKey);
    void setIdentity (const Auth::IdentifyInfo& info);
    static bool writeAccountFile (const juce::var& identify);
    void setStatusAndTell (Auth::Status newStatus);

    JUCE_DECLARE_NON_COPYABLE (MarlAuth)
};
