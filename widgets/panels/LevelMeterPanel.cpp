/*
 * Wraps one level meter, listens for clicks on its clip lights and passes a channel hint to its
 * look.
 */
#include "LevelMeterPanel.h"

#include "MarlLevelMeterLookAndFeel.h"

LevelMeterPanel::LevelMeterPanel (juce::LookAndFeel* meterLook)
    : meter (std::make_unique<FFAU::LevelMeter> (FFAU::LevelMeter::Minimal, 30))
{
    meter->setLookAndFeel (meterLook);
    addAndMakeVisible (*meter);
    meter->addListener (this);
}

LevelMeterPanel::~LevelMeterPanel()
{
    meter->removeListener (this);
    // The look belongs to the owner, so the meter lets go of it before it is destroyed.
    meter->setLookAndFeel (nullptr);
}

void LevelMeterPanel::resized()
{
    meter->setBounds (getLocalBounds());
}

void LevelMeterPanel::clipLightClicked (FFAU::LevelMeter* clicked, int, juce::ModifierKeys)
{
    if (clicked == nullptr)
        return;
    if (auto* source = clicked->getMeterSource())
        for (int channel = 0; channel < source->getNumChannels(); ++channel)
            source->clearClipFlag (channel);
}

void LevelMeterPanel::setChannelHint (int channelHint)
{
    // With any other type of look the hint is ignored. The value is stored in the look, so other
    // meters using that look share it.
    auto* look = dynamic_cast<MarlLevelMeterLookAndFeel*> (&meter->getLookAndFeel());
    if (look == nullptr)
        return;
    if (look->channelHint != channelHint)
        look->channelHint = channelHint;
    meter->repaint();
}
