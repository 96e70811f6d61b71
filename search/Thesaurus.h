#pragma once

#include <juce_core/juce_core.h>

#include <unordered_map>
#include <vector>

/** The built-in word lists with which a local query widens its words: a
    word stands for every other word of its list. A word in several lists
    maps to the last of them. Look-ups are exact and case-sensitive. Built
    anew for each query; read-only after construction. */
class Thesaurus
{
public:
    /** Parses the embedded lists; a document that does not parse leaves
        the thesaurus empty. */
    Thesaurus();
    virtual ~Thesaurus() = default;

    bool contains (const juce::String& word) const;
    /** The list position the word maps to, or -1. */
    int listPositionOf (const juce::String& word) const;
    /** The words of the list at that position; empty outside the lists. */
    juce::StringArray wordsOfList (int position) const;
    /** The words of the list the word maps to (empty when unknown). */
    juce::StringArray wordsFor (const juce::String& word) const;

    int getNumWords() const noexcept { return static_cast<int> (wordIndex.size()); }
    int getNumLists() const noexcept { return static_cast<int> (wordLists.size()); }

private:
    struct StringHash
    {
        size_t operator() (const juce::String& s) const noexcept { return (size_t) s.hash(); }
    };

    std::unordered_map<juce::String, int, StringHash> wordIndex;
    std::vector<juce::StringArray> wordLists;
};
