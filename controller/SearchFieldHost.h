#pragma once

#include "MessageDialog.h"

/** What the search field's wiring needs of the application controller and
    of nothing else: the inspector's show-all flag, the audition, the focus
    order, the layout and the shared message dialog. The controller answers
    it; tests may answer it with a double. Message thread. */
class SearchFieldHost
{
public:
    virtual ~SearchFieldHost() = default;

    /** Flips whether the inspector lists every field and rebuilds its
        entries. */
    virtual void toggleShowAllFields() = 0;
    /** Stops the audition when it plays and refreshes the transport. */
    virtual void stopPlaybackForSearch() = 0;
    /** Moves the keyboard focus from the search box to the next place of
        the window's focus order (the results table). */
    virtual void moveFocusFromSearchField() = 0;
    /** Lays the controller out again and repaints it. */
    virtual void layOut() = 0;
    /** Sets the controller's message dialog up and shows it at 400 × 183. */
    virtual void showMessage (const MessageDialog::Options& options) = 0;
};
