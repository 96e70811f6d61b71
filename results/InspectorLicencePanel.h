#pragma once

#include "MetadataLicencePanel.h"

#include <LicenseInfoPanel.h>

/** The store's licence panel in the inspector: hands the inspector's sound
    to it and, whenever the height it needs changes after the fact (a sound
    information reply, a purchase), lays the inspector out again. */
class InspectorLicencePanel : public MetadataLicencePanel
{
public:
    explicit InspectorLicencePanel (LicenseInfoPanel::Host& host);

    void setSound (MarlSound* sound) override;
    void updateUI() override;
    int getNeededHeight() const override;
    void resized() override;

    LicenseInfoPanel& getPanel() noexcept { return panel; }

private:
    void layoutChanged();

    LicenseInfoPanel panel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InspectorLicencePanel)
};
