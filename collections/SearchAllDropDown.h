#pragma once

#include <Checkbox.h>
#include <ColouredLabel.h>
#include <PseudoModalPresenter.h>

/** The section checklist behind the "ALL" button: which top-level sections
    a search of all collections covers. Shown on the desktop through its
    presenter, never as a child of the panel. */
class SearchAllDropDown : public juce::Component
{
public:
    SearchAllDropDown();
    ~SearchAllDropDown() override;

    void paint (juce::Graphics&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void focusOfChildComponentChanged (FocusChangeType cause) override;
    void resized() override;

    /** The texts of the ticked check boxes, in list order. */
    juce::StringArray getSelectedSections() const;
    /** Replaces the check boxes by one ticked box per section name. */
    void setSections (const juce::StringArray& names);
    void hide();

    ColouredLabel headingLabel { {}, 0x2000126 };
    juce::OwnedArray<Checkbox> sectionCheckboxes;
    PseudoModalPresenter presenter;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchAllDropDown)
};
