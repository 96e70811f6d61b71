#pragma once

#include "MarlListener.h"

#include <juce_core/juce_core.h>

class MarlAudioExporter;

/** How the exporter reports; every call arrives on the message thread. */
class MarlAudioExportListener : public MarlListener
{
public:
    ~MarlAudioExportListener() override = default;

    /** Values below 1 report progress; exactly 1.0 reports a finished render,
        once per successful render. */
    virtual void exportProgress (MarlAudioExporter* /*exporter*/, float /*progress*/) {}

    /** The render ended without a usable file (nothing is left at the output
        path); reason says why. Not sent for a cancelled render. */
    virtual void exportFailed (MarlAudioExporter* /*exporter*/, const juce::String& /*reason*/) {}
};
