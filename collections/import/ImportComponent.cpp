/*
 * Runs the import panel as two views over the same area: one that takes files and one that asks
 * where they should go. Files enter through addFiles, which stores them, prepares the choices and
 * the proposed collection, and switches views. The user's choice comes back through the callbacks
 * bound in the constructor, which pass the stored files on to the panel's own outward callbacks.
 * Any change of visibility drops the files and returns to the first view. Changes of the
 * collection cache refresh the picker meanwhile.
 */
#include "ImportComponent.h"

#include "../CollectionsComponent.h"

#include <CollectionConstants.h>
#include <FolderWatcher.h>
#include <HelpInfoText.h>
#include <MarlLogger.h>

ImportComponent::ImportComponent (CollectionsPanelOwner* panelOwner, CollectionsComponent* collections, HoltApiClient* apiClient)
    : owner (panelOwner), collectionsComponent (collections), filesComponent (apiClient)
{
    namespace H = HelpInfoText::ImportPanel;
    helpId = H::ImportPanelId;
    title = H::ImportPanelTitle;
    description = H::ImportPanelDescription;
    setWantsKeyboardFocus (true);

    filesComponent.importToExistingCallback = [this] (CollectionInfo picked) {
        MarlLogger::getInstance().logDebug ("ImportComponent::importToExistingCallback:",
                                            juce::String (files.size()) + " files to existing collection: " + picked.name());
        // The picker offers a copy of the tree: the import goes into the
        // collection itself, and only while it still exists.
        auto collection = liveCollection (picked.collectionId());
        if (! collection.isValid())
        {
            MarlLogger::getInstance().logWarning ("ImportComponent::importToExistingCallback:",
                                                  "the collection is no longer there: " + picked.collectionId());
            // The name the user picked, as the drop-down still shows it (a
            // refreshed picker has no row for it any more).
            auto name = picked.name();
            if (name.isEmpty())
                name = filesComponent.collectionDropDown.selectionLabel.getText();
            // With neither an id nor a name there is nothing to tell the user about, so the picker
            // is just refreshed.
            if (picked.collectionId().isNotEmpty() || name.isNotEmpty())
                showCollectionGone (name);
            refreshPicker();
            return;
        }
        // A heading is no import target; picking one ends here without an import.
        if (! collection.isHeading())
            importToExistingCollectionCallback (collection, files);
    };
    filesComponent.importToNewCallback = [this] (const juce::String& name) {
        MarlLogger::getInstance().logDebug ("ImportComponent::importToNewCallback:", juce::String (files.size()) + " files to new collection: " + name);
        importToNewCollectionCallback (name, files);
    };
    filesComponent.importToAutoDetectCallback = [this] {
        MarlLogger::getInstance().logDebug ("ImportComponent::importToAutoDetectCallback:",
                                            juce::String (files.size()) + " files and auto detect collections");
        importToAutoDetectCollectionCallback (files);
    };
    filesComponent.importToWatchedCallback = [this] {
        MarlLogger::getInstance().logDebug ("ImportComponent::importToWatchedFolderCallback:", juce::String (files.size()) + " files and watched folder");
        // Only the first path is used. An empty list or a relative path becomes an empty File,
        // because juce::File expects absolute paths.
        importToWatchedFolderCollectionCallback (files.isEmpty() || ! juce::File::isAbsolutePath (files[0]) ? juce::File() : juce::File (files[0]));
    };
    filesComponent.cancelCallback = [this] { importCanceledCallback(); };
    // Added hidden; addFiles shows it once there are files to place.
    addChildComponent (filesComponent);

    targetComponent.addFilesCallback = [this] (const juce::StringArray& paths) { addFiles (paths); };
    addAndMakeVisible (targetComponent);

    closeButton.setButtonIcon ("icons/Window_Close_Icon.svg", true);
    closeButton.addListener (this);
    addAndMakeVisible (closeButton);

    // The pointer is kept so that the destructor unregisters from the same broadcaster, which
    // therefore has to outlive this panel.
    if (owner != nullptr)
        if ((listenedCache = owner->getCollectionCacheBroadcaster()) != nullptr)
            listenedCache->addChangeListener (this);
}

ImportComponent::~ImportComponent()
{
    if (listenedCache != nullptr)
        listenedCache->removeChangeListener (this);
}

void ImportComponent::resized()
{
    filesComponent.setBounds (getLocalBounds());
    targetComponent.setBounds (getLocalBounds());
    // Leaves a 20 pixel margin at the top and right: in a panel 600 wide the button spans 560 to
    // 580.
    closeButton.setBounds (getWidth() - 40, 20, 20, 20);
}

void ImportComponent::paint (juce::Graphics& g)
{
    g.fillAll (findColour (0x2000002));
}

bool ImportComponent::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() != juce::KeyPress::escapeKey)
        return false;
    importCanceledCallback();
    return true;
}

void ImportComponent::buttonClicked (juce::Button* button)
{
    if (button == &closeButton)
        importCanceledCallback();
}

void ImportComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != nullptr && source == listenedCache)
        refreshPicker();
}

// Called on showing as well as on hiding, so files from an earlier import never carry over to the
// next opening.
void ImportComponent::visibilityChanged()
{
    reset();
}

void ImportComponent::reset()
{
    files.clear();
    filesComponent.setVisible (false);
    targetComponent.setVisible (true);
    refreshPicker();
}

CollectionInfo ImportComponent::liveCollection (const juce::String& collectionId)
{
    // An empty id is refused first, because a node without an id property reads as an empty string
    // and would match it.
    if (owner == nullptr || collectionId.isEmpty())
        return CollectionInfo (juce::ValueTree());
    const juce::Identifier id (CollectionInfoFields::id);
    // Depth-first search that returns the first match, or an invalid tree when the id is nowhere
    // below the root. It is a std::function because the lambda has to call itself.
    std::function<juce::ValueTree (const juce::ValueTree&)> find = [&] (const juce::ValueTree& t) -> juce::ValueTree {
        if (t.getProperty (id).toString() == collectionId)
            return t;
        for (const auto& child : t)
            if (auto found = find (child); found.isValid())
                return found;
        return {};
    };
    return CollectionInfo (find (owner->getCollectionCacheRoot()));
}

void ImportComponent::showCollectionGone (const juce::String& name)
{
    MessageDialog::Options options;
    options.title = "Collection Not Found";
    options.message = "The collection \"" + name + "\" no longer exists, so nothing was imported. Choose another collection or import into a new one.";
    options.presentation = MessageDialog::Overlay;
    options = options.withConfirmButton ("OK");
    collectionGoneDialog.setupDialog (options);
    collectionGoneDialog.showAnimated (400, 183);
}

void ImportComponent::refreshPicker()
{
    if (owner == nullptr)
        return;
    auto root = owner->getCollectionCacheRoot();
    // An empty cache is built on demand. The root is then fetched again, since rebuilding puts a
    // new root in place and the old handle would still show the empty one.
    if (! root.isValid() || root.getNumChildren() == 0)
    {
        owner->rebuildCollectionCache();
        root = owner->getCollectionCacheRoot();
    }
    if (root.isValid())
        filesComponent.setExistingCollections (CollectionInfo (root));
}

// Proposes where the import should go, trying in turn the tree's target, the selection, the system
// section and the user's collections. It returns a unique id, not an item, because the picker has
// rows of its own in which the match must be looked up. No value means that nothing qualified.
std::optional<juce::int64> ImportComponent::proposedCollection()
{
    if (collectionsComponent == nullptr)
        return std::nullopt;
    auto& tree = collectionsComponent->tree;
    if (auto* target = tree.getCurrentTargetItem(); target != nullptr && ! target->isWatchedFolderCollection())
        return target->getUniqueId();

    // The loop runs to the end, so the last suitable row wins: with selected ids 4, 7 and 9 having
    // access 2, 1 and 3, the proposal is 9.
    std::optional<juce::int64> proposal;
    for (auto* item : tree.getSelectedItems())
    {
        // Kept as the catalogue's log has always had it: one error-level
        // line per examined row.
        MarlLogger::getInstance().logError (item->getCollectionName(), {});
        if (item->isHeading() || item->getAccess() < 2 || item->isWatchedFolderCollection())
            continue;
        proposal = item->getUniqueId();
    }
    if (proposal)
        return proposal;

    namespace C = CollectionInfoConstants;
    // With no suitable target or selection, the first system child without a watched path is
    // taken. Failing that, it is the first user collection that is no heading and has access of at
    // least 2, a missing access counting as 0.
    auto& root = tree.getRootCollection();
    for (const auto& child : root.getChildCollectionById (C::sectionIdSystem).getTree())
        if (! child.hasProperty (juce::Identifier (CollectionInfoFields::watchedPath)))
            return CollectionInfo (child).uniqueId();
    for (const auto& child : root.getChildCollectionById (C::sectionIdCollections).getTree())
    {
        CollectionInfo record (child);
        if (! record.isHeading() && (int) child.getProperty (juce::Identifier (CollectionInfoFields::access), 0) >= 2)
            return record.uniqueId();
    }
    return std::nullopt;
}

void ImportComponent::addFiles (const juce::StringArray& paths)
{
    // Replaces the earlier list, so a second drop does not add to the first.
    files = paths;
    auto* watcher = collectionsComponent != nullptr ? collectionsComponent->folderWatcher : nullptr;
    // Without a watcher every folder counts as not yet watched.
    filesComponent.applyChoiceRules (files, [watcher] (const juce::File& folder) { return watcher != nullptr && watcher->isAlreadyWatched (folder); });
    filesComponent.resized();
    filesComponent.repaint();
    targetComponent.setVisible (false);

    // Worked out before refreshPicker, which may rebuild the cache.
    const auto proposal = proposedCollection();
    refreshPicker();
    if (proposal && collectionsComponent != nullptr)
    {
        auto& picker = filesComponent.collectionDropDown.popup.tree;
        // Storing first makes the picker take over the main tree's present state, not the one last
        // saved. This precedes the selection below, so that restoring cannot override the proposed
        // row.
        collectionsComponent->storeStates();
        collectionsComponent->restoreStates (&picker);
        CollectionTreeItem* row = nullptr;
        if (auto* root = picker.getRootCollectionItem())
            row = root->getItemByUniqueId (*proposal);
        if (row != nullptr)
            row->setSelected (true, false, juce::dontSendNotification);
        // Also reached with a null row, when the picker has none for the proposed id. Without a
        // proposal the drop-down stays as refreshPicker left it.
        filesComponent.collectionDropDown.setSelectedItem (row);
    }
    // Shown last, when the choices, the picker and the proposal are all in place.
    filesComponent.setVisible (true);
}
