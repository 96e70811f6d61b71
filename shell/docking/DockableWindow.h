#pragma once

#include "DockableTitleBar.h"

/** The borderless floating window of one detached panel, below its own
    title bar; dragged by the title bar's background. Made off the desktop:
    its owner places it, then adds it to the desktop. */
class DockableWindow : public juce::ResizableWindow
{
public:
    explicit DockableWindow (const juce::String& title);
    ~DockableWindow() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    juce::BorderSize<int> getBorderThickness() override { return {}; }
    juce::BorderSize<int> getContentComponentBorder() override { return { titleBarHeight + titleBarGap, 0, 0, 0 }; }

    const int titleBarHeight = 48;
    const int titleBarGap = 2;
    DockableTitleBar titleBar { DockableTitleBar::Floating };
};
