/*
 * Turns a sound's present membership of a collection into a small record, and that record into one
 * JSON entry for upload. forSound reads the sound and stores what it finds in a new value tree;
 * toMemberEntry later works from that tree alone and does not need the sound any more. A cloud
 * sound is described by its ids, a local one by an object of its metadata, and the entry chooses
 * between the two by whether the stored ids are empty.
 */
#include "HistoryInfo.h"

#include "CollectionInfo.h"
#include "DatabaseFieldNames.h"
#include "sound/MarlSound.h"

HistoryInfo::HistoryInfo() : tree (juce::Identifier (HistoryInfoFields::historyType)) {}

HistoryInfo::HistoryInfo (const juce::ValueTree& existing) : tree (existing) {}

HistoryInfo HistoryInfo::forSound (const CollectionInfo& collection, const MarlSound& sound)
{
    HistoryInfo record;
    auto& t = record.tree;

    // A "userLib" value that is not an array leaves this false, so the record then gets the remove
    // action.
    bool inCollection = false;
    auto libs = sound.getProperty (metadata::userLib);

    if (auto* elements = libs.getArray())
        for (auto& element : *elements)
            inCollection = inCollection || element.toString() == collection.id();

    t.setProperty (juce::Identifier (HistoryInfoFields::action),
                   inCollection ? HistoryInfoFields::Action::edit : HistoryInfoFields::Action::remove, nullptr);
    t.setProperty (juce::Identifier (HistoryInfoFields::soundId), sound.getSoundId(), nullptr);

    if (sound.isCloudSound())
    {
        t.setProperty (juce::Identifier (HistoryInfoFields::libraryId), sound.getProperty (metadata::libraryId).toString(), nullptr);
        t.setProperty (juce::Identifier (HistoryInfoFields::collectionId), sound.getProperty (metadata::collectionId).toString(), nullptr);
        return record;
    }

    // The plain pointer has no owner until the var at the end of the function takes it, so nothing
    // in between may return early.
    auto* local = new juce::DynamicObject();
    auto soundId = sound.getProperty (metadata::soundID).toString();
    local->setProperty ("id", soundId.isNotEmpty() ? soundId : sound.getProperty (metadata::uuid).toString());

    // The first name is the JSON key, the second the sound property read for it. They can differ:
    // "localPath" takes its value from filePath.
    const std::pair<const char*, const juce::Identifier*> fields[] = {
        { "collectionId", &metadata::collectionId },
        { "localPath", &metadata::filePath },
        { "libraryId", &metadata::libraryId },
        { "Library", &metadata::library },
        { "Filename", &metadata::filename },
        { "Description", &metadata::description },
        { "Category", &metadata::category },
        { "SubCategory", &metadata::subcategory },
        { "Microphone", &metadata::microphone },
        { "Publisher", &metadata::publisher },
        { "Artist", &metadata::artist },
        { "Notes", &metadata::notes },
        { "Key", &metadata::key },
        { "ReleaseYear", &metadata::releaseDate },
        { "DurationSeconds", &metadata::durationSeconds },
        { "ChannelNumber", &metadata::channelNumber },
        { "SampleRate", &metadata::sampleRate },
        { "BitDepth", &metadata::bitDepth },
    };

    for (auto& [key, field] : fields)
        local->setProperty (key, sound.getProperty (*field));

    t.setProperty (juce::Identifier (HistoryInfoFields::localSound), juce::var (local), nullptr);
    return record;
}

juce::String HistoryInfo::getLibraryId() const { return tree.getProperty (juce::Identifier (HistoryInfoFields::libraryId)).toString(); }
juce::String HistoryInfo::getCollectionId() const { return tree.getProperty (juce::Identifier (HistoryInfoFields::collectionId)).toString(); }

juce::var HistoryInfo::toMemberEntry() const
{
    auto* entry = new juce::DynamicObject();
    juce::var result (entry);
    entry->setProperty ("action", tree.getProperty (juce::Identifier (HistoryInfoFields::action)).toString());
    entry->setProperty ("soundId", tree.getProperty (juce::Identifier (HistoryInfoFields::soundId)).toString());

    // A missing property reads as an empty text, so one test covers both missing and empty.
    const auto libraryId = getLibraryId();
    const auto collectionId = getCollectionId();

    if (libraryId.isNotEmpty())
        entry->setProperty ("libraryId", libraryId);

    if (collectionId.isNotEmpty())
        entry->setProperty ("collectionId", collectionId);

    // One filled id is enough to leave out the local description: with libraryId "a" and no
    // collectionId, the entry holds "libraryId" besides the action and the sound id.
    if (libraryId.isEmpty() && collectionId.isEmpty())
        entry->setProperty ("LocalSound", tree.getProperty (juce::Identifier (HistoryInfoFields::localSound)));

    return result;
}
