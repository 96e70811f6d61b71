#include "DockableWindow.h"

DockableWindow::DockableWindow (const juce::String& title) : juce::ResizableWindow (title, true)
{
}

DockableWindow::~DockableWindow()
{
    clearContentComponent();
}

void DockableWindow::paint (juce::Graphics& g)
{
    g.setColour (findColour (0x2000053));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 12.0f);
}

void DockableWindow::resized()
{
    juce::ResizableWindow::resized();
    titleBar.setBounds (0, 0, getWidth(), juce::jmin (getHeight() - 4, titleBarHeight));
}
