/*
 * Builds the main window's panels, giving each the services and owner callbacks it works with. The
 * owner bundle is stored first and the panels borrow it by reference, so it has to outlive them.
 */
#include "ControllerView.h"

#include "LookAndFeelCache.h"

ControllerView::ControllerView (ControllerServices& services, Owner o) : owner (std::move (o)), m (services, owner) {}

// The lambdas capture the view's stored owner, not the constructor's argument, so they stay valid
// after construction. Members are built in the header's order, which puts collectionsComponent
// before importComponent, which takes its address.
ControllerView::Members::Members (ControllerServices& services, Owner& owner)
    : searchField (&services.database(), [&owner] { return owner.focusOrder(); }),
      resultsComponent (&services.database(), &owner.results, &services.searchManager()),
      metaDataComponent (&services.database(), &owner.results, owner.looks),
      accountPanel (AccountPopup::artworkFrom (services.apiClient())),
      statusBar (&services.soundLoader(), &services.database(), &services.folderWatcher(), nullptr, [] { return 0; }),
      levelMeterPanel (owner.looks != nullptr ? owner.looks->findLookAndFeel (LookAndFeelCache::levelMeter) : nullptr),
      collectionsComponent (&owner.collections, &services.database(), &services.searchManager(), &services.apiClient()),
      leftDockPanel (DockPanel::Left, [&owner] { owner.dockChanged(); }),
      rightDockPanel (DockPanel::Right, [&owner] { owner.dockChanged(); }),
      importComponent (&owner.collections, &collectionsComponent, &services.apiClient()),
      exportComponent (&services.exportController())
{
}
