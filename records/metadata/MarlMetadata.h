#pragma once

#include <juce_core/juce_core.h>

/** The schema of the sound record: the 91 fields a MarlSound carries and a
    "sounds" document stores, each with its numeric id (the results table's
    column id), display name, column defaults, flags and value type; plus the
    map to the lower-case "_normalized" twins, the searchable fields and the
    fields the CSV export leaves out.

    Static functions only; no state, no lock. Every call returns a new value
    the caller owns, so any thread may call at any time. */
class MarlMetadata
{
public:
    /** The kind of value a field holds (stored as int in view presets). */
    enum ValueType
    {
        Text = 0,
        Int64 = 1,
        Int = 2,
        Double = 3,
        Bool = 4,
        Time = 5,
        StringList = 6
    };

    /** One row of the field table. */
    struct Entry
    {
        juce::Identifier identifier;
        int id = 0;
        juce::String name;
        bool visibleByDefault = false;
        int defaultWidth = 100;
        bool hidden = false;
        bool editable = false;
        bool rawChunk = false;
        int type = Text;
    };

    /** The id of the document version field "version", which has no row. */
    static constexpr int documentVersionId = 79;

    /** All 91 rows in display order. */
    static juce::Array<Entry> getAllFields();

    /** The 36 rows whose hidden flag is false, in the same order. */
    static juce::Array<Entry> getFields();

    /** The key of the row with that id; "version" for 79; "Unknown" otherwise. */
    static juce::String identifierFromEnum (int id);

    /** The id of the field's "_normalized" twin for the 23 fields that have
        one; the argument unchanged for every other number. */
    static int mapToHidden (int id);

    /** The 15 keys whose texts make up the searchable text, in order. */
    static juce::StringArray getSearchableFields();

    /** The 23 keys the CSV export leaves out, in order. */
    static juce::StringArray getExportExcludeFields();

private:
    MarlMetadata() = delete;
};
