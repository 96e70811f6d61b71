/*
 * Defines, as interned juce::Identifier constants, the texts under which sound records and small
 * key/value documents store their values. Code that writes a property and code that reads it meet
 * only through these texts, so both sides must use the same constant. Each constant is an inline
 * variable, which gives the whole program one object per name however many sources include the
 * header. Equal texts share one pooled string, so comparing two identifiers is a pointer
 * comparison, and it is case-sensitive. The C++ name may be changed freely, but the quoted text
 * may not, because existing data is found by it.
 */
#pragma once

#include <juce_core/juce_core.h>

/** Names of the sound fields: at once the property names of a sound
    record's tree, the keys of its document in the "sounds" collection and
    the keys of the field table. Stored documents carry these texts, so each
    is fixed; the lower-case "_normalized" twins hold the field's text in
    lower case for sorting and matching. */
namespace metadata
{
// The stored text differs from the C++ name. Job documents use a different key,
// DatabaseThreadJob::Constants::Fields::Uuid with the text "uuid", so the two constants cannot
// stand in for each other.
inline const juce::Identifier uuid { "marlUUID" };
inline const juce::Identifier filename { "filename" };
// A twin is an independent property; nothing here derives it from its partner. Code that changes
// filename must also write this one: "Door_Slam.WAV" goes with "door_slam.wav". If only one is
// updated, sorting and matching work on the old text.
inline const juce::Identifier filename_normalized { "filename_normalized" };
inline const juce::Identifier category { "category" };
inline const juce::Identifier category_normalized { "category_normalized" };
inline const juce::Identifier description { "description" };
inline const juce::Identifier description_normalized { "description_normalized" };
// This field and the ones down to maintenanceTransaction have no lower-case twin, so appending
// "_normalized" to an arbitrary field name does not always give a declared field.
inline const juce::Identifier durationSeconds { "durationSeconds" };
inline const juce::Identifier fileType { "fileType" };
inline const juce::Identifier bitDepth { "bitDepth" };
inline const juce::Identifier sampleRate { "sampleRate" };
inline const juce::Identifier dirty { "dirty" };
inline const juce::Identifier multimono { "multimono" };
inline const juce::Identifier multimonoFiles { "multimonoFiles" };
inline const juce::Identifier maintenanceTransaction { "maintenanceTransaction" };
inline const juce::Identifier filePath { "filePath" };
inline const juce::Identifier filePath_normalized { "filePath_normalized" };
inline const juce::Identifier fileModified { "fileModified" };
inline const juce::Identifier library { "library" };
inline const juce::Identifier library_normalized { "library_normalized" };
inline const juce::Identifier libraryId { "libraryId" };
inline const juce::Identifier collectionId { "collectionId" };
inline const juce::Identifier artist { "artist" };
inline const juce::Identifier artist_normalized { "artist_normalized" };
// The next three names share a prefix but are separate properties. Identifiers match on their
// whole text, so setting or removing one leaves the other two untouched.
inline const juce::Identifier searchable { "searchable" };
inline const juce::Identifier searchableForAutocomplete { "searchableForAutocomplete" };
inline const juce::Identifier searchableTokens { "searchableTokens" };
inline const juce::Identifier channelOrder { "channelOrder" };
inline const juce::Identifier channelNumber { "channelNumber" };
inline const juce::Identifier keywords { "keywords" };
inline const juce::Identifier keywords_normalized { "keywords_normalized" };
inline const juce::Identifier publisher { "publisher" };
inline const juce::Identifier publisher_normalized { "publisher_normalized" };
inline const juce::Identifier location { "location" };
inline const juce::Identifier location_normalized { "location_normalized" };
inline const juce::Identifier notes { "notes" };
inline const juce::Identifier notes_normalized { "notes_normalized" };
inline const juce::Identifier url { "url" };
inline const juce::Identifier url_normalized { "url_normalized" };
inline const juce::Identifier album { "album" };
inline const juce::Identifier album_normalized { "album_normalized" };
inline const juce::Identifier genre { "genre" };
inline const juce::Identifier genre_normalized { "genre_normalized" };
inline const juce::Identifier originalFilename { "originalFilename" };
inline const juce::Identifier originalFilename_normalized { "originalFilename_normalized" };
// Has the same text as misc::key and therefore compares equal to it. Only the document it is used
// on tells the two apart, and importing both namespaces makes the bare name ambiguous.
inline const juce::Identifier key { "key" };
inline const juce::Identifier key_normalized { "key_normalized" };
inline const juce::Identifier microphone { "microphone" };
inline const juce::Identifier microphone_normalized { "microphone_normalized" };
inline const juce::Identifier scene { "scene" };
inline const juce::Identifier scene_normalized { "scene_normalized" };
inline const juce::Identifier project { "project" };
inline const juce::Identifier project_normalized { "project_normalized" };
inline const juce::Identifier soundID { "soundID" };
inline const juce::Identifier soundID_normalized { "soundID_normalized" };
inline const juce::Identifier subcategory { "subcategory" };
inline const juce::Identifier subcategory_normalized { "subcategory_normalized" };
inline const juce::Identifier take { "take" };
inline const juce::Identifier take_normalized { "take_normalized" };
inline const juce::Identifier userComments { "userComments" };
inline const juce::Identifier userComments_normalized { "userComments_normalized" };
inline const juce::Identifier bpm { "bpm" };
inline const juce::Identifier bpm_normalized { "bpm_normalized" };
// From here to the end of the namespace no field has a lower-case twin, so a case-insensitive sort
// on one of them has no prepared text to use.
inline const juce::Identifier releaseDate { "releaseDate" };
inline const juce::Identifier popularityLocal { "popularityLocal" };
inline const juce::Identifier ratingLocal { "ratingLocal" };
inline const juce::Identifier timeAdded { "timeAdded" };
inline const juce::Identifier timeModified { "timeModified" };
// Stored under "iXML", not under the C++ name; a lookup with the text "iXMLDump" finds nothing.
inline const juce::Identifier iXMLDump { "iXML" };
inline const juce::Identifier bwavDescription { "bwavDescription" };
inline const juce::Identifier bwavOriginator { "bwavOriginator" };
// The C++ name and the stored text are spelled differently. The text is what documents carry, so a
// rename of the constant must leave the quoted part as it is.
inline const juce::Identifier bwavOriginiatorRef { "bwavOriginatorRef" };
inline const juce::Identifier bwavOriginationDate { "bwavOriginationDate" };
inline const juce::Identifier bwavOriginationTime { "bwavOriginationTime" };
inline const juce::Identifier bwavCodingHistory { "bwavCodingHistory" };
// The stored key is plain "version". A query or filter written by hand must use that word and not
// documentVersion.
inline const juce::Identifier documentVersion { "version" };
inline const juce::Identifier previewUrl { "previewUrl" };
inline const juce::Identifier downloadUrl { "downloadUrl" };
inline const juce::Identifier waveformPreview { "waveformPreview" };
inline const juce::Identifier artworkUrl { "artworkUrl" };
inline const juce::Identifier userLib { "userLib" };
inline const juce::Identifier userId { "userId" };
inline const juce::Identifier collectionsToSync { "collectionsToSync" };
inline const juce::Identifier cost { "cost" };
inline const juce::Identifier isSingleSoundEntitlement { "isSingleSoundEntitlement" };
inline const juce::Identifier tierTag { "tierTag" };
inline const juce::Identifier targetCollection { "targetCollection" };
inline const juce::Identifier userFlagGroup { "userFlagGroup" };
inline const juce::Identifier userFlagIndex { "userFlagIndex" };
inline const juce::Identifier sourceId { "sourceId" };
inline const juce::Identifier containedInLibraries { "containedInLibraries" };
inline const juce::Identifier waveformDataUrl { "waveformDataUrl" };
inline const juce::Identifier searchHighlights { "searchHighlights" };
} // namespace metadata

/** Keys of the small key/value documents of a database's "misc" collection. */
namespace misc
{
// These constants label the parts of a key/value document, while searchHistory below has the form
// of a name for one particular entry. The texts are as fixed as those of the sound fields.
inline const juce::Identifier key { "key" };
inline const juce::Identifier value { "value" };
inline const juce::Identifier name { "name" };
inline const juce::Identifier searchHistory { "searchHistory" };
} // namespace misc
