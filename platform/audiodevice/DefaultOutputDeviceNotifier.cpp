/*
 * Keeps one process-wide list of listener registrations behind one mutex and calls the listeners
 * that match a reported change. Adding, removing and querying identify a registration by all its
 * values; wildcards get their meaning only in notifyPropertyChanged. That function copies the
 * matching entries under the lock and calls them after releasing it, so a procedure may itself add
 * or remove listeners without deadlock.
 */
#include "DefaultOutputDeviceNotifier.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace AudioHardware
{
namespace
{
    struct Registration
    {
        ObjectID objectId;
        PropertyAddress address;
        PropertyListenerProc proc;
        void* clientData;

        // Wildcards are compared as plain values here: a registration made with wildcards is found
        // again only with the same wildcards.
        bool sameAs (ObjectID o, const PropertyAddress& a, PropertyListenerProc p, void* c) const noexcept
        {
            return objectId == o && address.selector == a.selector && address.scope == a.scope
                   && address.element == a.element && proc == p && clientData == c;
        }
    };

    // A static inside a function is built on first use, in a thread-safe way, so registering works
    // even during the start-up of other static objects.
    std::mutex& registryLock()
    {
        static std::mutex m;
        return m;
    }

    std::vector<Registration>& registry()
    {
        static std::vector<Registration> r;
        return r;
    }

    // The wildcard counts on the wanted side alone: a listener for "****" matches a reported
    // "dOut", a listener for "dIn " does not.
    bool matches (std::uint32_t wanted, std::uint32_t actual, std::uint32_t wildcard) noexcept
    {
        return wanted == wildcard || wanted == actual;
    }
} // namespace

Status addPropertyListener (ObjectID objectId, const PropertyAddress& address, PropertyListenerProc proc, void* clientData)
{
    if (objectId != systemObject)
        return badObjectError;
    if (proc == nullptr)
        return illegalOperationError;

    // Search and insertion share one lock; otherwise two threads could both find the entry absent
    // and add it twice.
    std::lock_guard<std::mutex> guard (registryLock());
    auto& r = registry();
    if (std::any_of (r.begin(), r.end(), [&] (const Registration& e) { return e.sameAs (objectId, address, proc, clientData); }))
        return illegalOperationError;

    r.push_back ({ objectId, address, proc, clientData });
    return noError;
}

Status removePropertyListener (ObjectID objectId, const PropertyAddress& address, PropertyListenerProc proc, void* clientData)
{
    std::lock_guard<std::mutex> guard (registryLock());
    auto& r = registry();
    const auto before = r.size();
    r.erase (std::remove_if (r.begin(), r.end(), [&] (const Registration& e) { return e.sameAs (objectId, address, proc, clientData); }),
             r.end());
    // A shrunken list means the entry existed. As duplicates are refused on adding, at most one
    // goes.
    return r.size() < before ? noError : illegalOperationError;
}

bool isPropertyListenerRegistered (ObjectID objectId, const PropertyAddress& address, PropertyListenerProc proc, void* clientData)
{
    std::lock_guard<std::mutex> guard (registryLock());
    const auto& r = registry();
    return std::any_of (r.begin(), r.end(), [&] (const Registration& e) { return e.sameAs (objectId, address, proc, clientData); });
}

void notifyPropertyChanged (std::uint32_t selector)
{
    std::vector<Registration> toCall;
    {
        std::lock_guard<std::mutex> guard (registryLock());
        for (const auto& e : registry())
            if (matches (e.address.selector, selector, propertySelectorWildcard))
                toCall.push_back (e);
    }

    // Listeners receive the concrete property that changed, not the wildcards they registered
    // with.
    const PropertyAddress changed { selector, propertyScopeGlobal, propertyElementMain };
    for (const auto& e : toCall)
        e.proc (systemObject, 1, &changed, e.clientData);
}
} // namespace AudioHardware
