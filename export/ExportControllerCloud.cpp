// The cloud road of the Send engine: entitlement, purchase, sound
// information, download into the downloads cache, then the local export.

#include "ExportController.h"

#include "DatabaseFieldNames.h"
#include "HoltApiClient.h"
#include "MarlLogger.h"
#include "MarlSoundLoader.h"
#include "MarlSpotting.h"
#include "Options.h"
#include "ResourceUtilities.h"
#include "ResponseStatus.h"
#include "SearchSessionTracker.h"
#include "sound/SoundAccount.h"
#include "URLSoundLoader.h"

namespace
{
// Locations whose finished download goes to spotToTarget(); downloadFinished() tests this before
// isFileTarget().
bool isEditingApplication (const juce::String& loc)
{
    return loc == ExportLocations::ProTools || loc == ExportLocations::Reaper || loc == ExportLocations::Premiere;
}

// Locations served by exportToFile(). Media Composer belongs here and not with the editing
// applications, so its download is written out as a file first.
bool isFileTarget (const juce::String& loc)
{
    return loc == ExportLocations::Folder || loc == ExportLocations::DragNDrop || loc == ExportLocations::FromWaveform
           || loc == ExportLocations::MediaComposer;
}

// Turns the loader's getStatus() value into the detail text of a failed export. Value 2 also
// stands for a body that arrived with a refusing HTTP status, because downloadFinished() maps 0 to
// 2 on its failure path.
juce::String downloadOutcomeText (int outcome)
{
    switch (outcome)
    {
        case -1: return "Download was cancelled";
        case 0: return "Success";
        case 1: return "Could not connect to the download server";
        case 2: return "An unknown error occurred while downloading the file";
        default: return "An unrecognized error occurred while downloading the file";
    }
}

/** An address for the log: no query or fragment (they may carry a signed
    token) and no user information. */
juce::String addressForLog (const juce::String& url)
{
    // Cutting at "?" and then at "#" leaves the text whole when neither occurs, so a plain address
    // passes through unchanged.
    auto text = url.upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
    const auto scheme = text.indexOf ("://");
    if (scheme > 0)
    {
        const auto rest = text.substring (scheme + 3);
        const auto slash = rest.indexOfChar ('/');
        const auto authority = slash >= 0 ? rest.substring (0, slash) : rest;
        if (authority.containsChar ('@'))
            text = text.substring (0, scheme + 3) + authority.fromLastOccurrenceOf ("@", false, false)
                   + (slash >= 0 ? rest.substring (slash) : juce::String());
    }
    return text;
}
} // namespace

juce::String ExportController::safeFileName (const juce::String& name)
{
    // removeEscapeChars() turns "+" into a space, so a literal plus is escaped first and survives:
    // "a+b%20c.wav" gives "a+b c.wav". Decoding has to come before the folder part is dropped,
    // otherwise an escaped slash would become a separator afterwards; "..%2Fx.wav" ends as
    // "x.wav".
    auto decoded = juce::URL::removeEscapeChars (name.replace ("+", "%2B"));
    decoded = decoded.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false);
    decoded = juce::File::createLegalFileName (decoded.removeCharacters (juce::String::charToString (0))).trim();
    // Checked last, since the steps above can themselves reduce a name to nothing or to a dot
    // entry, which would denote a folder instead of a file.
    if (decoded.isEmpty() || decoded == "." || decoded == "..")
        return {};
    return decoded;
}

// Each sound id gets its own folder, so two sounds with the same file name do not overwrite each
// other. The id passes through safeFileName() too, because it becomes a path component. Callers
// must compare the result with an empty File before using it.
juce::File ExportController::downloadDestinationFor (const MarlSound& sound)
{
    const auto name = safeFileName (sound.getProperty (metadata::filename).toString());
    if (name.isEmpty())
        return {};
    auto id = safeFileName (sound.getSoundId());
    // Sounds without a usable id share this one folder, where equal file names do collide.
    if (id.isEmpty())
        id = "unknown";
    const auto cache = ResourceUtilities::getApplicationSupportDirectory().getChildFile (".DownloadsCache");
    const auto destination = cache.getChildFile (id).getChildFile (name);
    // A last check on the joined path: a destination that is not below the cache folder is given
    // up.
    return destination.isAChildOf (cache) ? destination : juce::File();
}

// Looks up the uuid property, not getSoundId(); updateGracePeriod() inserts under the same key,
// and the two must stay in step. A sound without a uuid is never found.
bool ExportController::hasGracePeriod (MarlSound& sound) const
{
    const auto id = sound.getProperty (metadata::uuid).toString();
    return id.isNotEmpty() && gracePeriod.count (id) > 0;
}

// Forgets the current export, including its location, which downloadFinished() uses to choose the
// hand-over. Callers that still have to tell listeners about the export do so first.
void ExportController::clearExportState()
{
    pendingSoundInfoRequest = nullptr;
    releasePurchaseSubscriptionLater();
    location.clear();
    exportFilePath.clear();
    exportedFiles.clear();
}

void ExportController::releasePurchaseSubscriptionLater()
{
    // Never destroyed inside the store's own delivery: that would change the
    // list the store is walking.
    ++purchaseSerial;
    // The serial has already moved on, so a result arriving before the posted call runs is
    // ignored. The lambda does nothing but own the subscription, which dies with it on a later
    // turn of the message loop. A shared_ptr is used because callAsync() needs a copyable
    // function.
    if (purchaseSubscription != nullptr)
        juce::MessageManager::callAsync ([old = std::shared_ptr<PurchaseResolutions::Listener> (purchaseSubscription.release())] {});
}

// Finds the cheapest way to be allowed to export: a free sound at standard quality needs no check,
// then ownership, then the subscription, and only last a purchase. A free sound at high quality
// still goes through these checks, because its full file has to be downloaded.
void ExportController::exportCloudSound (MarlSound sound, bool fromWaveform)
{
    const bool useCredit = Options::readBoolOption (Options::optionUseCreditAutomatically, false);
    const int cost = sound.getCost();

    if (! useCredit && cost >= 1 && ! hasGracePeriod (sound))
    {
        if (fromWaveform)
            clearExportState();
    }
    else if (cost <= 0 && currentQuality == standardQuality)
    {
        exportLocalSound (sound);
        return;
    }

    // Entitlement: owned, inside an active subscription, or to be bought.
    if (sound.isOwnedSound())
    {
        proceedWithCloudSound (sound, false, 0, sound);
        return;
    }

    const auto account = SoundAccount::current();
    // Times are in seconds. The subscription is honoured for two more days, and since the limit is
    // compared with the start of the current UTC day, the last day counts in full. With an expiry
    // at 10:00 on the 1st the limit is 10:00 on the 3rd, which is later than 00:00 on the 3rd, so
    // the whole 3rd passes and the 4th does not. An expiration of 0 or less gives limit 0 and
    // never passes.
    const auto limit = account.subscriptionExpiration > 0 ? account.subscriptionExpiration + 172800 : (juce::int64) 0;
    const auto now = juce::Time::currentTimeMillis() / 1000;
    const auto today = now - now % 86400;
    if (limit > today && account.subscriptionSku.isNotEmpty() && sound.isContainedInCollection (account.subscriptionSku))
    {
        proceedWithCloudSound (sound, false, 0, sound);
        return;
    }

    // A sound the store cannot sell never gets a purchase result: end now
    // rather than wait for ever.
    if (buySound == nullptr || ! sound.isPurchasable())
    {
        exportFailedWithError (exportFailure, HOLT::APIClient::PermissionDenied, HOLT::APIClient::getStatusMessage (HOLT::APIClient::PermissionDenied));
        return;
    }

    // Dropping an earlier subscription also advances purchaseSerial, so the number captured below
    // belongs to this attempt alone. If it is 5 here, the next attempt makes it 6 and a late
    // result carrying 5 is ignored.
    releasePurchaseSubscriptionLater();
    const int serial = purchaseSerial;
    purchaseSubscription = PurchaseResolutions::getInstance().onSoundPurchaseResolved (
        sound.getSoundId(), [this, guard = alive, serial, requested = MarlSound (sound)] (MarlSound result, bool purchased, int credits) {
            auto* self = guard->load();
            if (self == nullptr || serial != self->purchaseSerial)
                return;
            if (purchased)
            {
                self->proceedWithCloudSound (result, true, credits, requested);
            }
            else
            {
                // Listeners are told before the state is cleared, so they can still ask for the
                // location of the export that was cancelled.
                self->callListeners ([] (Listener& l) { l.exportCanceled(); });
                self->clearExportState();
                self->resumeFolderWatching();
            }
        });
    // Called after subscribing, so that a result delivered during this call is not missed.
    buySound (sound);
}

// Continues once the sound may be used. "s" is the record to fetch, the store's result after a
// purchase; "requested" is the record the export began with, and supplies the reported cost, the
// preview and a fallback address.
void ExportController::proceedWithCloudSound (MarlSound s, bool purchased, int creditsRemaining, MarlSound requested)
{
    bool hasUrl = false;
    if (purchased)
    {
        const int requestedCost = requested.getCost();
        callListeners ([&requested, requestedCost, creditsRemaining] (Listener& l) { l.soundPurchased (MarlSound (requested), requestedCost, creditsRemaining); });
        callListeners ([] (Listener& l) { l.exportStarted (true); });
        // Only a purchase result is trusted to carry a current address. For an owned or subscribed
        // sound hasUrl stays false, so at high quality the sound information is requested even if
        // the record has an address.
        hasUrl = s.getProperty (metadata::downloadUrl).toString().isNotEmpty();
    }
    else
    {
        callListeners ([] (Listener& l) { l.exportStarted (true); });
    }

    if (currentQuality == standardQuality)
    {
        exportLocalSound (requested);
    }
    else if (hasUrl)
    {
        updatePurchaseAnalytics (s, s.getCost());
        updateGracePeriod (s, s.getCost(), creditsRemaining);
        startAudioFileDownload (s, {});
    }
    else if (apiClient == nullptr)
    {
        exportFailedWithError (exportFailure, HOLT::APIClient::ConnectionFailed, HOLT::APIClient::getStatusMessage (HOLT::APIClient::ConnectionFailed));
    }
    else
    {
        // Each request gets its own number, and the callback drops a reply whose number is no
        // longer current, or one that arrives after cancelling.
        const int serial = ++requestSerial;
        pendingSoundInfoRequest = nullptr;
        auto* job = apiClient->getFullSoundInfo (
            s, {}, false, false,
            [this, guard = alive, serial, purchased, requested] (MarlSound r, int creditCost, int credits, juce::String headers, HOLT::APIClient::ResponseStatus outcome) {
                auto* self = guard->load();
                if (self == nullptr || serial != self->requestSerial || self->cancelled)
                    return;
                self->handleSoundInfoReply (r, creditCost, credits, headers, (int) outcome, purchased, requested);
            });
        // A reply given inside the call has been handled already.
        if (serial == requestSerial && job != nullptr)
            pendingSoundInfoRequest = job;
    }

    // This may be running inside the subscription's own callback, so the subscription is released
    // by a posted call and not destroyed here.
    if (purchased)
        releasePurchaseSubscriptionLater();
}

void ExportController::handleSoundInfoReply (MarlSound r, int creditCost, int creditsRemaining, const juce::String& extraHeaders, int outcome,
                                             bool purchased, MarlSound requested)
{
    static const juce::String source ("ExportController::exportCloudSound:");
    // Advancing the number marks the request as answered: a second reply is dropped, and when the
    // reply came inside getFullSoundInfo(), proceedWithCloudSound() sees the mismatch and does not
    // store the finished job as pending.
    ++requestSerial;
    pendingSoundInfoRequest = nullptr;
    const auto text = HOLT::APIClient::getStatusMessage (outcome);
    MarlLogger::getInstance().logDebug (source, "post-credit-resolution getFullSoundInfo status=" + text + " (" + juce::String (outcome) + ")");

    if (! r.hasTree())
        r = MarlSound();
    // A reply without an address falls back on the one in the requested record, so the export
    // fails for a missing address only when both lack it.
    if (r.getProperty (metadata::downloadUrl).toString().isEmpty())
        r.setProperty (metadata::downloadUrl, requested.getProperty (metadata::downloadUrl));

    const bool missingUrl = r.getProperty (metadata::downloadUrl).toString().isEmpty();
    if (outcome <= 0 && ! missingUrl)
    {
        // Sounds that were already owned or covered by the subscription are downloaded without
        // purchase events or a grace entry.
        if (purchased)
        {
            updatePurchaseAnalytics (r, creditCost);
            updateGracePeriod (r, creditCost, creditsRemaining);
        }
        startAudioFileDownload (r, extraHeaders);
        return;
    }

    MarlLogger::getInstance().logError (source, "getFullSoundInfo failed. apiCallFailed=" + juce::String (outcome > 0 ? "1" : "0")
                                                    + " missingDownloadUrl=" + juce::String (missingUrl ? "1" : "0") + " status=" + text + " ("
                                                    + juce::String (outcome) + ")");
    exportFailedWithError (exportFailure, outcome, text);
}

// Records the uuid for hasGracePeriod() and announces the purchase. A sound without a uuid is
// still announced but gets no entry.
void ExportController::updateGracePeriod (const MarlSound& s, int creditCost, int creditsRemaining)
{
    const auto id = s.getProperty (metadata::uuid).toString();
    if (id.isNotEmpty())
        gracePeriod.insert (id);
    callListeners ([&s, creditCost, creditsRemaining] (Listener& l) { l.soundPurchased (MarlSound (s), creditCost, creditsRemaining); });
}

void ExportController::updatePurchaseAnalytics (const MarlSound& s, int creditCost)
{
    juce::StringPairArray properties;
    properties.set ("soundId", s.getSoundId());
    properties.set ("library", s.getProperty (metadata::library).toString());
    properties.set ("libraryId", s.getProperty (metadata::libraryId).toString());
    properties.set ("category", s.getProperty (metadata::category).toString());
    properties.set ("subCategory", s.getProperty (metadata::subcategory).toString());

    // Search details are added only while a search id is set. The elapsed time is in whole
    // seconds, both here and in "Value".
    if (searchSessionTracker != nullptr && searchSessionTracker->searchId.isNotEmpty())
    {
        const auto elapsed = juce::String (juce::Time::currentTimeMillis() / 1000 - searchSessionTracker->searchTimestampEpochS);
        properties.set ("searchId", searchSessionTracker->searchId);
        properties.set ("searchPhrase", searchSessionTracker->searchPhrase);
        properties.set ("numSearchQueries", juce::String (searchSessionTracker->numSearchQueries));
        properties.set ("timeBetweenSearchAndActionS", elapsed);
        properties.set ("Value", elapsed);
    }

    if (logEvent == nullptr)
        return;
    // A cost of 3 logs both events, a cost of 0 only the second. The sound source is added between
    // the two calls, so the first event does not carry it.
    if (creditCost > 0)
        logEvent ("Redeemed Sound", properties, 0);
    properties.set ("soundSource", s.getProperty (metadata::sourceId).toString());
    logEvent ("Downloaded Sound", properties, 0);
}

void ExportController::startAudioFileDownload (MarlSound s, const juce::String& extraHeaders)
{
    const auto url = s.getProperty (metadata::downloadUrl).toString();
    const auto destination = downloadDestinationFor (s);
    if (destination == juce::File())
    {
        MarlLogger::getInstance().logError ("ExportController::startAudioFileDownload:", "The sound has no usable file name: "
                                                                                             + s.getProperty (metadata::filename).toString());
        exportFailedWithError (exportFailure, HOLT::APIClient::InvalidResponseData,
                               HOLT::APIClient::getStatusMessage (HOLT::APIClient::InvalidResponseData));
        return;
    }
    // The per-sound folder may not exist yet on a first download.
    destination.getParentDirectory().createDirectory();

    // Kept as members because finished() passes them on to downloadFinished(); they describe
    // whichever loader is current.
    downloadSound = s;
    downloadDestination = destination.getFullPathName();
    // The old loader is destroyed before the new one is built. Assigning directly would build the
    // new one first, and both would exist at once, possibly with the same destination.
    currentDownload.reset();
    currentDownload = std::make_unique<URLSoundLoader> (juce::URL (url), downloadDestination, this, extraHeaders,
                                                        (double) s.getProperty (metadata::durationSeconds), (double) s.getProperty (metadata::sampleRate));
}

void ExportController::progress (juce::URL::DownloadTask* task, juce::int64 bytesDownloaded, juce::int64 totalLength)
{
    // A total below 1 gives no usable fraction, and 0 would be a division by zero. Only the
    // progress display misses out; the download goes on.
    if (totalLength < 1)
    {
        MarlLogger::getInstance().logWarning ("ExportController::progress:",
                                              "Ignoring download progress update with invalid total length: " + juce::String (totalLength));
        return;
    }
    const float f = juce::jlimit (0.0f, 1.0f, (float) bytesDownloaded / (float) totalLength);
    // The serial is copied now and the task pointer is not captured, since the loader may have
    // been replaced by the time the posted call runs. The cast relies on every task reported here
    // being a URLSoundLoader.
    const auto serial = static_cast<URLSoundLoader*> (task)->serial;
    juce::MessageManager::callAsync ([guard = alive, serial, f] {
        auto* self = guard->load();
        if (self == nullptr || self->currentDownload == nullptr || self->currentDownload->serial != serial)
            return;
        // The download fills the first 80 percent of the overall progress: 3 of 4 MB gives 0.75
        // for this stage and 0.6 overall.
        self->callListeners ([f] (Listener& l) { l.exportProgressUpdated (0.8f * f, f); });
    });
}

// Does the real work on the message thread, and only if the loader that reported is still the
// current one; a replaced or dropped download ends silently.
void ExportController::finished (juce::URL::DownloadTask* task, bool success)
{
    const auto serial = static_cast<URLSoundLoader*> (task)->serial;
    juce::MessageManager::callAsync ([guard = alive, serial, success] {
        auto* self = guard->load();
        if (self == nullptr || self->currentDownload == nullptr || self->currentDownload->serial != serial)
            return;
        auto* loader = self->currentDownload.get();
        // A refusal (404, 500, ...) that still delivered a body is no sound.
        const int http = loader->statusCode();
        // A status of 0 does not count as a refusal, so the loader's own success flag decides
        // then.
        const bool ok = success && (http == 0 || (http >= 200 && http < 300));
        if (ok)
            self->callListeners ([] (Listener& l) { l.exportProgressUpdated (0.8f, 1.0f); });
        self->downloadFinished (loader, ok, self->downloadSound, self->downloadDestination);
    });
}

// Hands a good download to its target, or removes the remains of a failed one and reports the
// failure. The route follows the location as it is now, not as it was when the download began.
void ExportController::downloadFinished (URLSoundLoader* loader, bool success, MarlSound s, juce::String destination)
{
    // The loader's own target wins over the planned destination, so the path handed on is that of
    // the file it wrote.
    const auto written = loader != nullptr && loader->getTargetLocation() != juce::File() ? loader->getTargetLocation() : juce::File (destination);

    if (success)
    {
        s.setProperty (metadata::filePath, written.getFullPathName());
        if (isEditingApplication (location))
        {
            if (! spotToTarget (s, true))
                exportFailedWithError (exportFailure, 12,
                                       "Failed to spot the downloaded file to " + MarlSpotting::nameFor (spotting != nullptr ? spotting->target : 0) + ".");
        }
        else if (isFileTarget (location))
        {
            exportToFile (s, true);
        }
        return;
    }

    // Both paths are checked, as the loader's target can differ from the planned destination. This
    // comes before the cancel test so that a cancelled download leaves no partial file in the
    // cache.
    if (written.existsAsFile())
        written.deleteFile();
    if (juce::File (destination).existsAsFile())
        juce::File (destination).deleteFile();
    if (cancelled)
        return;

    // These values stand when there is no loader to ask: an unknown error and no HTTP status.
    int outcome = 2, http = -1;
    if (loader != nullptr)
    {
        outcome = loader->getStatus();
        http = loader->statusCode();
        if (outcome == 0)
            outcome = 2; // delivered, but refused by its HTTP status
    }
    const auto text = downloadOutcomeText (outcome);
    MarlLogger::getInstance().logError ("ExportController::startAudioFileDownload:",
                                        "Audio file download failed. status=" + text + " (" + juce::String (outcome) + ")" + " httpCode="
                                            + juce::String (http) + " url=" + addressForLog (s.getProperty (metadata::downloadUrl).toString()));
    exportFailedWithError (exportFailure, outcome, text);
}
