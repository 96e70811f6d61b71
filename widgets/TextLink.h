#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A clickable text that opens an http or https link through the desktop
    launcher (never a shell, never a file). */
class TextLink : public juce::Component
{
public:
    struct LookAndFeelMethods
    {
        virtual ~LookAndFeelMethods() = default;
        virtual void drawLinkText (juce::Graphics&, TextLink&) = 0;
    };

    TextLink (const juce::String& text = {}, const juce::URL& url = {});

    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& e) override;

    juce::String text;
    juce::Font font { 14.0f };
    juce::URL url;

    /** Opens a link; replaced in tests. Default: the desktop launcher. */
    std::function<bool (const juce::URL&)> openLink;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TextLink)
};
