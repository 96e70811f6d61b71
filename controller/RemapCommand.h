#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** The path-remapping page as the remap command uses it. */
class RemapPage
{
public:
    virtual ~RemapPage() = default;
    /** Stores source → target (empty target: the source itself), validated;
        returns the stored source. */
    virtual juce::String setMap (const juce::String& source, const juce::String& target) = 0;
    /** Opens the row at that position for editing; -1 edits none. */
    virtual void editRow (int row) = 0;
};

/** "Remap...": opens the preferences on the path-remapping page with a row
    for the folder of the sound loaded for audition, mapped to itself and
    ready for the user to type the new folder. A second remap for a sound of
    the same folder resets that row instead of adding one. Message thread. */
class RemapCommand
{
public:
    struct Hooks
    {
        /** Shows the preferences on the remapping tab; null when there is none. */
        std::function<RemapPage*()> openRemapPage;
        /** The loaded sound's "filePath"; empty without one. */
        std::function<juce::String()> loadedFilePath;
        /** The remapper's source paths in table order. */
        std::function<juce::StringArray()> sourcePaths;
    };

    explicit RemapCommand (Hooks hooksToUse) : hooks (std::move (hooksToUse)) {}

    void run();

private:
    Hooks hooks;
};
