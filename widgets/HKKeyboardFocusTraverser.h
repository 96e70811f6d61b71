#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Fixes the focus order among the main window's three places, the search
    box, the results table and the collection tree (a circle, forwards and
    backwards); every other component is traversed as the library does.

    The owner (the application controller) names its three places through
    getters, read at each step, so they may be built later than the
    traverser. */
class HKKeyboardFocusTraverser : public juce::KeyboardFocusTraverser
{
public:
    struct Places
    {
        std::function<juce::Component*()> searchBox;
        std::function<juce::Component*()> resultsTable;
        std::function<juce::Component*()> collectionTree;
    };

    HKKeyboardFocusTraverser (juce::Component* owner, Places places);

    juce::Component* getDefaultComponent (juce::Component* parent) override;
    juce::Component* getNextComponent (juce::Component* current) override;
    juce::Component* getPreviousComponent (juce::Component* current) override;
    std::vector<juce::Component*> getAllComponents (juce::Component* parent) override;

private:
    std::vector<juce::Component*> circle() const;

    juce::Component* owner;
    Places places;
};
