/*
 * Builds the licence panel with itself as host and hands its ownership to the inspector, keeping
 * only a plain pointer for getPanel().
 */
#include "InspectorLicenceHost.h"

#include <InspectorLicencePanel.h>

InspectorLicenceHost::InspectorLicenceHost (MetaDataComponent& i, std::function<juce::Array<CollectionInfo>()> libraries,
                                            HoltApiClient* client)
    : inspector (i), cloudLibraries (std::move (libraries)), apiClient (client)
{
    auto licence = std::make_unique<InspectorLicencePanel> (static_cast<LicenseInfoPanel::Host&> (*this));
    // Fetched before the move below, which leaves licence empty.
    panel = &licence->getPanel();
    inspector.setLicencePanel (std::move (licence));
}

InspectorLicenceHost::~InspectorLicenceHost()
{
    inspector.setLicencePanel (nullptr);
}

LicenseInfoPanel& InspectorLicenceHost::getPanel()
{
    return *panel;
}

juce::Array<CollectionInfo> InspectorLicenceHost::getCloudLibraries()
{
    // Without a library function the panel gets an empty list.
    return cloudLibraries != nullptr ? cloudLibraries() : juce::Array<CollectionInfo>();
}
