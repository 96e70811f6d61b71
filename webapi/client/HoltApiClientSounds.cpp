/*
 * Sends the requests for one sound, a purchase, a list of sounds and the cloud libraries, and
 * turns each JSON reply into sounds or collection records for the caller's callback. The
 * single-sound request does the work for both guarded variants, which differ in the transfer and
 * credit flags they pass. Sound requests go through startJob, while the library list builds its
 * own job for requestPool. Sound failures arrive through the same callback as results, with an
 * empty sound or list, cost 0 and -1 credits remaining.
 */
#include "HoltApiClient.h"

#include "ApiConstants.h"
#include "DatabaseFieldNames.h"
#include "MarlAuth.h"
#include "MarlLogger.h"

using namespace HOLT::APIClient;

ApiRequestJob* HoltApiClient::getFullSoundInfo (const MarlSound& sound, const juce::String& target, bool transfer, bool forceUseCredit,
                                                SoundInfoCallback callback)
{
    // A sound without a preview address is refused before a request is built. The callback then
    // runs inside this call, so a caller must be ready for it before it has the returned null
    // pointer.
    if (sound.getProperty (metadata::previewUrl).toString().isEmpty())
    {
        callback (MarlSound(), 0, -1, {}, MalformedRequest);
        return nullptr;
    }

    // DynamicObject is reference counted: wrapping the raw pointer in a juce::var below gives it
    // an owner, so it must not be deleted here.
    auto* body = new juce::DynamicObject();
    body->setProperty ("Id", sound.getProperty (metadata::uuid).toString());
    body->setProperty ("LibraryId", sound.getProperty (metadata::libraryId).toString());
    body->setProperty ("CollectionId", sound.getProperty (metadata::collectionId).toString());
    body->setProperty ("Transfer", transfer);
    body->setProperty ("ForceUseCredit", forceUseCredit);
    body->setProperty ("ApiKey", MarlAuth::currentApiKey());
    body->setProperty ("Target", target);

    auto* job = startJob (Constants::SoundInfoPath, juce::var (body), "createSoundRequestJson: ", false, [callback] (juce::var value, int outcome) {
        // Relies on the numeric order of ResponseStatus: values from EmptyResponse upwards stop
        // here, and lower ones go on to be parsed.
        if (outcome >= EmptyResponse)
            return callback (MarlSound(), 0, -1, {}, (ResponseStatus) outcome);

        MarlSound full;
        const auto soundJson = value.getProperty ("sound", {});
        if (soundJson.isObject())
            parseJsonToMarlSound (soundJson, full);
        else
            MarlLogger::getInstance().logError ("HoltApiClient::parseFullSoundInfo:", "response: " + juce::JSON::toString (value, true));

        // Has to come before the cost is set below, since that property alone would make the count
        // non-zero and let a reply without a usable sound through.
        if (full.getMetadataTree().getNumProperties() == 0)
            return callback (MarlSound(), 0, -1, {}, InvalidResponseData);

        // A missing download address is only logged; the callback still gets the sound and the
        // outcome.
        if (full.getProperty (metadata::downloadUrl).toString().isEmpty())
            MarlLogger::getInstance().logDebug ("HoltApiClient::getFullSoundInfo:", "response has no downloadUrl. status=" + getStatusMessage (outcome)
                                                                                        + " (" + juce::String (outcome) + ") raw response: "
                                                                                        + juce::JSON::toString (value, true));

        const int creditCost = (int) value.getProperty ("creditCost", 0);
        full.setProperty (metadata::cost, creditCost);
        // -1 marks a balance the reply did not give, as in the failure calls, so it stays distinct
        // from a real balance of 0.
        const int creditsRemaining = (int) value.getProperty ("creditsRemaining", -1);
        full.setProperty (metadata::isSingleSoundEntitlement, (bool) value.getProperty ("isSingleSoundEntitlement", false));

        // One line per header: a member X-Mode with the value 1 becomes "X-Mode: 1" and a line
        // feed. Without such an object the text stays empty.
        juce::String headers;
        if (auto* extra = value.getProperty ("additionalRequestHeaders", {}).getDynamicObject())
            for (const auto& member : extra->getProperties())
                headers << member.name.toString() << ": " << member.value.toString() << "\n";

        callback (full, creditCost, creditsRemaining, headers, (ResponseStatus) outcome);
    });
    if (job == nullptr)
        callback (MarlSound(), 0, -1, {}, MalformedRequest);
    return job;
}

namespace
{
// The returned function holds only a weak pointer, so a waiting request does not keep the guard
// alive. Once the caller drops the guard a late reply is ignored; during the call the locked
// pointer keeps it in existence.
template <typename Guard>
HoltApiClient::SoundInfoCallback guarded (std::weak_ptr<Guard> weak)
{
    return [weak] (MarlSound sound, int cost, int remaining, juce::String headers, HOLT::APIClient::ResponseStatus status) {
        if (auto guard = weak.lock(); guard != nullptr && guard->callback != nullptr)
            guard->callback (sound, cost, remaining, headers, status);
    };
}
} // namespace

std::shared_ptr<HoltApiClient::CallbackGuard<HoltApiClient::SoundInfoCallback>> HoltApiClient::getFullSoundInfo (const MarlSound& sound,
                                                                                                                 SoundInfoCallback callback)
{
    // The job pointer is not passed on, so this guard is the caller's only handle. It must be kept
    // for as long as the answer is wanted.
    auto guard = std::make_shared<CallbackGuard<SoundInfoCallback>> (std::move (callback));
    if (guard->callback != nullptr)
        getFullSoundInfo (sound, {}, false, false, guarded (std::weak_ptr<CallbackGuard<SoundInfoCallback>> (guard)));
    return guard;
}

std::shared_ptr<HoltApiClient::CallbackGuard<HoltApiClient::SoundInfoCallback>> HoltApiClient::purchaseSound (const MarlSound& sound, bool,
                                                                                                              SoundInfoCallback callback)
{
    // Same guard scheme as getFullSoundInfo, but with transfer and forced use of credit both
    // switched on. The unnamed bool has no effect.
    auto guard = std::make_shared<CallbackGuard<SoundInfoCallback>> (std::move (callback));
    if (guard->callback != nullptr)
        getFullSoundInfo (sound, {}, true, true, guarded (std::weak_ptr<CallbackGuard<SoundInfoCallback>> (guard)));
    return guard;
}

ApiRequestJob* HoltApiClient::getFullMultiSoundInfo (juce::Array<MarlSound>& sounds, bool,
                                                     std::function<void (juce::Array<MarlSound>, int, int, ResponseStatus)> callback)
{
    auto* body = new juce::DynamicObject();
    body->setProperty ("apiKey", MarlAuth::currentApiKey());
    juce::Array<juce::var> list;
    for (const auto& sound : sounds)
    {
        const auto uuid = sound.getProperty (metadata::uuid).toString();
        auto* entry = new juce::DynamicObject();
        // Sends only the part after the last underscore: "lib_7_abc" becomes "abc", while "abc"
        // goes out unchanged.
        entry->setProperty ("soundId", uuid.containsChar ('_') ? uuid.fromLastOccurrenceOf ("_", false, false) : uuid);
        entry->setProperty ("libraryId", sound.getProperty (metadata::libraryId).toString());
        entry->setProperty ("collectionId", sound.getProperty (metadata::collectionId).toString());
        list.add (juce::var (entry));
    }
    body->setProperty ("sounds", list);

    auto* job = startJob (Constants::CollectionsPath, juce::var (body), "createUpdateSoundsRequestJson: ", false,
                          [callback] (juce::var value, int outcome) {
                              if (outcome <= Success)
                                  callback (parseJsonToSounds (value), 0, -1, (ResponseStatus) outcome);
                              else
                                  callback ({}, 0, -1, (ResponseStatus) outcome);
                          });
    if (job == nullptr)
        callback ({}, 0, -1, MalformedRequest);
    return job;
}

void HoltApiClient::getCloudLibrariesInfo (std::function<void (juce::Array<CollectionInfo>)> callback)
{
    auto* job = new ApiRequestJob (
        juce::URL (Constants::defaultApiUrl + Constants::LibrariesInfoPath), {},
        [callback] (juce::var value, int outcome) {
            juce::Array<CollectionInfo> list;
            // The callback takes no status, so a failed request and a reply without libraries look
            // alike to the caller: both give an empty array.
            if (outcome != Success)
                return callback (list);
            if (auto* items = value.getArray())
            {
                for (const auto& item : *items)
                {
                    CollectionInfo library (item);
                    if (library.collectionId().isNotEmpty())
                        list.add (library);
                }
            }
            else
            {
                MarlLogger::getInstance().logError ("HoltApiClient::parseLibrariesInfo:", juce::JSON::toString (value, true));
            }
            callback (list);
        },
        false, false, false);
    requestPool.addTimerDeleteJob (job);
}
