#pragma once

#include "SearchFieldHost.h"

class MarlComponent;

/** The controller's answers to the search field's wiring: the inspector's
    show-all flag, the audition's transport, the window's focus order, the
    layout and the shared message dialog. Message thread. */
class ControllerSearchFieldHost : public SearchFieldHost
{
public:
    explicit ControllerSearchFieldHost (MarlComponent& o) : owner (o) {}

    void toggleShowAllFields() override;
    void stopPlaybackForSearch() override;
    void moveFocusFromSearchField() override;
    void layOut() override;
    void showMessage (const MessageDialog::Options& options) override;

private:
    MarlComponent& owner;
};
