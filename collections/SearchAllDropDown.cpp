/*
 * Lays out and paints the section checklist and reports which boxes are ticked. setSections
 * rebuilds the boxes from a list of names, and getSelectedSections reads the ticks back from those
 * same boxes, which hold the only record of the choice. Escape and mouse-driven focus changes both
 * close the popup through hide, which leaves the fading to the presenter.
 */
#include "SearchAllDropDown.h"

#include <Fonts.h>

SearchAllDropDown::SearchAllDropDown()
{
    headingLabel.setText ("SECTIONS TO BE ENABLED", juce::dontSendNotification);
    headingLabel.setFont (Fonts::baseRegular().withHeight (13.0f));
    headingLabel.setColourId (0x2000056);
    headingLabel.lookAndFeelChanged();
    headingLabel.setBorderSize ({});
    addAndMakeVisible (headingLabel);

    presenter.dismissable = true;
    presenter.fadeInTime = 0;
    presenter.fadeOutTime = 300;
}

SearchAllDropDown::~SearchAllDropDown() = default;

void SearchAllDropDown::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (findColour (0x2000053, true));
    g.fillRoundedRectangle (bounds, 8.0f);
    g.setColour (findColour (0x2000054, true));
    g.drawRoundedRectangle (bounds, 8.0f, 1.0f);
}

// Reads whether Escape is down at this moment, as the callback does not say which key changed.
// Returning isKeyDown consumes key presses and lets releases travel on to the parent.
bool SearchAllDropDown::keyStateChanged (bool isKeyDown)
{
    if (juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::escapeKey))
        hide();
    return isKeyDown;
}

void SearchAllDropDown::focusOfChildComponentChanged (FocusChangeType cause)
{
    if (cause == focusChangedByMouseClick)
        hide();
}

void SearchAllDropDown::hide()
{
    presenter.hide();
}

void SearchAllDropDown::resized()
{
    // Three sections need 25 + 18 + 16 + 3 * 18 + 2 * 22 + 19 = 176 pixels of height; in a lower
    // popup the last boxes shrink, down to zero height.
    auto area = getLocalBounds();
    area.removeFromLeft (juce::jmin (18, area.getWidth()));
    area.removeFromRight (juce::jmin (18, area.getWidth()));
    area.removeFromTop (juce::jmin (25, area.getHeight()));
    area.removeFromBottom (juce::jmin (19, area.getHeight()));
    headingLabel.setBounds (area.removeFromTop (juce::jmin (18, area.getHeight())));
    if (sectionCheckboxes.isEmpty())
        return;
    area.removeFromTop (juce::jmin (16, area.getHeight()));
    for (int i = 0; i < sectionCheckboxes.size(); ++i)
    {
        sectionCheckboxes[i]->setBounds (area.removeFromTop (juce::jmin (18, area.getHeight())));
        if (i < sectionCheckboxes.size() - 1)
            area.removeFromTop (juce::jmin (22, area.getHeight()));
    }
}

juce::StringArray SearchAllDropDown::getSelectedSections() const
{
    juce::StringArray names;
    for (auto* box : sectionCheckboxes)
        if (box->getToggleState())
            names.add (box->getText());
    return names;
}

void SearchAllDropDown::setSections (const juce::StringArray& names)
{
    // Clearing deletes the old boxes, so no pointer to one may be kept across this call.
    sectionCheckboxes.clear();
    resized();
    for (const auto& name : names)
    {
        auto* box = sectionCheckboxes.add (new Checkbox (name));
        box->setToggleState (true, juce::dontSendNotification);
        addAndMakeVisible (box);
        resized();
    }
}
