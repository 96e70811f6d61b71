/*
 * Connects the CSV export, remap and repair commands to the controller. The commands get closures
 * or this object as their host, and the answers are fetched from the owner's members at the time
 * of the call, so the owner must outlive this object. Showing the remapping page also creates an
 * adapter, kept here, through which the remap command edits the preferences' page.
 */
#include "MaintenanceWiring.h"

#include "CatalogueBackup.h"
#include "MarlComponent.h"

#include <DatabaseFieldNames.h>
#include <MongoExporter.h>
#include <OptionsComponent.h>
#include <RemapperSettingsComponent.h>
#include <Remapper.h>
#include <ResourceUtilities.h>

// The commands keep references to this object and to chooser, which is declared before them and so
// is built first and destroyed last.
MaintenanceWiring::MaintenanceWiring (MarlComponent& o)
    : owner (o),
      csvExport (
          *this, chooser,
          [this] {
              // Read at each call, so an export uses the database name, port and user current at
              // that moment.
              return CsvExportCommand::Catalogue { owner.database.getCurrentDatabaseName(), owner.database.getPortUsedForMongod(),
                                                   owner.database.getAccount().getUserId() };
          },
          &MongoExporter::exportToFile),
      // The loaded record's "filePath" names the preview copy once the load
      // has begun: the sound's own file is the loader's source file.
      remap ({ [this] { return openRemapPage(); },
               [this] {
                   auto& loader = owner.soundLoader;
                   if (! loader.getHasSound())
                       return juce::String();
                   // Without a source file the record's own path is used; without a loaded sound
                   // the answer above is an empty string.
                   if (loader.getSourceFile() != juce::File())
                       return loader.getSourceFile().getFullPathName();
                   return loader.getCurrentSound().getProperty (metadata::filePath).toString();
               },
               [] { return Remapper::getInstance()->getMap().getAllKeys(); } }),
      repair (*this)
{
    // The remap command's closure looks this member up when it runs, so setting it after the
    // command is built is early enough, and a later replacement takes effect too.
    openRemapPage = [this] { return showRemapPage(); };
}

namespace
{
/** The preferences' path-remapping page as the remap command sees it. */
struct PreferencesRemapPage : RemapPage
{
    // Holds the page by reference only; the page belongs to the preferences' tabs.
    explicit PreferencesRemapPage (RemapperSettingsComponent& p) : page (p) {}
    juce::String setMap (const juce::String& source, const juce::String& target) override { return page.setMap (source, target); }
    void editRow (int row) override { page.editRow (row); }
    RemapperSettingsComponent& page;
};
} // namespace

RemapPage* MaintenanceWiring::showRemapPage()
{
    // The old adapter goes first, so a failed call leaves none behind. The returned pointer is
    // owned here and ends with the next call or with this object; callers must not delete it, and
    // must expect null.
    remapPage.reset();
    auto* options = owner.optionsComponent.get();
    if (options == nullptr)
        return nullptr;
    options->showWindow();
    options->tabs.setCurrentTabIndex (OptionsComponent::remapperTab);
    // The cast gives null when the tab has no content or holds another type of component.
    auto* page = dynamic_cast<RemapperSettingsComponent*> (options->tabs.getTabContentComponent (OptionsComponent::remapperTab));
    if (page == nullptr)
        return nullptr;
    remapPage = std::make_unique<PreferencesRemapPage> (*page);
    return remapPage.get();
}

MaintenanceWiring::~MaintenanceWiring() = default;

//==============================================================================
void MaintenanceWiring::showMessage (const MessageDialog::Options& options)
{
    owner.messageDialog.setupDialog (options);
    owner.messageDialog.showAnimated (400, 183);
}

//==============================================================================
void MaintenanceWiring::pauseSyncing (bool pause)
{
    owner.collectionCache.pauseSyncing (pause);
}

juce::String MaintenanceWiring::createBackup()
{
    // The backup is passed as a closure, so it runs when createWithWritesHeld calls it and not
    // before.
    return CatalogueBackup::createWithWritesHeld (CatalogueBackup::adminCommandOf (owner.database),
                                                  [] { return ResourceUtilities::createDataBackup(); });
}

bool MaintenanceWiring::adoptOrphanedCollections (const juce::String& collectionName, const juce::String& sectionId)
{
    return owner.database.adoptOrphanedCollections (collectionName, sectionId);
}

juce::String MaintenanceWiring::userCollectionsName()
{
    return owner.database.getUserCollectionDbName ({});
}

void MaintenanceWiring::rebuildCollectionCache()
{
    auto& cache = owner.collectionCache;
    cache.rebuildCachedUserCollections();
    cache.rebuildCachedSystemCollections();
    cache.rebuildDeletedCollections();
    cache.rebuildRootCollection();
    // Sent once, after all four rebuilds, so this method does not announce a cache that is only
    // partly rebuilt.
    cache.sendChangeMessage();
}

void MaintenanceWiring::requestQuit()
{
    // Asks the application to quit through its own handler instead of ending the process here;
    // without a JUCE application instance nothing happens.
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}
