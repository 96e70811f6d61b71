/*
 * Works the answer out afresh on each call; a sign-in still awaiting the browser counts as
 * offline, as does having no MarlAuth instance.
 */
#include "OfflineMode.h"

#include "MarlAuth.h"
#include "MarlLogger.h"
#include "Options.h"

JUCE_IMPLEMENT_SINGLETON (OfflineMode)

OfflineMode::~OfflineMode()
{
    clearSingletonInstance();
}

bool OfflineMode::isOffline()
{
    const bool offline = MarlAuth::currentStatus() != Auth::SignedIn || Options::offLineModeEnabled();
    MarlLogger::getInstance().logVerbose ("OfflineMode::isOffline:", offline ? "1" : "0");
    return offline;
}
