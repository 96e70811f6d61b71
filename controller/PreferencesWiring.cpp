/*
 * Answers the preferences window by passing its requests to the functions and the window held in
 * links. A missing link makes a request do nothing or return a neutral answer. Resetting colour
 * tags takes two steps: a question, then the removal once the user confirms.
 */
#include "PreferencesWiring.h"

#include "AudioDeviceMonitor.h"
#include "MainWindow.h"
#include "MarlLogger.h"
#include "Options.h"

PreferencesWiring::PreferencesWiring (Links l) : links (std::move (l))
{
    registrations.add ([this] { Options::getInstance()->addOptionListener (this); },
                       [this] { Options::getInstance()->removeOptionListener (this); });
}

PreferencesWiring::~PreferencesWiring()
{
    registrations.clear();
}

void PreferencesWiring::optionChanged (OptionBroadcaster*, const juce::Identifier& key)
{
    // Acts only when the setting has just become true; turning it off changes nothing here. A
    // monitor that does not exist yet is not created for this.
    if (key.toString() == "FollowSystemOutputDevice" && Options::followSystemOutputDevice())
        if (auto* monitor = AudioDeviceMonitor::getInstanceWithoutCreating())
            monitor->registerHardwareListener();
}

void PreferencesWiring::performDatabaseRepair()
{
    if (links.repair != nullptr)
        links.repair();
}

void PreferencesWiring::resetAllColourTags()
{
    if (links.showMessage == nullptr)
        return;
    // Tags are kept in this computer's catalogue only, for every user of it:
    // nothing brings them back once they are gone.
    MessageDialog::Options options;
    options.title = "Reset all colour tags?";
    options.message = "This removes the colour tag of every sound in this catalogue, for all users of this computer.";
    // The button's callback captures this, so this object must still exist when the user answers.
    links.showMessage (options.withCancelButton ("Cancel").withConfirmButton ("Reset", [this] { removeColourTags(); }));
}

void PreferencesWiring::removeColourTags()
{
    // A missing link counts as -1 and takes the same failure path. Zero is a success: it is logged
    // and the results are refreshed.
    const int removed = links.removeColourTags != nullptr ? links.removeColourTags() : -1;
    if (removed < 0)
    {
        MarlLogger::getInstance().logError ("PreferencesWiring::resetAllColourTags:", "the colour tags were not removed");
        MessageDialog::Options options;
        options.title = "Colour tags not reset";
        options.message = "The catalogue could not be changed. Please try again.";
        if (links.showMessage != nullptr)
            links.showMessage (options.withConfirmButton ("Got it"));
        return;
    }
    MarlLogger::getInstance().logVerbose ("PreferencesWiring::resetAllColourTags:", "colour tags removed from " + juce::String (removed) + " sounds");
    if (links.refreshResults != nullptr)
        links.refreshResults();
}

juce::StringArray PreferencesWiring::getRenderingEngines()
{
    return links.window != nullptr ? links.window->getRenderingEngineNames() : juce::StringArray();
}

int PreferencesWiring::getCurrentRenderingEngine()
{
    // With no window the index is -1, matching the empty list of engine names.
    return links.window != nullptr ? links.window->getCurrentRenderingEngine() : -1;
}

void PreferencesWiring::updateRenderingEngine (int index)
{
    if (links.window != nullptr)
        links.window->updateRenderingEngine (index);
}
