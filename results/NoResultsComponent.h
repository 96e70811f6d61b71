#pragma once

#include "ColouredLabel.h"
#include "Icon.h"
#include "IconTextButton.h"

#include <functional>

/** The view over the empty results table: an icon, a title, a hint and a
    button. The results panel decides when it shows and rewrites its texts;
    each change of text needs a new layout (the labels and the button take the
    width of their texts). */
class NoResultsComponent : public juce::Component,
                           public juce::Button::Listener
{
public:
    NoResultsComponent();

    void resized() override;
    void buttonClicked (juce::Button* b) override;

    std::function<void()> onClearFilters = [] {};
    Icon icon;
    ColouredLabel titleLabel;
    ColouredLabel messageLabel;
    IconTextButton clearFiltersButton;

    /** The height of the centred block of content. */
    static constexpr int contentHeight = 197;
};
