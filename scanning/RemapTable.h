#pragma once

#include <juce_core/juce_core.h>

/** The path rules of the remapper: the folder form of a path, the rewrite of
    a stored path by a table of folder mappings, and the stored form of the
    table's entries. Pure functions; any thread. */
class RemapTable
{
public:
    /** The folder part of a path, used for both sides of every mapping and for
        the walk. A path not valid for this system is cut after its last "/"
        (or "\"); an existing folder, or a missing path without an audio
        extension, is kept; an existing file or a missing audio file gives its
        folder. Valid paths end with "/". */
    static juce::String validatePath (const juce::String& path);

    /** The path rewritten by the first mapping whose source folder is a
        leading part of the path's folder (compared ignoring case, the same
        rule as the table's keys), or `filePath` unchanged when none is.
        Backslashes in the result become "/". */
    static juce::String remapPath (const juce::StringPairArray& map, const juce::String& filePath);

    /** The stored form of one folder: "%", "|" and "," are written as %25,
        %7C and %2C, so a separator inside a path cannot split an entry. */
    static juce::String encodeEntry (const juce::String& folder);
    static juce::String decodeEntry (const juce::String& stored);

    /** The file-name part of a stored path: after its last "/", else after its
        last "\", else the whole path. */
    static juce::String fileNameOf (const juce::String& path);
};
