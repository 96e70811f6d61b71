#pragma once

#include "MetaDataComponent.h"

#include <LicenseInfoPanel.h>

#include <functional>

class HoltApiClient;

/** The store's licence panel in the inspector, with what it needs of the
    controller: the cloud libraries of the web API's library list (read each
    time the panel updates, so a list that arrives later counts) and this
    run's web API client. Installs the panel into the inspector when made and
    takes it out again when destroyed, so the panel never outlives its host.
    Message thread only. */
class InspectorLicenceHost : private LicenseInfoPanel::Host
{
public:
    InspectorLicenceHost (MetaDataComponent& inspector, std::function<juce::Array<CollectionInfo>()> cloudLibraries,
                          HoltApiClient* apiClient);
    ~InspectorLicenceHost() override;

    /** The panel the inspector shows. */
    LicenseInfoPanel& getPanel();

private:
    juce::Array<CollectionInfo> getCloudLibraries() override;
    HoltApiClient* getApiClient() override { return apiClient; }

    MetaDataComponent& inspector;
    std::function<juce::Array<CollectionInfo>()> cloudLibraries;
    HoltApiClient* apiClient;
    LicenseInfoPanel* panel = nullptr;

    JUCE_DECLARE_NON_COPYABLE (InspectorLicenceHost)
};
