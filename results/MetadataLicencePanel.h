#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MarlSound;

/** What the metadata panel needs of the store's licence panel: the sound
    whose licence it shows, a refresh and the height it needs. The store's
    panel implements it; until it is given, the metadata panel shows none. */
class MetadataLicencePanel : public juce::Component
{
public:
    /** The sound whose licence is shown; null for none or for several. */
    virtual void setSound (MarlSound* sound) = 0;
    virtual void updateUI() = 0;
    /** The height its visible parts need (0 when nothing shows). */
    virtual int getNeededHeight() const = 0;
};
