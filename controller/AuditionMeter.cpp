/*
 * Connects the meter panel to its source for this object's lifetime and passes on channel counts
 * as loads and channel choices change them.
 */
#include "AuditionMeter.h"

#include "HelpInfoText.h"
#include "MarlLevelMeterLookAndFeel.h"

namespace
{
MarlLevelMeterLookAndFeel* meterLook (LevelMeterPanel& panel)
{
    // Null for a missing meter or another look, so callers must test the result.
    return panel.meter != nullptr ? dynamic_cast<MarlLevelMeterLookAndFeel*> (&panel.meter->getLookAndFeel()) : nullptr;
}
} // namespace

AuditionMeter::AuditionMeter (LevelMeterPanel& p, FFAU::LevelMeterSource& s) : panel (p), source (s)
{
    panel.helpId = HelpInfoText::WaveformArea::LevelMetersId;
    panel.title = HelpInfoText::WaveformArea::LevelMetersTitle;
    panel.description = HelpInfoText::WaveformArea::LevelMetersDescription;
    panel.meter->setMeterSource (&source);
}

AuditionMeter::~AuditionMeter()
{
    // The panel and the source outlive this object, so the meter has to be detached here.
    panel.meter->setMeterSource (nullptr);
}

void AuditionMeter::soundLoaded (int channels)
{
    panel.setChannelHint (channels);
    if (auto* look = meterLook (panel))
        look->scaleVisible = true;
    // Runs before the repaint, so levels held from the previous sound are let go first.
    source.decayIfNeeded();
    panel.meter->repaint();
}

void AuditionMeter::channelsChanged (int channels)
{
    panel.setChannelHint (channels);
}

bool AuditionMeter::isScaleVisible() const
{
    auto* look = meterLook (panel);
    return look != nullptr && look->scaleVisible;
}
