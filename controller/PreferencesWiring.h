#pragma once

#include "ListenerRegistrations.h"
#include "MessageDialog.h"
#include "OptionListener.h"
#include "PreferencesHost.h"

#include <functional>

class MainWindow;

/** The preferences window's view of the running program: the main window's
    rendering engines for the "Graphics Rendering" choice, the collections
    tree's request for a new search after the path remapping changed, the
    database repair and "Reset All Colour Tags". It also follows the
    setting "FollowSystemOutputDevice": once it is turned on, the audio
    device monitor listens to the system's output device.

    The controller makes it with its answers below and hands it to the
    preferences window, which it outlives. Message thread only. */
class PreferencesWiring : public PreferencesHost,
                          private OptionListener
{
public:
    struct Links
    {
        /** The main window whose engines are offered; null: none. */
        MainWindow* window = nullptr;
        /** The collections tree's broadcaster; a change message asks for a new search. */
        juce::ChangeBroadcaster* treeSearchRequests = nullptr;
        std::function<void()> repair;
        /** Sets up and shows the controller's message dialog. */
        std::function<void (const MessageDialog::Options&)> showMessage;
        /** Removes every colour tag of the catalogue: how many went, -1 on failure. */
        std::function<int()> removeColourTags;
        /** Runs the current search again, so that the rows read their tags anew. */
        std::function<void()> refreshResults;
    };

    explicit PreferencesWiring (Links links);
    ~PreferencesWiring() override;

    void performDatabaseRepair() override;
    /** Asks first; the tags go only when the user confirms. */
    void resetAllColourTags() override;
    juce::ChangeBroadcaster* getCollectionsTreeBroadcaster() override { return links.treeSearchRequests; }
    juce::StringArray getRenderingEngines() override;
    int getCurrentRenderingEngine() override;
    void updateRenderingEngine (int index) override;

private:
    void removeColourTags();
    void optionChanged (OptionBroadcaster* source, const juce::Identifier& key) override;

    Links links;
    ListenerRegistrations registrations;

    JUCE_DECLARE_NON_COPYABLE (PreferencesWiring)
};
