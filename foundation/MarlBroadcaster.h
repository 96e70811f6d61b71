#pragma once

#include "MarlListener.h"

#include <vector>

/** Base of the long-running workers: stores the registrations of their
    listeners (plain pointers, not owned, each at most once, in registration
    order). Each worker delivers its own events, usually through
    forEachMarlListener. A listener must outlive the broadcaster or remove
    itself first. */
class MarlBroadcaster
{
public:
    virtual ~MarlBroadcaster() = default;

    /** Appends the listener unless it is already registered. */
    void addMarlListener (MarlListener* listener);

    /** Erases every entry equal to the listener; the others keep their order.
        Allowed from inside a delivery on the delivering thread. */
    void removeMarlListener (MarlListener* listener);

    /** Whether the listener is registered. */
    bool hasMarlListener (MarlListener* listener) const;

    const std::vector<MarlListener*>& getMarlListeners() const noexcept { return marlListeners; }

    /** Calls fn on every listener of the interface Listener, in registration
        order, over the list as it was when the call began: a listener removed
        meanwhile (by itself or another) is skipped, none is called twice, and
        listeners of other interfaces are passed over. */
    template <typename Listener, typename Fn>
    void forEachMarlListener (Fn&& fn)
    {
        const auto snapshot = marlListeners;

        for (auto* entry : snapshot)
        {
            if (entry == nullptr || ! hasMarlListener (entry))
                continue;

            if (auto* listener = dynamic_cast<Listener*> (entry))
                fn (*listener);
        }
    }

private:
    std::vector<MarlListener*> marlListeners;
};
