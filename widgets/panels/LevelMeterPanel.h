#pragma once

#include "LevelMeter.h"
#include "SettableHelpInfoClient.h"

#include <memory>

/** The player's level display: one kit meter (flags 0x20, 30 repaints a
    second) in the level-meter look the owner passes (the cached look of type
    levelMeter). A click on a clip light clears every channel's clip flag;
    setChannelHint tells the level-meter look how many channels to show. */
class LevelMeterPanel : public juce::Component,
                        public FFAU::LevelMeter::Listener,
                        public SettableHelpInfoClient
{
public:
    explicit LevelMeterPanel (juce::LookAndFeel* meterLook);
    ~LevelMeterPanel() override;

    void resized() override;
    void clipLightClicked (FFAU::LevelMeter* meter, int channel, juce::ModifierKeys mods) override;
    void maxLevelClicked (FFAU::LevelMeter*, int, juce::ModifierKeys) override {}
    void setChannelHint (int channelHint);

    std::unique_ptr<FFAU::LevelMeter> meter;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeterPanel)
};
