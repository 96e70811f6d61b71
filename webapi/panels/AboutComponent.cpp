/*
 * Loads the splash picture and version text once, then sizes the box from the picture and shows it
 * through the presenter. If the picture fails to load, the error is logged and the box appears
 * with the version text alone.
 */
#include "AboutComponent.h"

#include "MarlLogger.h"
#include "ResourceUtilities.h"
#include "VersionUtilities.h"

#include <algorithm>

AboutComponent::AboutComponent()
{
    background = juce::ImageFileFormat::loadFrom (ResourceUtilities::getImagesFolder().getChildFile ("SplashBackground.png"));
    if (! background.isValid())
        MarlLogger::getInstance().logError ("AboutComponent::AboutComponent:", "Couldn't load background image.");

    versionLabel.setText ("Harkwell v" + VersionUtilities::getVersionString(), juce::dontSendNotification);
    versionLabel.setJustificationType (juce::Justification::centred);
    versionLabel.setFont (juce::Font (14.0f));
    // Alpha 0xCC is 204 of 255, or 80 percent opaque.
    versionLabel.setColour (juce::Label::textColourId, juce::Colours::white.withAlpha ((juce::uint8) 0xCC));
    addAndMakeVisible (versionLabel);
}

void AboutComponent::resized()
{
    versionLabel.setBounds (0, getHeight() - 28, getWidth(), 28);
}

void AboutComponent::paint (juce::Graphics& g)
{
    if (! background.isValid())
        return;

    // Scaled uniformly to cover the whole box, centred.
    const float scale = std::max ((float) getWidth() / (float) background.getWidth(),
                                  (float) getHeight() / (float) background.getHeight());
    // A picture of 800 by 400 in a box of 800 by 500 gets scale 1.25 and is drawn 1000 by 500 from
    // x = -100, so the sides are cropped.
    const float w = (float) background.getWidth() * scale;
    const float h = (float) background.getHeight() * scale;
    g.drawImage (background, juce::Rectangle<float> (((float) getWidth() - w) / 2.0f, ((float) getHeight() - h) / 2.0f, w, h));
}

void AboutComponent::show()
{
    // A picture of 1600 by 900 gives a height of 450; without a picture it is 400, which also
    // avoids dividing by a zero width.
    const int height = background.isValid() ? juce::roundToInt ((float) boxWidth * (float) background.getHeight() / (float) background.getWidth())
                                            : boxWidth / 2;
    setSize (boxWidth, height);
    presenter.showTopLevel (this, boxWidth, height);
}
