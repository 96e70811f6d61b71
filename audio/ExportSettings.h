#pragma once

#include <juce_core/juce_core.h>

/** What the export controller asks of one render, completed by the render
    with the handle lengths it decided. Passed by value. */
struct ExportSettings
{
    int sampleRate = 0;               ///< Hz of the exported file; 0 is not rendered
    int bitDepth = 0;                 ///< bits per sample of the exported file
    int formatId = 0;                 ///< 1 WAV, 2 AIFF, 3 FLAC
    bool isSet = false;               ///< the controller filled it
    juce::int64 handleInSamples = 0;  ///< leading handle, in samples of the source file
    juce::int64 handleOutSamples = 0; ///< trailing handle, in samples of the source file
    juce::String location;            ///< the target's name (ExportLocations), key of the per-target options
};
