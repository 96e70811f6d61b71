#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** The comment a user attached to a file in the desktop's file manager.

    On macOS this is the Finder comment of the file's Spotlight metadata.
    Linux file managers keep no such comment, so by default every file has
    none. A source installed with setSource answers instead (tests use this,
    and a desktop that stores comments could plug in here). Callable from
    any thread. */
namespace FileComment
{
using Source = std::function<juce::String (const juce::File&)>;

/** Replaces the source; an empty function restores the default (no comment). */
void setSource (Source source);

/** The file's comment as UTF-8 text; empty when it has none or it cannot be read. */
juce::String read (const juce::File& file);
} // namespace FileComment
