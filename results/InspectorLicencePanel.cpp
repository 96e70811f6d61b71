#include "InspectorLicencePanel.h"

#include "MetaDataComponent.h"

InspectorLicencePanel::InspectorLicencePanel (LicenseInfoPanel::Host& host)
    : panel (host, [this] { layoutChanged(); })
{
    addAndMakeVisible (panel);
}

void InspectorLicencePanel::setSound (MarlSound* sound)
{
    panel.setSound (sound);
}

void InspectorLicencePanel::updateUI()
{
    panel.updateUI();
}

int InspectorLicencePanel::getNeededHeight() const
{
    return panel.getNeededHeight();
}

void InspectorLicencePanel::resized()
{
    panel.setBounds (getLocalBounds());
}

void InspectorLicencePanel::layoutChanged()
{
    // The inspector places this panel inside its scrolled content; its own
    // layout gives the panel the height it now needs.
    if (auto* inspector = findParentComponentOfClass<MetaDataComponent>())
        inspector->resized();
}
