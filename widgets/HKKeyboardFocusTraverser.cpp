/*
 * Steps through three places by their index in a freshly built list and leaves other components to
 * the base class. The getters run on each call, so the answer follows whatever they return at that
 * moment.
 */
#include "HKKeyboardFocusTraverser.h"

#include <algorithm>

HKKeyboardFocusTraverser::HKKeyboardFocusTraverser (juce::Component* o, Places p) : owner (o), places (std::move (p))
{
}

std::vector<juce::Component*> HKKeyboardFocusTraverser::circle() const
{
    // An unset getter yields null, and the place keeps its slot so the indices stay fixed.
    auto get = [] (const std::function<juce::Component*()>& getter) { return getter ? getter() : nullptr; };
    return { get (places.searchBox), get (places.resultsTable), get (places.collectionTree) };
}

juce::Component* HKKeyboardFocusTraverser::getDefaultComponent (juce::Component*)
{
    return owner;
}

juce::Component* HKKeyboardFocusTraverser::getNextComponent (juce::Component* current)
{
    const auto fixed = circle();
    const auto found = std::find (fixed.begin(), fixed.end(), current);
    // The null check stops a null current from matching an empty place. From the tree, index 2, (2
    // + 1) % 3 leads back to the search box.
    if (current != nullptr && found != fixed.end())
        return fixed[(size_t) ((found - fixed.begin() + 1) % 3)];
    return juce::KeyboardFocusTraverser::getNextComponent (current);
}

juce::Component* HKKeyboardFocusTraverser::getPreviousComponent (juce::Component* current)
{
    const auto fixed = circle();
    const auto found = std::find (fixed.begin(), fixed.end(), current);
    // Adding 2 steps back by one without going negative: from index 0, (0 + 2) % 3 gives 2, the
    // tree.
    if (current != nullptr && found != fixed.end())
        return fixed[(size_t) ((found - fixed.begin() + 2) % 3)];
    return juce::KeyboardFocusTraverser::getPreviousComponent (current);
}

std::vector<juce::Component*> HKKeyboardFocusTraverser::getAllComponents (juce::Component*)
{
    return circle();
}
