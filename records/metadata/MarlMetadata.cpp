/*
 * Serves one static table of metadata fields and a few hand-kept lists that go with it.
 * getAllFields and getFields copy rows out of the table, and identifierFromEnum looks up a row's
 * identifier by its numeric id. mapToHidden does not consult the table: it relies on the numbering
 * convention that a normalized field's id is one above that of its plain field. The searchable and
 * export-exclude lists are also written out separately, so a new field may need changes in several
 * places.
 */
#include "MarlMetadata.h"

#include "DatabaseFieldNames.h"

namespace
{
using ValueType = MarlMetadata::ValueType;

// Each row starts with the identifier and its numeric id. Ids are unique, running from 2 to 93
// with 79 left out, but rows do not follow id order: description (7) comes before category (5),
// and userLib (18) comes after artworkUrl (83). Row order is what getAllFields and getFields pass
// on, so moving a row changes their results, while changing an id affects identifierFromEnum and
// mapToHidden. A plain field and its normalized partner must keep consecutive ids, as filePath
// (13) and filePath_normalized (14) do.
const std::vector<MarlMetadata::Entry>& fieldTable()
{
    // Built once on first use (thread-safe static); callers receive copies.
    static const std::vector<MarlMetadata::Entry> rows {
        { metadata::uuid, 2, "UUID", false, 80, true, false, false, ValueType::Text },
        { metadata::filename, 3, "File Name", true, 430, false, false, false, ValueType::Text },
        { metadata::filename_normalized, 4, "File Name (normalized)", true, 430, true, false, false, ValueType::Text },
        { metadata::description, 7, "Description", true, 400, false, true, false, ValueType::Text },
        { metadata::description_normalized, 8, "Description (normalized)", true, 400, true, false, false, ValueType::Text },
        { metadata::category, 5, "Category", true, 100, false, true, false, ValueType::Text },
        { metadata::category_normalized, 6, "Category (Normalized)", true, 100, true, true, false, ValueType::Text },
        { metadata::subcategory, 55, "Subcategory", true, 100, false, true, false, ValueType::Text },
        { metadata::subcategory_normalized, 56, "Subcategory (normalized)", true, 100, true, false, false, ValueType::Text },
        { metadata::durationSeconds, 9, "Duration", true, 100, false, false, false, ValueType::Double },
        { metadata::library, 15, "Library", true, 200, false, true, false, ValueType::Text },
        { metadata::library_normalized, 16, "Library (normalized)", true, 200, true, true, false, ValueType::Text },
        { metadata::fileType, 10, "File Type", false, 100, false, false, false, ValueType::Text },
        { metadata::bitDepth, 11, "Bit Depth", true, 100, false, false, false, ValueType::Int },
        { metadata::sampleRate, 12, "Sample Rate", true, 100, false, false, false, ValueType::Int },
        { metadata::dirty, 75, "Dirty", false, 100, true, false, false, ValueType::Int },
        { metadata::multimono, 76, "Multimono", false, 100, true, false, false, ValueType::Int },
        { metadata::multimonoFiles, 77, "Multimono Files", false, 100, true, false, false, ValueType::StringList },
        { metadata::maintenanceTransaction, 78, "Maintenance Transaction", false, 100, true, false, false, ValueType::Text },
        { metadata::filePath, 13, "Path", false, 100, false, false, false, ValueType::Text },
        { metadata::filePath_normalized, 14, "Path (normalized)", false, 100, true, false, false, ValueType::Text },
        { metadata::fileModified, 91, "File Modified Time", false, 100, false, false, false, ValueType::Text },
        { metadata::libraryId, 17, "LibraryId", false, 200, true, false, false, ValueType::Text },
        { metadata::collectionId, 21, "CollectionId", false, 200, true, false, false, ValueType::Text },
        { metadata::artist, 22, "Artist", false, 100, false, true, false, ValueType::Text },
        { metadata::artist_normalized, 23, "Artist (normalized)", false, 100, true, true, false, ValueType::Text },
        { metadata::searchable, 24, "Searchable", false, 100, true, false, false, ValueType::Text },
        { metadata::searchableForAutocomplete, 25, "Searchable For Autocomplete", false, 100, true, false, false, ValueType::Text },
        { metadata::searchableTokens, 26, "Searchable Tokens", false, 100, true, false, false, ValueType::Text },
        { metadata::channelOrder, 27, "Channel Names", false, 200, false, true, false, ValueType::Text },
        { metadata::channelNumber, 28, "Channel Number", false, 100, false, false, false, ValueType::Int },
        { metadata::keywords, 29, "Keywords", false, 100, false, true, false, ValueType::Text },
        { metadata::keywords_normalized, 30, "Keywords (normalized)", false, 100, true, true, false, ValueType::Text },
        { metadata::publisher, 31, "Publisher", false, 100, false, true, false, ValueType::Text },
        { metadata::publisher_normalized, 32, "Publisher (normalized)", false, 100, true, true, false, ValueType::Text },
        { metadata::location, 33, "Location", false, 100, false, true, false, ValueType::Text },
        { metadata::location_normalized, 34, "Location (normalized)", false, 100, true, true, false, ValueType::Text },
        { metadata::notes, 35, "Notes", false, 100, false, true, false, ValueType::Text },
        { metadata::notes_normalized, 36, "Notes (normalized)", false, 100, true, true, false, ValueType::Text },
        { metadata::url, 37, "URL", false, 100, false, true, false, ValueType::Text },
        { metadata::url_normalized, 38, "URL (normalized)", false, 100, true, true, false, ValueType::Text },
        { metadata::album, 39, "Album", false, 100, false, true, false, ValueType::Text },
        { metadata::album_normalized, 40, "Album (normalized)", false, 100, true, false, false, ValueType::Text },
        { metadata::genre, 41, "Genre", false, 100, false, true, false, ValueType::Text },
        { metadata::genre_normalized, 42, "Genre (normalized)", false, 100, true, false, false, ValueType::Text },
        { metadata::originalFilename, 43, "Original Filename", false, 100, false, true, false, ValueType::Text },
        { metadata::originalFilename_normalized, 44, "Original Filename (normalized)", false, 100, true, false, false, ValueType::Text },
        { metadata::key, 45, "Key", false, 100, false, true, false, ValueType::Text },
        { metadata::key_normalized, 46, "Key (normalized)", false, 100, true, false, false, ValueType::Text },
        { metadata::microphone, 47, "Microphone", false, 100, false, true, false, ValueType::Text },
        { metadata::microphone_normalized, 48, "Microphone (normalized)", false, 100, true, false, false, ValueType::Text },
        { metadata::scene, 49, "Scene", false, 100, false, true, false, ValueType::Text },
        { metadata::scene_normalized, 50, "Scene (normalized)", false, 100, true, false, false, ValueType::Text },
        { metadata::project, 51, "Project", false, 100, false, true, false, ValueType::Text },
        { metadata::project_normalized, 52, "Project (normalized)", false, 100, true, false, false, ValueType::Text },
        { metadata::soundID, 53, "Sound", false, 100, false, true, false, ValueType::Text },
        { metadata::soundID_normalized, 54, "Sound (normalized)", false, 100, true, false, false, ValueType::Text },
        { metadata::take, 57, "Take", false, 100, false, true, false, ValueType::Text },
        { metadata::take_normalized, 58, "Take (normalized)", false, 100, true, false, false, ValueType::Text },
        { metadata::userComments, 59, "User Comments", false, 100, false, true, false, ValueType::Text },
        { metadata::userComments_normalized, 60, "User Comments (normalized)", false, 100, true, false, false, ValueType::Text },
        { metadata::bpm, 61, "BPM", false, 100, false, true, false, ValueType::Text },
        { metadata::bpm_normalized, 62, "BPM (normalized)", false, 100, true, false, false, ValueType::Text },
        { metadata::releaseDate, 63, "Release Date", false, 100, false, true, false, ValueType::Text },
        { metadata::popularityLocal, 64, "Popularity", false, 100, false, false, false, ValueType::Int64 },
        { metadata::ratingLocal, 65, "Rating", false, 100, true, false, false, ValueType::Int },
        { metadata::timeAdded, 66, "Time Added", false, 100, false, false, false, ValueType::Time },
        { metadata::timeModified, 67, "Time Modified", false, 100, false, false, false, ValueType::Time },
        { metadata::iXMLDump, 68, "iXML", false, 100, true, false, true, ValueType::Text },
        { metadata::bwavDescription, 69, "bwavDescription", false, 100, true, false, true, ValueType::Text },
        { metadata::bwavOriginator, 70, "bwavOriginator", false, 100, true, false, true, ValueType::Text },
        { metadata::bwavOriginiatorRef, 71, "bwavOriginatorRef", false, 100, true, false, true, ValueType::Text },
        { metadata::bwavOriginationDate, 72, "bwavOriginationDate", false, 100, true, false, true, ValueType::Text },
        { metadata::bwavOriginationTime, 73, "bwavOriginationTime", false, 100, true, false, true, ValueType::Text },
        { metadata::bwavCodingHistory, 74, "bwavCodingHistory", false, 100, true, true, true, ValueType::Text },
        { metadata::previewUrl, 80, "previewUrl", false, 100, true, false, false, ValueType::Text },
        { metadata::downloadUrl, 81, "downloadUrl", false, 100, true, false, false, ValueType::Text },
        { metadata::waveformPreview, 82, "waveformPreview", false, 100, true, false, false, ValueType::Text },
        { metadata::artworkUrl, 83, "artworkUrl", false, 100, true, false, false, ValueType::Text },
        { metadata::userLib, 18, "userLibs", false, 100, true, false, false, ValueType::StringList },
        { metadata::userId, 19, "userId", false, 100, true, false, false, ValueType::Text },
        { metadata::collectionsToSync, 20, "collectionsToSync", false, 100, true, false, false, ValueType::StringList },
        { metadata::cost, 84, "cost", false, 100, true, false, false, ValueType::Text },
        { metadata::tierTag, 85, "tierTag", false, 100, true, false, false, ValueType::Text },
        { metadata::targetCollection, 86, "", true, 18, false, false, false, ValueType::Int },
        { metadata::userFlagGroup, 87, "userFlagGroup", false, 0, true, false, false, ValueType::Int },
        { metadata::userFlagIndex, 88, "Tag", true, 18, false, true, false, ValueType::Int },
        { metadata::sourceId, 89, "sourceId", false, 0, true, false, false, ValueType::Text },
        { metadata::containedInLibraries, 90, "containedInLibraries", false, 0, true, false, false, ValueType::StringList },
        { metadata::waveformDataUrl, 92, "waveformDataUrl", false, 0, true, false, false, ValueType::Text },
        { metadata::searchHighlights, 93, "searchHighlights", false, 0, true, false, false, ValueType::Text },
    };
    // The reference stays valid until static objects are destroyed at program exit, so the
    // functions below can loop over it without copying the table first.
    return rows;
}
} // namespace

// Returns every row, hidden ones included, in table order. The array is the caller's own copy, so
// changing it does not affect the table or later calls. An index into it is not a field id: index
// 0 holds the row with id 2.
juce::Array<MarlMetadata::Entry> MarlMetadata::getAllFields()
{
    juce::Array<Entry> result;
    // The final size is known here, so a single allocation replaces repeated growth while adding.
    result.ensureStorageAllocated ((int) fieldTable().size());

    for (auto& row : fieldTable())
        result.add (row);

    return result;
}

// Works like getAllFields but drops rows flagged hidden. The remaining rows keep their relative
// order, yet their indexes shift, so a position in this array cannot be used in the array from
// getAllFields; match rows by id or identifier instead.
juce::Array<MarlMetadata::Entry> MarlMetadata::getFields()
{
    juce::Array<Entry> result;

    // No storage is reserved, because the number of visible rows is known only after the loop.
    for (auto& row : fieldTable())
        if (! row.hidden)
            result.add (row);

    return result;
}

// Scans the table from the top, so the cost grows with the number of rows; a caller converting
// many ids may want to keep the results. Ids are unique, so the first match is the only one. For
// example, 22 yields the text of metadata::artist.
juce::String MarlMetadata::identifierFromEnum (int id)
{
    // metadata::documentVersion has no row in the table, so the scan below could not find its
    // identifier.
    if (id == documentVersionId)
        return metadata::documentVersion.toString();

    for (auto& row : fieldTable())
        if (row.id == id)
            return row.identifier.toString();

    // An id without a row gives this text and not an empty string, so a caller that tests for
    // emptiness will not notice a failed lookup.
    return "Unknown";
}

// Turns the id of a plain field into the id of its normalized partner, such as 3 (filename) into 4
// (filename_normalized). The cases cover each plain field that has a normalized row in the table.
// Because no result is itself a case, applying the function twice gives the same id as applying it
// once: 3 becomes 4, and 4 stays 4.
int MarlMetadata::mapToHidden (int id)
{
    // Adding a normalized pair to the table takes a new case here as well; without it the plain id
    // comes back unchanged and the partner is never reached.
    switch (id)
    {
        case 3:
        case 5:
        case 7:
        case 13:
        case 15:
            return id + 1;
        // The cases cannot be replaced by a test for odd ids: artist is 22 and maps to 23, while
        // durationSeconds is 9 and has no partner.
        case 22:
        case 29:
        case 31:
        case 33:
        case 35:
        case 37:
        case 39:
        case 41:
        case 43:
        case 45:
        case 47:
        case 49:
        case 51:
        case 53:
        case 55:
        case 57:
        case 59:
        case 61:
            return id + 1;
        // Fields without a partner, ids that are already normalized and ids outside the table all
        // pass through unchanged, so 63 (releaseDate) stays 63. The result therefore does not show
        // whether a partner exists, unless it is compared with the argument.
        default:
            return id;
    }
}

// Names plain fields only, and each of them has a normalized row in the table. Having such a row
// does not put a field here, though: filePath, url, originalFilename, key, scene, soundID, take
// and bpm have one and are absent. The strings are identifiers, not display names or ids, so
// mapToHidden cannot be applied to them directly.
juce::StringArray MarlMetadata::getSearchableFields()
{
    return { metadata::filename.toString(), metadata::artist.toString(), metadata::description.toString(),
             metadata::library.toString(), metadata::category.toString(), metadata::notes.toString(),
             metadata::subcategory.toString(), metadata::keywords.toString(), metadata::userComments.toString(),
             metadata::microphone.toString(), metadata::album.toString(), metadata::publisher.toString(),
             metadata::location.toString(), metadata::genre.toString(), metadata::project.toString() };
}

// This list is kept by hand and does not follow the hidden flag, so a new field that must stay out
// of exports has to be added here too. It includes documentVersion, which a list derived from the
// table would miss because that field has no row. No normalized identifier appears in it, so
// filtering by this list alone lets fields such as filename_normalized through.
juce::StringArray MarlMetadata::getExportExcludeFields()
{
    return { metadata::searchable.toString(), metadata::searchableTokens.toString(),
             metadata::searchableForAutocomplete.toString(), metadata::uuid.toString(),
             metadata::documentVersion.toString(), metadata::maintenanceTransaction.toString(),
             metadata::dirty.toString(), metadata::previewUrl.toString(), metadata::downloadUrl.toString(),
             metadata::waveformPreview.toString(), metadata::libraryId.toString(), metadata::collectionId.toString(),
             metadata::userLib.toString(), metadata::userId.toString(), metadata::collectionsToSync.toString(),
             metadata::tierTag.toString(), metadata::artworkUrl.toString(), metadata::cost.toString(),
             metadata::targetCollection.toString(), metadata::userFlagIndex.toString(),
             metadata::userFlagGroup.toString(), metadata::sourceId.toString(), metadata::searchHighlights.toString() };
}
