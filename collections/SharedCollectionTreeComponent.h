#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The base of the collection tree's row components. */
class SharedCollectionTreeComponent : public juce::Component
{
public:
    /** Corner bits of the row background: 1 top-left, 2 top-right, 4
        bottom-left, 8 bottom-right (15 all), so that consecutive rows of a
        branch draw as one block. wholeBranch asks for the frame around the
        row's whole branch. */
    virtual int getCornerFlags (bool wholeBranch) const
    {
        juce::ignoreUnused (wholeBranch);
        return 15;
    }
};
