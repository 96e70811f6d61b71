/*
 * Wraps a JUCE ValueTree as one sound record and derives further facts from it: cloud origin,
 * ownership, search texts, and the bext and iXML data. The tree holds the fields, while written
 * records that a change was made and lets refreshBextAndXML do its work. Ownership compares the
 * record with the current SoundAccount, and a purchasable sound keeps a subscription in
 * purchaseListener that sets its cost to 0 once bought. That callback captures the record's
 * address, so construction and moving subscribe anew. Field changes should go through setProperty;
 * direct writes to the tree leave written as it is.
 */
#include "MarlSound.h"

#include "DatabaseFieldNames.h"
#include "SoundAccount.h"
#include "TextValidation.h"
#include "metadata/MarlMetadata.h"
#include "parsers/iXMLCreator.h"

#include <regex>

namespace
{
const juce::Identifier soundPropertiesType { "SoundProperties" };
// Two days in seconds, added to the expiration by isSubscriptionWindowOpen.
constexpr juce::int64 subscriptionGraceSeconds = 172800;
constexpr juce::int64 secondsPerDay = 86400;
} // namespace

MarlSound::MarlSound() : tree (soundPropertiesType)
{
    listenForPurchases();
}

// A ValueTree is a shared handle, so this record and the caller's tree see each other's changes.
MarlSound::MarlSound (const juce::ValueTree& existing) : tree (existing)
{
    listenForPurchases();
}

// Makes a deep copy of the tree, so later changes to one record don't reach the other. iXMLCreator
// depends on this for its own copy of the sound.
MarlSound::MarlSound (const MarlSound& other)
    : tree (other.tree.isValid() ? other.tree.createCopy() : juce::ValueTree()),
      written (other.written)
{
    listenForPurchases();
}

// Unlike the copy constructor this shares the tree: afterwards a property set through either
// record shows in both.
MarlSound& MarlSound::operator= (const MarlSound& other)
{
    if (this != &other)
    {
        tree = other.tree;
        written = other.written;
        resultFlags = other.resultFlags;

        if (other.purchaseListener != nullptr)
            listenForPurchases();
    }

    return *this;
}

MarlSound::MarlSound (MarlSound&& other) noexcept
    : resultFlags (other.resultFlags),
      tree (std::move (other.tree)),
      written (other.written)
{
    // The subscription's callback points at the record it was made for.
    if (other.purchaseListener != nullptr)
    {
        // The old subscription ends before the new one starts, so a resolved purchase can't reach
        // the source record.
        other.purchaseListener.reset();
        listenForPurchases();
    }
}

MarlSound& MarlSound::operator= (MarlSound&& other) noexcept
{
    if (this != &other)
    {
        // Has to be read before the reset below, which would otherwise make it false every time.
        const bool subscribed = other.purchaseListener != nullptr;
        other.purchaseListener.reset();
        purchaseListener.reset();

        tree = std::move (other.tree);
        written = other.written;
        resultFlags = other.resultFlags;

        if (subscribed)
            listenForPurchases();
    }

    return *this;
}

MarlSound::~MarlSound()
{
    purchaseListener.reset();
}

juce::var MarlSound::getProperty (const juce::Identifier& field) const
{
    if (! tree.isValid())
        return {};

    return tree.getProperty (field);
}

// Sets written even when the value is the same as before. On an invalid tree nothing is stored and
// written doesn't change.
void MarlSound::setProperty (const juce::Identifier& field, const juce::var& value)
{
    if (! tree.isValid())
        return;

    tree.setProperty (field, value, nullptr);
    written = true;
}

// A record whose tree is invalid stays invalid. The subscription is renewed because the new tree
// may carry another id or cost; written isn't touched.
void MarlSound::setMetadataTree (const juce::ValueTree& newTree)
{
    if (tree.isValid())
        tree = newTree;

    listenForPurchases();
}

juce::String MarlSound::text (const juce::Identifier& field) const
{
    return getProperty (field).toString();
}

// Prefers soundID and falls back to uuid; purchases are subscribed to under this id.
juce::String MarlSound::getSoundId() const
{
    if (! tree.isValid())
        return {};

    auto id = text (metadata::soundID);
    return id.isNotEmpty() ? id : text (metadata::uuid);
}

// Checks in order of precedence: a cloud path or a preview URL settles it, then a non-empty
// download URL decides alone, and only then does collection membership count. The last case stores
// a path, so this const method can change the record.
bool MarlSound::isCloudSound() const
{
    if (! tree.isValid())
        return false;

    const auto preview = text (metadata::previewUrl);
    const auto download = text (metadata::downloadUrl);
    const auto path = text (metadata::filePath);

    if (path == "Cloud" || path == "CloudCache" || preview.isNotEmpty())
        return true;

    // The prefix also covers https. Any other download text means not a cloud sound, even if the
    // sound is in a user library.
    if (download.isNotEmpty())
        return download.startsWith ("http");

    auto libs = getProperty (metadata::userLib);

    if (libs.isArray() && libs.size() > 0 && path.isEmpty())
    {
        // A cloud sound that was only ever seen through a collection.
        auto& t = const_cast<juce::ValueTree&> (tree);
        // Once this is stored, later calls return at the path check above.
        t.setProperty (metadata::filePath, "CloudCache", nullptr);
        written = true;
        return true;
    }

    return false;
}

bool MarlSound::isHoltSound() const
{
    auto id = getSoundId();
    return isCloudSound() && id.isNotEmpty() && ! id.startsWith ("fs-");
}

int MarlSound::getCost() const
{
    if (! tree.isValid())
        return 0;

    return (int) getProperty (metadata::cost);
}

// Rounds the current time down to the start of its UTC day, so the window stays open until the day
// in which the limit falls has ended. Expiration 1000000 gives limit 1172800; at 1200000 the day
// start is 1123200, still open, and from 1209600 on it is closed. An expiration of 0 or less gives
// limit 0 and a closed window.
bool MarlSound::isSubscriptionWindowOpen (juce::int64 expiration) const
{
    const auto limit = expiration > 0 ? expiration + subscriptionGraceSeconds : 0;
    const auto dayStart = (SoundAccount::now() / secondsPerDay) * secondsPerDay;
    return dayStart < limit;
}

// A record with a non-zero cost is never owned. A cost-free one is owned unless the subscription
// window is open and the sound is in the subscription's collection; then it takes a single-sound
// entitlement or a non-subscription library of the account that contains it.
bool MarlSound::isOwnedSound() const
{
    if (tree.isValid() && getCost() != 0)
        return false;

    const auto account = SoundAccount::current();

    if (! isSubscriptionWindowOpen (account.subscriptionExpiration))
        return true;

    if (! isContainedInCollection (account.subscriptionSku))
        return true;

    if ((bool) getProperty (metadata::isSingleSoundEntitlement))
        return true;

    auto contained = getProperty (metadata::containedInLibraries);

    if (contained.isArray() && contained.size() > 0)
        for (auto& library : account.libraries)
            if (! library.isSubscription)
                for (auto& element : *contained.getArray())
                    if (element.toString() == library.id)
                        return true;

    return false;
}

bool MarlSound::isPurchasable() const
{
    // isOwnedSound returns false for a non-zero cost, so a valid record with a positive cost
    // always counts as purchasable.
    if (tree.isValid() && getCost() > 0)
        return ! isOwnedSound();

    const auto account = SoundAccount::current();
    return isSubscriptionWindowOpen (account.subscriptionExpiration)
           && isContainedInCollection (account.subscriptionSku)
           && ! isOwnedSound();
}

// Drops the old subscription first, so a record that has no id or is no longer purchasable ends up
// with none.
void MarlSound::listenForPurchases()
{
    purchaseListener.reset();

    if (! tree.isValid() || getSoundId().isEmpty() || ! isPurchasable())
        return;

    purchaseListener = PurchaseResolutions::getInstance().onSoundPurchaseResolved (
        getSoundId(), [this] (MarlSound, bool purchased, int) {
            // A purchase that didn't go through leaves the subscription in place for a later
            // result.
            if (! purchased)
                return;

            // Goes straight to the tree, so a purchase alone doesn't set written. With cost 0 the
            // ownership checks take their cost-free path.
            if (tree.isValid())
                tree.setProperty (metadata::cost, 0, nullptr);

            purchaseListener.reset();
        });
}

bool MarlSound::isContainedInCollection (const juce::String& collectionId) const
{
    auto contained = getProperty (metadata::containedInLibraries);

    if (! contained.isArray())
        return false;

    // Elements are compared as text, so an id stored as a number matches too.
    for (auto& element : *contained.getArray())
        if (element.toString() == collectionId)
            return true;

    return false;
}

// Lists userLib ids before containedInLibraries ids; an id found in both appears twice.
juce::StringArray MarlSound::getContainingCollectionIds() const
{
    juce::StringArray ids;

    for (auto* field : { &metadata::userLib, &metadata::containedInLibraries })
    {
        auto value = getProperty (*field);

        if (value.isArray())
            for (auto& element : *value.getArray())
                ids.add (element.toString());
    }

    return ids;
}

juce::StringArray MarlSound::getMultimonoFiles() const
{
    juce::StringArray files;
    auto value = getProperty (metadata::multimonoFiles);

    if (value.isArray())
        for (auto& element : *value.getArray())
            files.add (element.toString());

    return files;
}

// The number of multimono files wins over the stored channel number. For the latter, atoi reads
// the leading digits and gives 0 when there are none.
int MarlSound::getNumChannels() const
{
    auto files = getMultimonoFiles();

    if (files.size() > 0)
        return files.size();

    return std::atoi (text (metadata::channelNumber).toRawUTF8());
}

juce::String MarlSound::displayStringForProperty (const juce::Identifier& field) const
{
    if (! tree.isValid() || ! tree.hasProperty (field))
        return {};

    auto value = tree.getProperty (field);

    if (value.isArray())
    {
        juce::StringArray parts;
        for (auto& element : *value.getArray())
            parts.add (element.toString());
        return parts.joinIntoString (",");
    }

    return value.toString();
}

// Rewrites the lower-case twin of each field that has one and holds a string; other values leave
// their twin alone.
void MarlSound::refreshNormalizedFields()
{
    if (tree.isValid())
    {
        for (auto& row : MarlMetadata::getAllFields())
        {
            const auto twin = MarlMetadata::mapToHidden (row.id);

            // A field mapped to itself has no twin, and writing one would replace its own value by
            // the lower-case form.
            if (twin == row.id)
                continue;

            auto value = tree.getProperty (row.identifier);

            if (value.isString())
                tree.setProperty (juce::Identifier (MarlMetadata::identifierFromEnum (twin)), value.toString().toLowerCase(), nullptr);
        }
    }

    written = true;
}

// Cuts off the extension and splits the rest into words: "DoorSlam_Wood01.wav" becomes "Door Slam
// Wood01", and "FXDoor" becomes "FX Door" because the first alternative keeps the last capital
// with the word it starts.
std::string MarlSound::parseFilenameToKeywords (const std::string& filename)
{
    // Inside the class, *-. is a range that covers * + , - and the dot. The sixth group is absent
    // from the replacement, so a separator turns into a single space.
    static const std::regex pattern ("([A-Z])([A-Z])([a-z])|([a-z])([A-Z])|([_!@#$%^&*-.])", std::regex::ECMAScript);

    auto withoutExtension = filename;
    auto dot = withoutExtension.find_last_of ('.');

    if (dot != std::string::npos)
        withoutExtension.erase (dot);

    return std::regex_replace (withoutExtension, pattern, "$1$4 $2$3$5");
}

// Joins the searchable fields with spaces. The filename adds its split words, and outside
// autocomplete the unsplit name as well, so both forms can be found.
juce::String MarlSound::createSearchableField (bool forAutocomplete) const
{
    if (! tree.isValid())
        return {};

    // The fields' Identifiers are made once: making one from its text takes
    // the process-wide string pool's lock, which the scanner's reading
    // threads would otherwise queue on for every field of every file.
    static const auto fields = [] {
        juce::Array<juce::Identifier> ids;
        for (auto& name : MarlMetadata::getSearchableFields())
            ids.add (juce::Identifier (name));
        return ids;
    }();

    std::string result;

    for (auto& field : fields)
    {
        auto piece = text (field).toStdString() + " ";

        if (field == metadata::filename)
            piece = forAutocomplete ? parseFilenameToKeywords (piece)
                                    : piece + " " + parseFilenameToKeywords (piece);

        result += piece + " ";
    }

    return juce::String::fromUTF8 (TextValidation::replaceInvalidUtf8 (result, false).c_str());
}

void MarlSound::refreshSearchableFields()
{
    if (! tree.isValid())
        return;

    // Written directly to the tree, so refreshing the search texts doesn't mark the record as
    // changed.
    tree.setProperty (metadata::searchable, createSearchableField (false), nullptr);
    tree.setProperty (metadata::searchableForAutocomplete, createSearchableField (true), nullptr);
    // The stored document takes its completion words from the autocomplete
    // text only when the record has this property (its value is never
    // stored): every record the importers and the cloud write carries it.
    if (! tree.hasProperty (metadata::searchableTokens))
        tree.setProperty (metadata::searchableTokens, juce::var(), nullptr);
}

// Does nothing until written is set, and leaves the flag as it finds it. Each run that gets
// through stores a new originator reference.
void MarlSound::refreshBextAndXML()
{
    if (! written || ! tree.isValid())
        return;

    // These bext fields must be set before the creator is built, because it copies the record and
    // writes its BEXT element from that copy.
    tree.setProperty (metadata::bwavDescription, text (metadata::description), nullptr);
    tree.setProperty (metadata::bwavOriginator, "Harkwell", nullptr);
    tree.setProperty (metadata::bwavOriginiatorRef, juce::Uuid().toString(), nullptr);
    tree.setProperty (metadata::bwavOriginationTime, juce::Time::getCurrentTime().formatted ("%H:%M:%S"), nullptr);
    // Storing the text form turns a missing value into an empty string, which is the kind of value
    // setChildValue accepts.
    tree.setProperty (metadata::bwavCodingHistory, text (metadata::bwavCodingHistory), nullptr);

    iXMLCreator creator (*this, text (metadata::iXMLDump));
    const auto channelOrder = text (metadata::channelOrder);

    // Only a text the record already had can hold a track list to rename; the constructor adds
    // none.
    if (channelOrder.isNotEmpty() && creator.inputXML.isNotEmpty())
        creator.updateChannelNames (channelOrder);

    // The stored result is the input of the next run, which is how elements the creator doesn't
    // write are carried along.
    tree.setProperty (metadata::iXMLDump, creator.outputXML, nullptr);
}

const juce::String& MarlSound::websiteBase()
{
    static const juce::String base ("https://www.holtmark.com/sound-effects");
    return base;
}

// Builds the address from the filename's parts. "AMB_Rain Light_Roof_Drip_HM01.wav" gives AMB,
// Rain Light, Roof_Drip, HM01 and wav, and the path /Roof_Drip/HM01/Rain-Light after the base. The
// first part and the extension must exist but aren't used in the address.
juce::URL MarlSound::getWebsiteUrl() const
{
    if (! isCloudSound())
        return {};

    auto working = text (metadata::filename);

    // Returns the text before the first underscore and removes it from working, so the two calls
    // below must stay in this order. Without an underscore it returns an empty part and leaves
    // working alone.
    auto cutBeforeFirstUnderscore = [&working] {
        auto index = working.indexOfChar ('_');
        auto part = index > 0 ? working.substring (0, index) : juce::String();
        working = index >= 0 ? working.substring (index + 1) : working;
        return part;
    };

    const auto firstPart = cutBeforeFirstUnderscore();
    const auto secondPart = cutBeforeFirstUnderscore();

    auto dot = working.lastIndexOfChar ('.');
    const auto extension = dot >= 0 ? working.substring (dot + 1) : working;
    // Without a dot working becomes empty, which leaves lastPart empty and leads to the empty URL
    // below.
    working = dot > 0 ? working.substring (0, dot) : juce::String();

    // Cutting at the last underscore lets the middle part contain underscores of its own.
    auto underscore = working.lastIndexOfChar ('_');
    const auto lastPart = underscore >= 0 ? working.substring (underscore + 1) : working;
    working = underscore > 0 ? working.substring (0, underscore) : juce::String();
    const auto middlePart = working;

    if (firstPart.isEmpty() || secondPart.isEmpty() || extension.isEmpty() || lastPart.isEmpty() || middlePart.isEmpty())
        return {};

    return juce::URL (websiteBase()
                      + "/" + juce::URL::addEscapeChars (middlePart, false)
                      + "/" + juce::URL::addEscapeChars (lastPart, false)
                      + "/" + juce::URL::addEscapeChars (secondPart.replace (" ", "-"), false));
}
