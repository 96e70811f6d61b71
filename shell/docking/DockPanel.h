#pragma once

#include "DockableTitleBar.h"

#include <functional>

/** One dock column of the main window (left or right); it holds at most one
    panel below its own title bar. */
class DockPanel : public juce::Component
{
public:
    enum DockDirection
    {
        Left = 0,
        Right = 1
    };

    DockPanel (DockDirection direction, std::function<void()> onShowingChanged);
    ~DockPanel() override;

    /** Forgets the docked panel: empty title and icon, content removed. */
    void clear();

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::String dockedTitle;
    DockDirection direction;
    DockableTitleBar titleBar { DockableTitleBar::Docked };
    juce::Component* content = nullptr;
    bool showing = false;
    std::function<void()> onShowingChanged;
};
