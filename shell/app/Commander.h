#pragma once

#include "CommandIds.h"
#include "CommandState.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The names of the command categories. */
struct CommandCategories
{
    const juce::String general { "General" };
    const juce::String editing { "Editing" };
    const juce::String layer { "Layer" };
    const juce::String view { "View" };
    const juce::String window { "Window" };
    const juce::String debug { "Debug" };
};

const CommandCategories& getCommandCategories();

/** The command table: describes every command id (names, category, default
    keys, enabled and ticked state read at the moment of asking). It carries
    out nothing itself; the application controller does (see
    MarlApplication::perform). Message thread only. */
class Commander : public juce::ApplicationCommandTarget
{
public:
    Commander (juce::ApplicationCommandManager* commandManager, CommandState* state);
    ~Commander() override;

    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands (juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform (const InvocationInfo& info) override;

private:
    juce::ApplicationCommandManager* commandManager;
    CommandState* state;
};
