#pragma once

#include "ColouredLabel.h"
#include "HelpInfo.h"
#include "MultilineLabel.h"

#include <functional>

/** The dockable "Help" panel: shows the help title and description of the
    element under the mouse, as the hover-help handler broadcasts them;
    Ctrl+M opens the online manual while the panel has the keyboard focus. */
class HelpInfoComponent : public juce::Component,
                          public juce::ChangeListener
{
public:
    HelpInfoComponent();

    void paint (juce::Graphics&) override {}
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** Opens the manual's link; replaced in tests. Default: the desktop
        launcher. */
    std::function<bool (const juce::String&)> openLink;

    HelpInfo currentInfo;
    HelpInfo defaultInfo;
    ColouredLabel titleLabel { {}, 0x2000126 };
    MultilineLabel descriptionLabel;
    ColouredLabel shortcutLabel { {}, 0x2000126 };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpInfoComponent)
};
