#pragma once

#include <juce_core/juce_core.h>

/** Names of the export targets: the current target is stored and compared
    under these names, and they key the per-target options. */
namespace ExportLocations
{
inline const juce::String ProTools { "Pro Tools" };
inline const juce::String MediaComposer { "Media Composer" };
inline const juce::String Reaper { "Reaper" };
inline const juce::String Folder { "Folder on Disk" };
inline const juce::String DragNDrop { "Drag & Drop" };
inline const juce::String Premiere { "Adobe Premiere" };
inline const juce::String FromWaveform { "Waveform" };
/** Not a target: the name of "no editing application" in messages. */
inline const juce::String Session { "session" };
} // namespace ExportLocations
