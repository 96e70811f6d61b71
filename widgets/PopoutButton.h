#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A text button with a small down arrow that announces a pop-out menu. */
class PopoutButton : public juce::Button
{
public:
    struct LookAndFeelMethods
    {
        virtual ~LookAndFeelMethods() = default;
        virtual void drawPopoutButtonIcon (juce::Graphics&, PopoutButton&, const juce::Path& arrow) = 0;
        virtual void drawPopoutButtonText (juce::Graphics&, PopoutButton&) = 0;
    };

    explicit PopoutButton (const juce::String& text);

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    juce::Path arrowPath;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PopoutButton)
};
