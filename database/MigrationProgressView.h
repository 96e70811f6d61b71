#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** What the catalogue's migration shows while it works. The catalogue owns
    no window: the program supplies the view through
    MarlDatabase::makeMigrationProgressView (the maintenance library's
    MigrationProgressDialog) and the migration drives it, on the message
    thread only. */
class MigrationProgressView
{
public:
    /** What the view says. */
    struct Settings
    {
        juce::String title { "Optimizing Databases" };
        juce::String progressMessage { "Optimizing database..." };
        juce::String contentText { "Optimizing databases for new version. " };
        int contentColourId = 0x2000126;
    };

    virtual ~MigrationProgressView() = default;

    /** Shows the view over the application's window (again after a hide). */
    virtual void show (const Settings& settings) = 0;
    /** The bar's message and how far it is, 0 to 1. */
    virtual void setProgress (const juce::String& message, float proportion) = 0;
    virtual void hide (bool animated) = 0;
    /** The component that shows it. */
    virtual juce::Component& getComponent() = 0;
};
