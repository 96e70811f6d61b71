#include "MarlLevelMeterLookAndFeel.h"

#include "ColourIds.h"

MarlLevelMeterLookAndFeel::MarlLevelMeterLookAndFeel() = default;

void MarlLevelMeterLookAndFeel::setDependentColours()
{
    MainLookAndFeel::setDependentColours();

}
