/*
 * Keeps the listener list free of duplicates by searching it linearly before each append; removing
 * an unregistered pointer changes nothing. The list has no lock, so callers must serialise access.
 */
#include "MarlBroadcaster.h"

#include <algorithm>

void MarlBroadcaster::addMarlListener (MarlListener* listener)
{
    if (! hasMarlListener (listener))
        marlListeners.push_back (listener);
}

void MarlBroadcaster::removeMarlListener (MarlListener* listener)
{
    marlListeners.erase (std::remove (marlListeners.begin(), marlListeners.end(), listener), marlListeners.end());
}

bool MarlBroadcaster::hasMarlListener (MarlListener* listener) const
{
    return std::find (marlListeners.begin(), marlListeners.end(), listener) != marlListeners.end();
}
