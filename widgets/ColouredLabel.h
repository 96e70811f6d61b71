#pragma once

#include "SettableHelpInfoClient.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A one-line label whose text colour is a colour id of the look and feel,
    refreshed on every look-and-feel change; its in-place editor gives the
    editing shortcuts of TextEditorWithShortcuts. */
class ColouredLabel : public juce::Label,
                      public SettableHelpInfoClient
{
public:
    ColouredLabel (const juce::String& text = {}, int colourId = 0x2000003);

    void setColourId (int newColourId) noexcept { colourId = newColourId; }
    int getColourId() const noexcept { return colourId; }

    void lookAndFeelChanged() override;

protected:
    juce::TextEditor* createEditorComponent() override;

private:
    int colourId;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColouredLabel)
};
