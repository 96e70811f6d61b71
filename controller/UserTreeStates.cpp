#include "UserTreeStates.h"

#include "CollectionsComponent.h"

UserTreeStates::UserTreeStates (CollectionsComponent& p) : panel (p) {}

void UserTreeStates::userSigningOut (const juce::String& userId)
{
    panel.storeStates (userId);
    panel.tree.clearInitialised();
    shownUser.clear();
}

void UserTreeStates::userSignedIn (const juce::String& userId)
{
    // The tree still shows the previous user's collections: their state is
    // stored as theirs, never over the new user's own.
    if (shownUser.isNotEmpty() && userId != shownUser && panel.tree.isInitialised())
    {
        panel.storeStates (shownUser);
        panel.tree.clearInitialised();
    }
    shownUser = userId;
}
