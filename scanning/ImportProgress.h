#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <set>

class ScanCatalogue;

/** The folder collections an import with folder structure has made, kept
    in the catalogue while it runs, so that an import that was killed part
    way leaves a record the next import reads: importing the same folder
    under the same collection again then reuses the collections the killed
    run made instead of making each one a second time.

    Made at the start of an import (reading what an interrupted one left),
    told of every folder collection made or reused, and told when the import
    ended as a whole (finished()), which forgets its folders and keeps those
    of an interrupted import it did not reach. An import that is stopped by
    the application's quit or whose sounds could not be stored never calls
    finished(), so its record stays for the next one.

    Scanner thread only. The catalogue may be null (nothing is kept). */
class ImportProgress
{
public:
    explicit ImportProgress (ScanCatalogue* catalogue);

    /** The collection an interrupted import made for the folder under that
        parent collection; empty when there is none. */
    juce::String collectionLeftFor (const juce::String& parentId, const juce::String& folderPath) const;

    /** Records a folder collection this import made (or reused), at once. */
    void folderCollection (const juce::String& parentId, const juce::String& folderPath, const juce::String& collectionId);

    /** The import ended as a whole. */
    void finished();

    /** The record's text form and back (JSON: {"folders": [{"parent",
        "path", "collection"}, ...]}); a text that is no such record gives
        no entries. */
    using Entries = std::map<std::pair<juce::String, juce::String>, juce::String>;
    static juce::String toText (const Entries& entries);
    static Entries fromText (const juce::String& text);

private:
    void save();

    ScanCatalogue* catalogue;
    Entries left;    // what an interrupted import made
    Entries entries; // what the next import may reuse: left, and what this one made
    std::set<std::pair<juce::String, juce::String>> touched;

    JUCE_DECLARE_NON_COPYABLE (ImportProgress)
};
