#include "DockableWindow.h"

// Put on the desktop by its owner once it is where it goes: a native window
// made at once would be made at the screen's corner, then moved.
DockableWindow::DockableWindow (const juce::String& title) : juce::ResizableWindow (title, false)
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
