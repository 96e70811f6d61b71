#pragma once

#include <juce_core/juce_core.h>

class CollectionsComponent;

/** Keeps the collections panel's tree state (collections expanded, selected
    and left out of the search, and the scroll position) with the user it
    belongs to. It is stored for the user who signs out, before the sign-out
    empties the collection tree, and for the previous user when another user
    signs in with no sign-out between; either way the panel restores the next
    user's own state at its next rebuild. Message thread only. */
class UserTreeStates
{
public:
    explicit UserTreeStates (CollectionsComponent& panel);

    /** The user is signing out and the tree still shows their collections. */
    void userSigningOut (const juce::String& userId);
    /** A user is signed in (again, or another one). */
    void userSignedIn (const juce::String& userId);

private:
    CollectionsComponent& panel;
    /** The user whose tree the panel shows; empty when nobody's. */
    juce::String shownUser;

    JUCE_DECLARE_NON_COPYABLE (UserTreeStates)
};
