#pragma once

#include "Checkbox.h"
#include "SettableHelpInfoClient.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class MarlTableHeaderComponent;

/** One check box of the column chooser; ticking shows its column. */
class ColumnViewItem : public juce::Component,
                       public juce::Button::Listener,
                       public SettableHelpInfoClient
{
public:
    ColumnViewItem (const juce::String& name, int columnId, bool visible);

    void resized() override;
    void buttonClicked (juce::Button* b) override;

    std::function<void (bool)> onSelectedChanged = [] (bool) {};
    Checkbox checkbox;
    int columnId;
};

/** The column chooser: a title and one check box per named column of the
    header, in columns of 164 pixels. Shown by the results panel through its
    presenter; its visibility is mirrored in the header's chooser icon. */
class ColumnViewPopup : public juce::Component,
                        public SettableHelpInfoClient
{
public:
    ColumnViewPopup();

    /** Lists the header's named columns in the header's order, hidden ones
        included (the status column has no name and no box). */
    void setHeaderComponent (MarlTableHeaderComponent* newHeader);

    void resized() override;
    void paint (juce::Graphics& g) override;
    void visibilityChanged() override;

    juce::Label titleLabel;
    juce::OwnedArray<ColumnViewItem> items;
    MarlTableHeaderComponent* header = nullptr;
};
