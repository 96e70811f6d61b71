/*
 * Adapts the application's export controller to the interface the waveform uses. Calls go straight
 * to the controller, with enumerations converted through plain integers. Events come back through
 * the private listener overrides, which hand them to the registered listeners by way of forward().
 * Change messages take a separate path that is open for the bridge's whole life, whether or not a
 * listener is registered.
 */
#include "ExportControllerBridge.h"

#include <algorithm>

ExportControllerBridge::ExportControllerBridge (ExportController& c) : controller (c)
{
    controller.addChangeListener (this);
}

ExportControllerBridge::~ExportControllerBridge()
{
    // The controller is held by reference and must outlive the bridge, which signs off from both
    // kinds of notification here.
    controller.removeChangeListener (this);
    controller.removeListener (this);
}

void ExportControllerBridge::addListener (WaveformExportController::Listener* listener)
{
    // Null and duplicates are dropped, so forward() can dereference each entry and calls a
    // listener once per event.
    if (listener == nullptr || hasListener (listener))
        return;
    listeners.push_back (listener);
    controller.addListener (this);
}

void ExportControllerBridge::removeListener (WaveformExportController::Listener* listener)
{
    // Removing a listener that is not registered leaves the list as it was.
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
    if (listeners.empty())
        controller.removeListener (this);
}

bool ExportControllerBridge::hasListener (WaveformExportController::Listener* listener) const
{
    return std::find (listeners.begin(), listeners.end(), listener) != listeners.end();
}

void ExportControllerBridge::startExport (const juce::String& source, int quality, bool allowPurchase)
{
    // The number is cast without a range check, so callers must pass a value that ExportQuality
    // defines.
    controller.startExport (source, (ExportController::ExportQuality) quality, allowPurchase);
}

void ExportControllerBridge::cancelExport()
{
    controller.cancelExport();
}

bool ExportControllerBridge::isExportInProgress() const
{
    return controller.isExportInProgress();
}

juce::File ExportControllerBridge::getCurrentExportFile() const
{
    // An empty or relative path becomes an empty File, as juce::File expects an absolute path.
    const auto& path = controller.getExportFilePath();
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

int ExportControllerBridge::exportQuality (const juce::String& target) const
{
    return (int) controller.exportQuality (target);
}

juce::String ExportControllerBridge::getLocation (const juce::String& source) const
{
    return controller.getLocation (source);
}

WaveformExportController::DragActivationSize ExportControllerBridge::dragActivationSize() const
{
    // Converts by number, not by name, so both enumerations must keep the same values in the same
    // order.
    return (DragActivationSize) (int) controller.dragActivationSize();
}

void ExportControllerBridge::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Sent on with the bridge as the broadcaster; delivery is asynchronous, so listeners hear of
    // it after this returns.
    sendChangeMessage();
}

void ExportControllerBridge::willStartExport (const juce::String& location)
{
    // If the first of two listeners removes the second during this call, the second is skipped;
    // one added meanwhile first hears the next event.
    forward ([&] (auto& l) { l.willStartExport (location); });
}

void ExportControllerBridge::exportStarted (bool cloud)
{
    forward ([&] (auto& l) { l.exportStarted (cloud); });
}

void ExportControllerBridge::exportProgressUpdated (float overall, float stage)
{
    forward ([&] (auto& l) { l.exportProgressUpdated (overall, stage); });
}

void ExportControllerBridge::exportFailedWithError (ExportController::ErrorType type, int code)
{
    // The type travels as its integer value, so the receiver has to know the controller's
    // numbering.
    forward ([&] (auto& l) { l.exportFailedWithError ((int) type, code); });
}

void ExportControllerBridge::exportCompleted (juce::StringArray files)
{
    forward ([&] (auto& l) { l.exportCompleted (files); });
}

void ExportControllerBridge::soundWillBeExported (bool highQuality)
{
    forward ([&] (auto& l) { l.soundWillBeExported (highQuality); });
}

void ExportControllerBridge::soundPurchased (MarlSound sound, int creditCost, int creditsRemaining)
{
    forward ([&] (auto& l) { l.soundPurchased (sound, creditCost, creditsRemaining); });
}

void ExportControllerBridge::exportCanceled()
{
    forward ([&] (auto& l) { l.exportCanceled(); });
}

void ExportControllerBridge::exportEnabled (bool enabled)
{
    forward ([&] (auto& l) { l.exportEnabled (enabled); });
}
