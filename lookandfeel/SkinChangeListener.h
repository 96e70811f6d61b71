#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Sets the colours of a loaded skin on one look-and-feel. */
class SkinApplier
{
public:
    virtual ~SkinApplier() = default;
    virtual void applySkinToLookAndFeel (juce::LookAndFeel* lookAndFeel) = 0;
};

/** Told when a skin has been loaded; recolours its looks through the applier. */
class SkinChangeListener
{
public:
    virtual ~SkinChangeListener() = default;
    virtual void skinChanged (SkinApplier* applier) = 0;
};
