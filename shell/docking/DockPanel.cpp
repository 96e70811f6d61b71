/*
 * Stacks a title bar over one content component, which clear() detaches without deleting.
 */
#include "DockPanel.h"

DockPanel::DockPanel (DockDirection d, std::function<void()> showingChanged)
    : direction (d), onShowingChanged (std::move (showingChanged))
{
    addAndMakeVisible (titleBar);
}

DockPanel::~DockPanel() = default;

void DockPanel::clear()
{
    dockedTitle = {};
    titleBar.setTitle ({});
    titleBar.setIcon ({});
    if (content != nullptr)
        removeChildComponent (content);
    content = nullptr;
    resized();
}

void DockPanel::paint (juce::Graphics& g)
{
    g.setColour (findColour (0x2000052));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 8.0f);
}

void DockPanel::resized()
{
    // Both sizes shrink with the panel, so the content height doesn't go negative: at height 300
    // the content gets y 50 and height 250, at height 30 it gets height 0.
    const int t = juce::jmin (getHeight(), 48);
    titleBar.setBounds (0, 0, getWidth(), t);
    if (content != nullptr)
    {
        const int g = juce::jmin (getHeight() - t, 2);
        content->setBounds (0, t + g, getWidth(), getHeight() - t - g);
    }
}
