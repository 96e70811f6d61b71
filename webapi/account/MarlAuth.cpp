/*
 * Holds the sign-in state of one user and moves it between signed out, awaiting sign-in and signed
 * in. A start reads the account file and the keyring; a key together with a user id signs in at
 * once, and otherwise a URL listener waits for the browser to bring a key. A key is confirmed by
 * an identify request, whose answer is taken only while that key is still the current one. The
 * account fields change under the recursive mutex, and listeners are told after it is released.
 */
#include "MarlAuth.h"

#include "ApiConstants.h"
#include "CredentialStore.h"
#include "DesktopLauncher.h"
#include "HoltApiClient.h"
#include "MarlLogger.h"
#include "OfflineMode.h"

JUCE_IMPLEMENT_SINGLETON (MarlAuth)

namespace
{
constexpr const char* schemeName = "Harkwell";

juce::File accountFile()
{
    // An empty path gives a null File, which the reader and the writer of the account file both
    // test for.
    const juce::String path = Auth::Constants::AuthFilePath;
    return path.isEmpty() ? juce::File() : juce::File (path);
}
} // namespace

MarlAuth::MarlAuth()
{
    openInBrowser = [] (const juce::String& url, std::function<void (bool)> outcome) {
        return DesktopLauncher::openLink (url, std::move (outcome));
    };
    apiClient = std::make_unique<HoltApiClient>();
}

MarlAuth::~MarlAuth()
{
    // The handler keeps raw pointers, so this object must leave its lists before it dies. Plain
    // getInstance() could create a new handler during shutdown.
    if (auto* handler = URIHandler::getInstanceWithoutCreating())
        handler->removeURIListener (this);
    // The callbacks given to the client capture this object, so the client goes while the mutex
    // and the account fields still exist.
    apiClient.reset();
    clearSingletonInstance();
}

std::function<void()>& MarlAuth::schemeRegistration()
{
    // A function-local static exists from its first use, so the hook can be installed before there
    // is a MarlAuth instance. The empty default makes an uninstalled hook a no-op.
    static std::function<void()> hook = [] {};
    return hook;
}

//==============================================================================
void MarlAuth::startAuthentication()
{
    bool fromFile = false;
    {
        // One lock spans the reset and the file read, so getters on other threads never see a
        // half-loaded account. parseAuthResponse locks again through setIdentity, which works only
        // because the mutex is recursive.
        const std::lock_guard<std::recursive_mutex> sl (mutex);
        status = Auth::SignedOut;
        fromFile = parseAuthResponse();
    }
    if (fromFile)
    {
        setStatusAndTell (Auth::SignedIn);
        // This check has to follow the status change: isOffline() reads the status back from this
        // instance and would report offline while it is still SignedOut, so the identity would
        // never be refreshed.
        if (! OfflineMode::isOffline())
            apiClient->identifyUser ([this, sentKey = getApiKey()] (Auth::IdentifyInfo info, HOLT::APIClient::ResponseStatus outcome) {
                refreshUserInfoFromApi (info, outcome, sentKey);
            });
        return;
    }

    if (auto& hook = schemeRegistration())
        hook();
    // Runs at each attempt that finds no account; addURIListener ignores a repeated registration,
    // so one callback is not handled twice.
    URIHandler::getInstance()->addURIListener (schemeName, this);
    fetchAuthorizeUrl();
    setStatusAndTell (Auth::AwaitingSignIn);
}

// Loads the identity from the account file and the key from the keyring, and succeeds only when
// both the key and the user id are non-empty. The caller must hold the mutex, because apiKey is
// assigned here without a lock of its own.
bool MarlAuth::parseAuthResponse()
{
    const auto file = accountFile();
    if (file == juce::File() || ! file.existsAsFile())
        return false;

    const auto parsed = juce::JSON::parse (file.loadFileAsString());
    // Malformed text parses to a void value, so a damaged file ends here and the caller goes on to
    // a browser sign-in.
    if (! parsed.isObject())
    {
        MarlLogger::getInstance().logError ("MarlAuth::parseAuthResponse:", "empty field after parse");
        return false;
    }

    setIdentity (Auth::IdentifyInfo (parsed.getProperty ("identify", {})));

    const auto legacyKey = parsed.getProperty ("apiKey", {}).toString();
    if (parsed.getDynamicObject()->hasProperty ("apiKey"))
    {
        // A file of an older version: the key moves into the keyring, and
        // leaves the file only once the keyring has it.
        apiKey = legacyKey;
        // writeAccountFile writes an object holding nothing but "identify", so rewriting the file
        // is what removes the key from it. The && keeps the file untouched when the keyring
        // refuses.
        if (legacyKey.isNotEmpty() && CredentialStore::storeApiKey (legacyKey))
            writeAccountFile (parsed.getProperty ("identify", {}));
        else
            MarlLogger::getInstance().logWarning ("MarlAuth::parseAuthResponse:", "keyring unavailable; the account file keeps its key");
    }
    else
    {
        apiKey = CredentialStore::loadApiKey();
    }

    if (apiKey.isNotEmpty() && user.id.isNotEmpty())
    {
        MarlLogger::getInstance().logVerbose ("MarlAuth::parseAuthResponse:", "successfully parsed auth info");
        return true;
    }
    MarlLogger::getInstance().logError ("MarlAuth::parseAuthResponse:", "empty field after parse");
    return false;
}

void MarlAuth::fetchAuthorizeUrl()
{
    apiClient->getAuthorizeUrl ([this] (juce::String url, HOLT::APIClient::ResponseStatus) {
        const std::lock_guard<std::recursive_mutex> sl (mutex);
        // Stored whatever the outcome was. If the address is empty, launchUrlInBrowser requests it
        // again on its next call.
        authorizeUrl = url;
    });
}

void MarlAuth::handleUri (std::string scheme, std::string uri)
{
    const juce::URL url (juce::String::fromUTF8 (uri.c_str()));
    // Scheme and host only: the rest of the address carries the key.
    MarlLogger::getInstance().logDebug ("HandleURI: " + juce::String (scheme) + " " + URIHandler::schemeOf (uri) + "://"
                                            + url.getDomain(),
                                        {});

    if (! juce::String (scheme).equalsIgnoreCase (schemeName))
        return;
    if (! url.getDomain().equalsIgnoreCase ("auth"))
        return;

    const auto withoutQuery = juce::String::fromUTF8 (uri.c_str()).upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
    const auto key = juce::URL::removeEscapeChars (withoutQuery.fromLastOccurrenceOf ("/", false, false)).trim();
    {
        const std::lock_guard<std::recursive_mutex> sl (mutex);
        // Only a sign-in this process is waiting for may set the key; otherwise
        // any page or local program could switch the account.
        if (status != Auth::AwaitingSignIn)
        {
            MarlLogger::getInstance().logWarning ("MarlAuth::handleUri:", "sign-in callback ignored: no sign-in is in progress");
            return;
        }
        if (key.isEmpty())
        {
            MarlLogger::getInstance().logWarning ("MarlAuth::handleUri:", "sign-in callback without key ignored");
            return;
        }
        // The status stays AwaitingSignIn until the identify answer arrives. A second callback in
        // that time replaces the key, and the answer for the first one is then ignored.
        apiKey = key;
    }
    apiClient->identifyUser ([this, key] (Auth::IdentifyInfo info, HOLT::APIClient::ResponseStatus outcome) {
        refreshUserInfoFromApi (info, outcome, key);
    });
}

// Takes the identify answer both for a key fresh from the browser and for an account loaded from
// the file. sentKey is the key the request was started for, compared with the current one under
// the lock.
void MarlAuth::refreshUserInfoFromApi (const Auth::IdentifyInfo& info, int outcome, const juce::String& sentKey)
{
    // A failed request changes nothing: an account loaded from the file stays signed in with its
    // stored identity, and a browser sign-in keeps waiting.
    if (outcome != HOLT::APIClient::Success)
        return;
    bool written = false;
    {
        const std::lock_guard<std::recursive_mutex> sl (mutex);
        // A late answer for a key that was since logged out or replaced must not
        // put its account's identity on the current key.
        if (apiKey != sentKey)
        {
            MarlLogger::getInstance().logWarning ("MarlAuth::refreshUserInfoFromApi:", "identify answer for a key no longer in use ignored");
            return;
        }
        if (info.user.id.isEmpty())
        {
            MarlLogger::getInstance().logError ("MarlAuth::refreshUserInfoFromApi:", "identify response missing userId, skipping auth file update");
            return;
        }
        setIdentity (info);
        // Reached only once the answer names a user, so a browser key that identifies nobody is
        // not put into the keyring.
        if (! CredentialStore::storeApiKey (apiKey))
            MarlLogger::getInstance().logWarning ("MarlAuth::refreshUserInfoFromApi:", "the keyring did not take the key; it is kept for this run only");
        written = writeAccountFile (info.json);
    }
    // The flag carries the result out of the locked block, since listeners must be told without
    // the mutex. After a start from the file this announces SignedIn a second time, now with the
    // refreshed identity.
    if (written)
        setStatusAndTell (Auth::SignedIn);
}

bool MarlAuth::writeAccountFile (const juce::var& identify)
{
    const auto file = accountFile();
    // createDirectory also succeeds when the folder already exists, so only a folder that cannot
    // be made stops the write.
    if (file == juce::File() || ! file.getParentDirectory().createDirectory())
        return false;
    auto* object = new juce::DynamicObject();
    object->setProperty ("identify", identify);
    // The var takes shared ownership of the raw object, so it needs no delete.
    const auto text = juce::JSON::toString (juce::var (object), true);
    MarlLogger::getInstance().logCategory (MarlLogger::Authentication, text);
    // JUCE writes a temporary file and swaps it in, so an interrupted write does not leave half an
    // account file.
    return file.replaceWithText (text);
}

// The identity is held twice, whole in identifyInfo and split into the single fields. Both must
// change together under the lock; logOut clears both for the same reason.
void MarlAuth::setIdentity (const Auth::IdentifyInfo& info)
{
    const std::lock_guard<std::recursive_mutex> sl (mutex);
    identifyInfo = info;
    user = info.user;
    team = info.team;
    routes = info.routes;
    libraries = info.libraries;
}

bool MarlAuth::launchUrlInBrowser (juce::String url, std::function<void()> whenNotOpened)
{
    {
        const std::lock_guard<std::recursive_mutex> sl (mutex);
        // The held address acts only as a gate here; what gets opened is the caller's url.
        if (authorizeUrl.isEmpty())
        {
            fetchAuthorizeUrl();
            return false;
        }
    }
    if (url.isEmpty() || openInBrowser == nullptr)
        return false;
    // A true result means the address was accepted, not that a browser opened. The outcome may
    // arrive on another thread, so whenNotOpened is posted to the message thread.
    return openInBrowser (url, [whenNotOpened = std::move (whenNotOpened)] (bool opened) {
        if (! opened && whenNotOpened != nullptr)
            juce::MessageManager::callAsync (whenNotOpened);
    });
}

void MarlAuth::logOut (bool keepSignedOut)
{
    // The listeners hear of it while the account is still readable (they
    // store what belongs to the user who leaves).
    setStatusAndTell (Auth::SignedOut);

    {
        const std::lock_guard<std::recursive_mutex> sl (mutex);
        // With the key gone, an identify answer still on its way fails the comparison in
        // refreshUserInfoFromApi and cannot bring the old account back.
        apiKey.clear();
        user.clearToDefaults();
        team.clearToDefaults();
        routes = Auth::Routes();
        libraries.clear();
        identifyInfo.user.clearToDefaults();
        identifyInfo.team.clearToDefaults();
        identifyInfo.routes = Auth::Routes();
        identifyInfo.libraries.clear();
        identifyInfo.json = juce::var();
    }

    const auto file = accountFile();
    if (file.existsAsFile())
        file.deleteFile();
    CredentialStore::removeApiKey();

    // Comes after the file and the stored key are removed; earlier, it would read them and sign
    // the same user in again.
    if (! keepSignedOut)
        startAuthentication();
}

void MarlAuth::setStatusAndTell (Auth::Status newStatus)
{
    {
        const std::lock_guard<std::recursive_mutex> sl (mutex);
        status = newStatus;
    }
    sendAuthStatusChanged();
}

void MarlAuth::sendAuthStatusChanged (bool)
{
    // Never under the lock: the listeners take locks of their own (the
    // catalogue's, the audio device's) whose holders on other threads read
    // the account through the getters, which take this one.
    forEachMarlListener<MarlAuthListener> ([this] (MarlAuthListener& listener) {
        try
        {
            // The status is read afresh for each listener, so if one of them changes it, those
            // after it are told the newer value.
            listener.authStatusChanged (this, getStatus());
        }
        catch (...)
        {
            // One listener's failure must not keep the others uninformed.
        }
    });
}

//==============================================================================
Auth::Status MarlAuth::getStatus() const
{
    const std::lock_guard<std::recursive_mutex> sl (mutex);
    return status;
}
juce::String MarlAuth::getApiKey() const
{
    const std::lock_guard<std::recursive_mutex> sl (mutex);
    return apiKey;
}
juce::String MarlAuth::getUserId() const
{
    const std::lock_guard<std::recursive_mutex> sl (mutex);
    return user.id;
}
Auth::User MarlAuth::getUser() const
{
    const std::lock_guard<std::recursive_mutex> sl (mutex);
    return user;
}
Auth::Team MarlAuth::getTeam() const
{
    const std::lock_guard<std::recursive_mutex> sl (mutex);
    return team;
}
Auth::Routes MarlAuth::getRoutes() const
{
    const std::lock_guard<std::recursive_mutex> sl (mutex);
    return routes;
}
std::vector<Auth::Library> MarlAuth::getLibraries() const
{
    const std::lock_guard<std::recursive_mutex> sl (mutex);
    return libraries;
}
Auth::IdentifyInfo MarlAuth::getIdentifyInfo() const
{
    // Each getter locks separately, so two calls in a row can fall on either side of a log-out.
    // This copy gives user, team, routes and libraries from one moment.
    const std::lock_guard<std::recursive_mutex> sl (mutex);
    return identifyInfo;
}
juce::String MarlAuth::getAuthorizeUrl() const
{
    const std::lock_guard<std::recursive_mutex> sl (mutex);
    return authorizeUrl;
}

Auth::Status MarlAuth::currentStatus()
{
    // Does not create the instance, so a read from a worker thread or during shutdown cannot
    // construct a new MarlAuth.
    auto* auth = getInstanceWithoutCreating();
    return auth != nullptr ? auth->getStatus() : Auth::SignedOut;
}

juce::String MarlAuth::currentUserId()
{
    auto* auth = getInstanceWithoutCreating();
    return auth != nullptr ? auth->getUserId() : juce::String();
}

juce::String MarlAuth::currentApiKey()
{
    auto* auth = getInstanceWithoutCreating();
    return auth != nullptr ? auth->getApiKey() : juce::String();
}
