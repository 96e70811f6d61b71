#pragma once

#include <juce_core/juce_core.h>

/** What the command table reads to decide which commands are enabled and
    ticked. The application controller answers it from its results table,
    export controller, panels and collections panel. */
class CommandState
{
public:
    virtual ~CommandState() = default;

    /** At least one row of the results table is selected. */
    virtual bool hasSelectedRows() const = 0;
    /** The Send destination in effect ("Pro Tools", "Folder on Disk", ...). */
    virtual juce::String getSendDestination() const = 0;
    virtual bool isExportEnabled() const = 0;
    /** "Collections", "File Info" or "Import". */
    virtual bool isShowingPanel (const juce::String& name) const = 0;
    /** The results table's current view preset, 1 to 5. */
    virtual int getCurrentViewPreset() const = 0;
    virtual bool hasTargetedCollection() const = 0;
};
