#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** The comment the user attached to the file in the desktop's file manager
    (the Finder comment on macOS); empty when it has none or it cannot be
    read. Any thread. */
juce::String readFinderComment (const juce::File& file);

/** The scanner's Finder-comment step: a non-empty comment goes into `notes`
    when the tree's `description` is not empty, otherwise into
    `description`. Only that field is set; its "_normalized" twin is not. */
void applyFinderComment (juce::ValueTree& target, const juce::String& comment);

/** The same step with the file's own comment (readFinderComment). */
void applyFinderComment (juce::ValueTree& target, const juce::File& file);
