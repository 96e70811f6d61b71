/*
 * Shows the search manager's results in a table and turns selecting, scrolling, double-clicking
 * and dragging into sound loads, requests for more results, opened links and file drags. A search
 * comes in through startingNewSearch and its blocks through searchResultsReady, which leads to
 * displayCurrentResults and updateView; a selected row goes through followSelection to loadRow and
 * on to the controller. The result array belongs to the manager, so rows are read here under its
 * lock. Between paint and paintOverChildren the cells share one reading of the sign-in and target
 * state. The table can hold more rows than there are results, so row numbers are checked before
 * use.
 */
#include "ResultsComponent.h"

#include "ColourIds.h"
#include "DatabaseFieldNames.h"
#include "DesktopLauncher.h"
#include "HelpInfoText.h"
#include "MarlDatabase.h"
#include "MarlSearchManager.h"
#include "MarlTableHeaderComponent.h"
#include "Options.h"
#include "Remapper.h"
#include "ResultsCollections.h"
#include "ResultsController.h"
#include "ResultsIconPainter.h"
#include "ResultsListCell.h"
#include "RoundedRectangleFill.h"

#include <PendingPictures.h>

#include <utility>

const juce::String ResultsComponent::dragDescription { "ResultsComponent" };
const juce::String ResultsComponent::makerHomePage { "https://www.holtmark.com" };

ResultsComponent::ResultsComponent (MarlDatabase* db, ResultsController* c, MarlSearchManager* manager)
    : database (db),
      controller (c),
      searchManager (manager),
      table ({}, nullptr),
      headerShadow (ShadowComponent::Bottom, ::ColourIds::backgroundC, 1.0f, 0),
      iconPainter (ResultsIconPainter::getInstance())
{
    filterTags.helpId = HelpInfoText::ResultsList::FilterBubbleId;
    filterTags.title = HelpInfoText::ResultsList::FilterBubbleTitle;
    filterTags.description = HelpInfoText::ResultsList::FilterBubbleDescription;

    table.setExplicitFocusOrder (2000);
    // The table listens to its own nested children too, so it also gets the mouse events that land
    // on cells and row components.
    table.addMouseListener (&table, true);

    metadataEditor.setColour (juce::TextEditor::textColourId, findColour (::ColourIds::dimText));
    metadataEditor.addListener (this);
    // createTableHeader below loops over these fields, so they have to be loaded first.
    fields = MarlMetadata::getFields();

    columnViewPopup.titleLabel.setText (HelpInfoText::ResultsList::ColumnViewTitle, juce::dontSendNotification);

    noResults.onClearFilters = [this] { onClearFilters(); };
    noResults.setTitle ("No results, try different search terms");
    noResults.setDescription ("No results, try different search terms");
    addChildComponent (noResults);

    table.setHeader (std::unique_ptr<juce::TableHeaderComponent> (createTableHeader()));
    table.setHeaderHeight (headerHeight);
    table.setRowHeight (rowHeight);
    table.setMultipleSelectionEnabled (true);
    table.setWantsKeyboardFocus (true);
    table.setModel (this);
    table.getViewport()->setScrollBarsShown (true, true);
    table.setDescription ("Results list");
    table.helpId = HelpInfoText::ResultsList::ResultsMainId;
    table.title = HelpInfoText::ResultsList::ResultsMainTitle;
    table.description = HelpInfoText::ResultsList::ResultsMainDescription;
    addAndMakeVisible (table);

    // The popup works on the header owned by the table, so this follows setHeader.
    columnViewPopup.setHeaderComponent (getMarlHeader());
    columnViewPopup.helpId = HelpInfoText::ResultsList::ColumnViewId;
    columnViewPopup.title = HelpInfoText::ResultsList::ColumnViewTitle;
    columnViewPopup.description = HelpInfoText::ResultsList::ColumnViewDescription;

    databaseHintLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    databaseHintLabel.setJustificationType (juce::Justification::centred);
    databaseHintLabel.setFont (juce::Font (40.0f, juce::Font::plain));
    // The label spans the whole panel and lies above the table, so it would swallow the table's
    // clicks if it took any.
    databaseHintLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (databaseHintLabel);

    // Visibility is set before the layout because resized gives the bubbles a strip only while
    // they are visible.
    filterTags.onTagsUpdated = [this] {
        filterTags.setVisible (! filterTags.tags.isEmpty());
        resized();
    };
    addChildComponent (filterTags);
    // Added after the table so that it is drawn over the rows.
    addAndMakeVisible (headerShadow);
    addChildComponent (spinner);

    Options::getInstance()->addOptionListener (this);

    // The first update waits for the next message, when construction is complete; the SafePointer
    // drops it if the panel has been deleted by then.
    juce::Component::SafePointer<ResultsComponent> self (this);
    juce::MessageManager::callAsync ([self] { if (self != nullptr) self->updateUI(); });
}

// The preset is written while the table still has its header, and the listeners are removed before
// the members go. The model is cleared last because the table is a member and outlives this body;
// it must not call back into a half-destroyed panel.
ResultsComponent::~ResultsComponent()
{
    paintReading.reset();
    writePreset();
    Options::getInstance()->removeOptionListener (this);
    if (playbackStartedBroadcaster != nullptr)
        playbackStartedBroadcaster->removeChangeListener (this);
    metadataEditor.removeListener (this);
    editorPresenter.finishHiding();
    table.setModel (nullptr);
}

// The broadcaster isn't owned and must outlive this panel, whose destructor detaches from it. Only
// the latest one is remembered, so call this once.
void ResultsComponent::listenToPlaybackStarted (juce::ChangeBroadcaster& playbackStarted)
{
    playbackStartedBroadcaster = &playbackStarted;
    playbackStarted.addChangeListener (this);
}

//==============================================================================
ResultsComponent::Results& ResultsComponent::results() const
{
    return searchManager->results;
}

// The count is only a snapshot: the array may change once the lock is released. Code that goes on
// to read a row checks the index again under its own lock.
int ResultsComponent::resultCount() const
{
    const juce::ScopedLock sl (results().getLock());
    return results().size();
}

// True while an enabled source still has results to give; this decides about the extra rows, the
// spinner and requests for further blocks.
bool ResultsComponent::anySourceActive() const
{
    for (auto* source : searchManager->sources)
        if (source->enabled && ! source->finished)
            return true;
    return false;
}

void ResultsComponent::requestNextBlock()
{
    searchManager->getNextBlock (0);
}

// Null when the table's header is of another type, so callers that use it directly must check.
MarlTableHeaderComponent* ResultsComponent::getMarlHeader() const
{
    return dynamic_cast<MarlTableHeaderComponent*> (&table.getHeader());
}

// Gives this panel itself when it has no parent; showHeaderPopup relies on that to detect a
// missing window.
juce::Component* ResultsComponent::findWindow() const
{
    return getTopLevelComponent();
}

//==============================================================================
void ResultsComponent::lookAndFeelChanged()
{
    // The popup isn't added as a child here, so it doesn't inherit this panel's look and has to be
    // given it.
    columnViewPopup.setLookAndFeel (&getLookAndFeel());
}

void ResultsComponent::paint (juce::Graphics& g)
{
    // Ended in paintOverChildren, which always follows the children's
    // painting. A previous one is ended first: scopes end in the reverse
    // order of their making.
    paintReading.reset();
    paintReading = std::make_unique<SearchTermHighlighter::ScopedReading>();
    // Read before any child paints, so the cells of one paint share the same values instead of
    // each asking the controller.
    readForCells();

    // The rows painted next cover these parts with an opaque fill of their
    // own; filling them here first would only double the page's pixel writes.
    const auto covered = areasCoveredByRowBackgrounds();
    for (const auto& area : covered)
        g.excludeClipRegion (area);

    g.setColour (findColour (::ColourIds::shade1));
    RoundedRectangleFill::fill (g, getLocalBounds(), 8.0f);
}

// Even rows are filled only when selected, so they are never counted as covering. Both colours are
// checked because an odd row uses shade4 when selected and shade2 otherwise; a translucent one
// would let the panel's background show through.
bool ResultsComponent::rowBackgroundIsOpaque (int row) const
{
    // Odd rows are filled whether selected or not, each time in one colour.
    return (row % 2) == 1 && findColour (::ColourIds::shade2).isOpaque() && findColour (::ColourIds::shade4).isOpaque();
}

// Returns the parts of this panel, in its own coordinates, that paint may leave unfilled. An area
// too small costs only some extra drawing, while one too large would leave unpainted pixels, so
// each doubtful case gives no area.
juce::RectangleList<int> ResultsComponent::areasCoveredByRowBackgrounds()
{
    juce::RectangleList<int> areas;
    auto* viewport = table.getViewport();
    const int rowH = table.getRowHeight();
    if (viewport == nullptr || rowH <= 0 || ! table.isVisible())
        return areas;

    // Rows whose background is an opaque rounded rectangle: every pixel
    // between the rounded ends is covered in full. Each area is cut to
    // the bounds of every component between the row and the panel, so it
    // is never more than the row really paints, and kept a pixel away from
    // their left and right edges: where a shape runs past the right edge of
    // the clip, the renderer leaves the last column 255/256 covered.
    const int inset = (int) std::ceil (rowCornerSize);
    // With rows 20 high, a view at 45 and a view height of 100, first is 2 and last is 145 / 20 =
    // 7, so rows that are partly in view count too.
    const int first = juce::jmax (0, viewport->getViewPositionY() / rowH);
    const int last = juce::jmin (table.getNumRows() - 1, (viewport->getViewPositionY() + viewport->getViewHeight()) / rowH);

    for (int row = first; row <= last; ++row)
    {
        if (! rowBackgroundIsOpaque (row))
            continue;

        // The table's row component, which paints the background across its
        // own width.
        auto* rowComponent = table.getComponentForRowNumber (row);
        if (rowComponent == nullptr)
            continue;

        // The width leaves out rowInset just as paintRowBackground does; the two must stay in
        // step.
        juce::Rectangle<int> area (inset, 0, rowComponent->getWidth() - table.rowInset - 2 * inset, rowComponent->getHeight());
        const juce::Component* c = rowComponent;
        // Climbs from the row to this panel, cutting the area to each component and moving it into
        // the parent's coordinates. A hidden or transformed component empties the area, which ends
        // the climb.
        for (; c != nullptr && c != this && ! area.isEmpty(); c = c->getParentComponent())
        {
            if (! c->isVisible() || c->isTransformed())
                area = {};
            area = area.getIntersection (c->getLocalBounds().reduced (1, 0)) + c->getPosition();
        }

        // The area is in this panel's coordinates only if the climb really ended here. Rows don't
        // overlap, so the areas can be added without merging.
        if (c == this && ! area.isEmpty())
            areas.addWithoutMerging (area);
    }
    return areas;
}

// Asks once for the sign-in state and the target collection. Without a controller or collections
// the defaults stay, yet the reading is still marked active.
void ResultsComponent::readForCells()
{
    cellReading = {};
    if (controller != nullptr)
    {
        cellReading.signedIn = controller->getSignedInUserId().isNotEmpty();
        if (auto* collections = controller->getCollections())
        {
            const auto target = collections->getCurrentTarget();
            cellReading.hasTarget = target.isValid();
            if (cellReading.hasTarget)
                cellReading.targetId = target.id();
        }
    }
    cellReading.active = true;
}

void ResultsComponent::paintOverChildren (juce::Graphics&)
{
    // Ends the reading begun in paint. From here until the next paint the cells find it inactive,
    // so they don't rely on old values.
    paintReading.reset();
    cellReading.active = false;
    // displayCurrentResults compares this count before and after forcing a repaint to learn
    // whether the panel was really drawn.
    ++paintsDone;
    // A held selection is followed once the rows it waited for are drawn.
    if (heldSelection.has_value())
    {
        juce::Component::SafePointer<ResultsComponent> self (this);
        juce::MessageManager::callAsync ([self] { if (self != nullptr) self->followHeldSelection(); });
    }
}

// Hands out the height from the top, with each step limited to what is left so that no height goes
// negative in a small panel. At 300 by 400 without filter tags, the table gets y = 18 and height
// 380, and the spinner sits at (126, 294).
void ResultsComponent::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    int y = juce::jmin (h, 16);
    int rest = h - y;

    if (filterTags.isVisible())
    {
        const int f = juce::jmin (rest, 36);
        filterTags.setBounds (0, y, w, f);
        y += f;
        rest -= f;
    }

    noResults.setBounds (0, y, w, rest);

    const int top = juce::jmin (rest, 2);
    y += top;
    rest -= top;
    rest -= juce::jmin (rest, 2);
    table.setBounds (0, y, w, rest);

    const int s = juce::jmin (rest, 160);
    spinner.setBounds ((int) std::floor ((w - 48) * 0.5), (y + rest - s) + (int) std::floor ((s - 48) * 0.5), 48, 48);
    databaseHintLabel.setBounds (0, 0, w, h);
    // Starts at the viewport's top, so the shadow falls on the rows just below the header.
    headerShadow.setBounds (0, table.getY() + table.getViewport()->getY(), w, 30);
}

//==============================================================================
int ResultsComponent::getNumRows()
{
    return resultCount() + (anySourceActive() ? 4 : 0);
}

// Neighbouring selected rows are joined into one block: with rows 3 to 5 selected, row 3 is
// rounded only at the top, row 4 not at all and row 5 only at the bottom.
void ResultsComponent::paintRowBackground (juce::Graphics& g, int row, int width, int height, bool selected)
{
    width -= table.rowInset;

    if (selected)
    {
        const bool above = table.isRowSelected (row - 1);
        const bool below = table.isRowSelected (row + 1);
        juce::Path block;
        block.addRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, rowCornerSize, rowCornerSize, ! above, ! above, ! below,
                                   ! below);
        g.setColour (findColour (::ColourIds::shade4));
        g.fillPath (block);
    }
    else if ((row % 2) == 1)
    {
        g.setColour (findColour (::ColourIds::shade2));
        RoundedRectangleFill::fill (g, { 0, 0, width, height }, rowCornerSize);
    }

    g.setColour (juce::Colours::white);
    // The insert mark lies between two rows and each draws its half: for insertIndex 5, row 4
    // paints its last pixel line and row 5 its first.
    if (table.insertIndex == row + 1)
        g.fillRect (0, height - 1, width, 1);
    else if (table.insertIndex == row)
        g.fillRect (0, 0, width, 1);
}

// Paints the status icon only; the other columns are drawn by the ResultsListCell components made
// in refreshComponentForCell.
void ResultsComponent::paintCell (juce::Graphics& g, int row, int columnId, int, int height, bool)
{
    if (columnId != statusColumnId)
        return;

    const juce::ScopedLock sl (results().getLock());
    if (! juce::isPositiveAndBelow (row, results().size()))
        return;

    auto& sound = results().getReference (row);
    int type = ResultsIconPainter::localFile;
    float width = 16.0f;

    // A preview address marks a cloud sound here. It is tested first, so the missing-file flag
    // matters only for sounds without one.
    if (sound.getProperty (metadata::previewUrl).toString().isNotEmpty())
    {
        // The grace flag is refreshed with the cell; a purchase of this run
        // shows as a free cloud sound.
        if (sound.getCost() < 1 || (sound.resultFlags & 2) != 0)
            type = ResultsIconPainter::cloudOnline;
        else
        {
            type = ResultsIconPainter::cloudCredit;
            width = 20.0f;
        }
    }
    else if ((sound.resultFlags & 4) != 0)
        type = ResultsIconPainter::fileMissing;

    iconPainter->paintIcon (g, type, { 6.0f, (height - 10) * 0.5f, width, 10.0f });
}

// Points the remapper's updater at the rows around the one requested, but only when the table has
// moved far enough from the last anchor, since this runs for each cell refreshed. With a blockSize
// of 100 and the anchor at 300, rows 200 to 400 start nothing, row 401 gives the range 401 to 501,
// and row 199 gives 99 to 299.
void ResultsComponent::aimRemapper (int row)
{
    lastRequestedRow = row;
    const int w = MarlSearchManager::blockSize;
    const int visibleRows = table.getViewport()->getHeight() / table.getRowHeight();
    int start = -1;
    int end = -1;

    // Taken on a jump back by more than a block, and also on leaving the first page while the
    // anchor is still 0. The range begins a block before the row, but not below 0.
    if ((row >= visibleRows && remapperAnchorRow == 0) || row < remapperAnchorRow - w)
    {
        remapperAnchorRow = row;
        start = juce::jmax (row - w, 0);
        end = start + 2 * w;
    }
    else if (row > remapperAnchorRow + w)
    {
        remapperAnchorRow = row;
        start = row;
        end = row + w;
    }

    if (start < 0)
        return;

    if (searchManager->remapper == nullptr)
        searchManager->remapper = Remapper::getInstance();

    auto& updater = searchManager->remapper->updater;
    updater.index = start;
    updater.limit = end;
    updater.results = &results();
    updater.paused = false;
    // Wakes the thread if it is waiting; if it isn't running at all, it is started below with the
    // range already set.
    updater.notify();
    if (! updater.isThreadRunning())
        updater.startThread();
}

// The table hands over the cell's old component, which must be either returned or deleted here.
// Old cells are reused and given all their settings again, because they may have served another
// row.
juce::Component* ResultsComponent::refreshComponentForCell (int row, int columnId, bool selected, juce::Component* existing)
{
    aimRemapper (row);

    const bool inResults = juce::isPositiveAndBelow (row, resultCount());

    if (columnId == statusColumnId)
    {
        // This column is drawn by paintCell, so it keeps no component; only the flags that
        // paintCell reads are refreshed.
        delete existing;

        if (inResults)
        {
            const juce::ScopedLock sl (results().getLock());
            auto& sound = results().getReference (row);
            const bool played = previewedSounds.contains (sound.getProperty (metadata::uuid).toString());
            const bool grace = controller != nullptr && controller->hasGracePeriod (sound);
            // Bit 1 means played and bit 2 the grace period; the other bits are kept. Flags of 5
            // for a sound now in its grace period and not played become 4, then 6.
            sound.resultFlags = (sound.resultFlags & ~3) | (played ? 1 : 0) | (grace ? 2 : 0);
        }
        return nullptr;
    }

    auto* cell = dynamic_cast<ResultsListCell*> (existing);
    if (cell == nullptr)
    {
        delete existing;
        cell = new ResultsListCell (row, columnId);
    }

    cell->setController (controller);
    cell->setCloudLookups (&cloudLookups);
    cell->setPaintReading (&cellReading);
    // Only the target and tag columns use these lookups, so the other cells skip the work. They
    // are prepared before the cell gets its record.
    if (inResults && (columnId == targetColumnId || columnId == tagColumnId) && controller != nullptr)
        cloudLookups.prepare (controller->getDatabase(), results(), row);
    cell->setColumn (columnId);
    cell->setSelected (selected);
    cell->getProperties().set (ResultsListCell::maxPopularityId,
                               database != nullptr ? (juce::int64) database->getHighestPopularity() : (juce::int64) 0);
    cell->setRecord (&results(), row);
    return cell;
}

//==============================================================================
void ResultsComponent::startingNewSearch (const Search::Query&)
{
    cloudLookups.invalidate();
    table.deselectAllRows();
    table.repaint();
    // The old rows leave the table on the next message, once the new query
    // has been sent: emptying the table (its row components go) then runs
    // while the query runs instead of before it. The query's answer is
    // posted later, so it always finds the table emptied.
    juce::Component::SafePointer<ResultsComponent> self (this);
    juce::MessageManager::callAsync ([self] { if (self != nullptr) self->updateUI(); });
}

void ResultsComponent::searchResultsReady (const juce::Array<MarlSound, juce::CriticalSection>&, MarlSearchManager*)
{
    // A first block that is too short isn't shown while a source can still add to it; the next one
    // is requested instead. The table is updated once a full block is there or the sources have
    // finished.
    if (resultCount() < MarlSearchManager::blockSize && anySourceActive())
    {
        requestNextBlock();
        // The cells read the array by row under its lock, so rows appended
        // without a table update are never read through a moved record.
        return;
    }

    // Allows listWasScrolled one new request, now that the last one has been answered.
    moreResultsAllowed = true;
    displayCurrentResults();
}

void ResultsComponent::listWasScrolled()
{
    updateLoadingAlpha();

    auto* viewport = table.getViewport();
    const int contentHeight = viewport->getViewedComponent() != nullptr ? viewport->getViewedComponent()->getHeight() : 0;
    const int range = contentHeight - viewport->getHeight();

    // Asks for more once the view is 60% down its scroll range. With content 3000 high and a view
    // of 1000 the range is 2000, so this starts at 1200. Clearing moreResultsAllowed keeps further
    // scroll events from asking again before an answer arrives.
    if (resultCount() > 0 && anySourceActive() && range > 0 && moreResultsAllowed
        && (double) viewport->getViewPositionY() / (double) range >= 0.6)
    {
        moreResultsAllowed = false;
        requestNextBlock();
    }
}

// Refreshes the table and, if nothing is selected, selects the first row. Later blocks of the same
// search find a selection and leave it as it is.
void ResultsComponent::displayCurrentResults()
{
    static bool disableAutoPlayOnLaunch = false;
    const int count = resultCount();

    if (count == 0)
    {
        table.getViewport()->setViewPosition (0, 0);
        table.deselectAllRows();
    }

    updateView();

    if (count > 0 && table.getNumSelectedRows() == 0)
    {
        // The first automatic selection of the run always suppresses autoplay; after that
        // Options::stopPlaybackOnSearch decides. The flag is static, so all panels share it.
        suppressAutoplay = disableAutoPlayOnLaunch ? Options::stopPlaybackOnSearch() : true;
        disableAutoPlayOnLaunch = true;
        // The first row is selected at once, but what follows its selection
        // (its load, the inspector's layout) waits until the rows are on
        // screen: that is what the user is waiting for. The rows are drawn
        // now rather than at the window's next frame; when the window
        // cannot draw yet (its previous picture is still on its way), the
        // follow-up waits for the next paint of the panel instead.
        {
            // While this is set, selectedRowsChanged only notes the row in heldSelection instead
            // of loading it.
            const juce::ScopedValueSetter<bool> holding (holdSelectionFollowUp, true);
            table.selectRowsBasedOnModifierKeys (0, {}, false);
        }
        updateLoadingAlpha();
        if (heldSelection.has_value())
        {
            const auto paintsBefore = paintsDone;
            if (isShowing())
                if (auto* peer = getPeer())
                {
                    // The window's previous picture (the window keeps
                    // drawing while the search runs: the field's spinner)
                    // is most often still on its way; one round trip for it
                    // costs less than waiting for the next frame tick.
                    PendingPictures::finish (*peer);
                    peer->performAnyPendingRepaintsNow();
                }
            // Follows the row now if it has been drawn, or if the panel isn't showing and no paint
            // can be expected. Otherwise paintOverChildren or the timer below does it, whichever
            // comes first.
            if (paintsDone != paintsBefore || ! isShowing())
            {
                followHeldSelection();
            }
            else
            {
                // In case no paint comes (the window was hidden meanwhile).
                juce::Component::SafePointer<ResultsComponent> self (this);
                juce::Timer::callAfterDelay (heldSelectionLimitMs, [self] { if (self != nullptr) self->followHeldSelection(); });
            }
        }
        return;
    }

    updateLoadingAlpha();
}

// May be called by a paint, by the timer and directly for the same row. Taking the value out
// leaves none behind, so only the first call acts.
void ResultsComponent::followHeldSelection()
{
    if (const auto row = std::exchange (heldSelection, std::nullopt))
        followSelection (*row);
}

// Fades the spinner in as the end of the rows comes into view, and the header's shadow out.
void ResultsComponent::updateLoadingAlpha()
{
    const int rows = getNumRows();
    const int h = table.getRowHeight();
    auto* viewport = table.getViewport();
    const double lastTop = (rows - 1) * h + viewport->getY() - viewport->getViewPositionY();
    const double lastBottom = lastTop + h;
    const double tableBottom = table.getBottom();

    float spinnerAlpha = 0.0f;
    // The spinner appears over 60 pixels: with lastBottom at 510 it is invisible up to a
    // tableBottom of 450, about half visible at 480 and full from 510.
    if (lastBottom - 60.0 < tableBottom)
        spinnerAlpha = juce::jlimit (0, 255, juce::roundToInt (255.0 * (tableBottom - (lastBottom - 60.0)) / 60.0)) / 255.0f;
    spinner.setAlpha (spinnerAlpha);

    const double r = lastTop + h * 0.25;
    float shadowAlpha = 1.0f;
    // The shadow fades from a quarter into the last row down to its bottom. For a row from 490 to
    // 510, r is 495, so a tableBottom of 500 leaves 1 - 5 / 15, about two thirds.
    if (tableBottom > r)
        shadowAlpha = juce::jlimit (0, 255, juce::roundToInt (255.0 * (1.0 - (tableBottom - r) / (lastBottom - r)))) / 255.0f;
    // The shadow hints at rows scrolled under the header: none at the top,
    // where it would only grey the first row; full once a row is under it.
    if (h > 0)
        shadowAlpha *= (float) juce::jlimit (0.0, 1.0, viewport->getViewPositionY() / (double) h);
    headerShadow.setAlpha (shadowAlpha);
}

//==============================================================================
void ResultsComponent::selectedRowsChanged (int lastRowSelected)
{
    if (holdSelectionFollowUp)
    {
        heldSelection = lastRowSelected;
        return;
    }
    // A selection made before a held one was followed replaces it, and is
    // auditioned by the usual rule (the suppression was the held row's).
    if (std::exchange (heldSelection, std::nullopt).has_value())
        suppressAutoplay = false;
    followSelection (lastRowSelected);
}

// The listeners are told before the sound is loaded, onSelectionChanged runs after it. The
// suppression holds for one selection: it is cleared before the load, so the next one starts
// without it.
void ResultsComponent::followSelection (int lastRowSelected)
{
    selectionBroadcaster.sendSynchronousChangeMessage();
    const bool suppress = suppressAutoplay;
    suppressAutoplay = false;
    loadRow (lastRowSelected, suppress);
    onSelectionChanged();
}

// A row without a sound behind it, such as -1 or a loading row, loads nothing and leaves
// currentRow unchanged.
void ResultsComponent::loadRow (int row, bool suppress)
{
    // The sound is taken out under the lock, which is released before the controller is called, so
    // a slow load doesn't hold up whoever is adding results.
    MarlSound copy;
    {
        const juce::ScopedLock sl (results().getLock());
        if (! juce::isPositiveAndBelow (row, results().size()))
            return;
        copy = MarlSound (results().getReference (row));
    }

    if (controller != nullptr)
        controller->loadSound (copy, suppress);

    // Repaints the row being left, so this must come before currentRow changes.
    table.repaintRow (currentRow);
    currentRow = row;
}

// Loads the current row again, with autoplay suppressed, when the controller holds another file.
// Cloud sounds are skipped, as is the time when a finished download is loaded; paths are compared
// without regard to case.
void ResultsComponent::reloadRow()
{
    juce::String path;
    {
        const juce::ScopedLock sl (results().getLock());
        if (! juce::isPositiveAndBelow (currentRow, results().size()))
            return;
        const auto& sound = results().getReference (currentRow);
        if (sound.isCloudSound())
            return;
        path = sound.getProperty (metadata::filePath).toString();
    }

    if (controller != nullptr && ! controller->hasFinishedDownload()
        && ! controller->getLoadedFilePath().equalsIgnoreCase (path))
    {
        loadRow (currentRow, true);
        controller->updateMetadataComponent();
    }
}

// Notes the sound that has started playing. Updating the content then refreshes the status cells,
// and refreshComponentForCell sets the played bit there.
void ResultsComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == nullptr || source != playbackStartedBroadcaster || controller == nullptr)
        return;

    const auto uuid = controller->getCurrentSoundUUID();
    if (uuid.isNotEmpty())
    {
        previewedSounds.add (uuid);
        table.updateContent();
    }
}

juce::SparseSet<int> ResultsComponent::getSelectedRows() const
{
    return table.getSelectedRows();
}

// Fills selectedSounds in row order. A selected loading row adds an empty sound, while a skipped
// cloud sound adds nothing, so positions in the list don't match positions in the selection.
void ResultsComponent::collectSelectedSounds (bool includeCloud)
{
    selectedSounds.clearQuick();
    const auto rows = table.getSelectedRows();
    const juce::ScopedLock sl (results().getLock());

    for (int i = 0; i < rows.size(); ++i)
    {
        const int row = rows[i];
        if (! juce::isPositiveAndBelow (row, results().size()))
        {
            selectedSounds.add (MarlSound());
            continue;
        }

        const auto& sound = results().getReference (row);
        if (includeCloud || ! sound.isCloudSound())
            selectedSounds.add (MarlSound (sound));
    }
}

// Unlike collectSelectedSounds, this skips rows without a result and returns records that share
// their trees with the result rows.
std::vector<MarlSound> ResultsComponent::getSelectedRecords() const
{
    std::vector<MarlSound> records;
    const auto rows = table.getSelectedRows();
    const juce::ScopedLock sl (results().getLock());

    for (int i = 0; i < rows.size(); ++i)
    {
        if (! juce::isPositiveAndBelow (rows[i], results().size()))
            continue;
        MarlSound shared;
        shared = results().getReference (rows[i]); // assignment shares the tree
        records.push_back (std::move (shared));
    }
    return records;
}

//==============================================================================
void ResultsComponent::updateUI()
{
    cloudLookups.invalidate();
    updateView();
}

void ResultsComponent::updateView()
{
    // Target column
    if (auto* header = getMarlHeader())
    {
        // With auto-hide on, the target column shows only while a target collection is set. The
        // title is set only when it differs, so the header isn't told of changes that aren't any.
        const bool visible = ! Options::autoHideTargetColumn() || targetCollectionId.isNotEmpty();
        header->setColumnVisible (targetColumnId, visible);
        const juce::String titleText = visible ? "Target" : "";
        if (header->getColumnName (targetColumnId) != titleText)
            header->setColumnName (targetColumnId, titleText);
    }

    // Empty state
    const int count = resultCount();
    const bool active = anySourceActive();
    bool showEmpty = false;

    // No results yet doesn't count as empty while a started search still has an active source, so
    // the message doesn't flash up during a search.
    if (count == 0)
        showEmpty = ! (active && searchManager->started);

    // Without a catalogue the drop hint takes the empty state's place (both
    // sit in the middle of the panel); it is never drawn over rows.
    const bool noCatalogue = database == nullptr || database->getDatabaseNames().isEmpty() || database->getCurrentDatabaseName().isEmpty();
    const bool showHint = noCatalogue && count == 0;

    if (! showEmpty || showHint)
    {
        noResults.setVisible (false);
        noResults.toFront (false);
    }
    if (showEmpty)
    {
        if (! showHint)
            noResults.setVisible (true);

        int enabledSources = 0;
        juce::String onlySource;
        for (auto* source : searchManager->sources)
            if (source->enabled)
            {
                ++enabledSources;
                onlySource = source->sourceId;
            }

        bool otherFilter = false;
        for (const auto& filter : searchManager->query.filters)
            if (filter.type != Search::Filter::Collection)
                otherFilter = true;

        // The local wording needs exactly one enabled source, no search terms and no filter other
        // than collections, with that source being the local one. A search for a word in a single
        // collection therefore gets the general message.
        const juce::String scope = (enabledSources != 1 || ! searchManager->query.terms.empty() || otherFilter)
                                       ? juce::String (Search::SourceId::All)
                                       : onlySource;

        juce::String titleText, message, button;
        if (scope == Search::SourceId::Local)
        {
            titleText = "No Sounds in this Collection yet!";
            message = "You can drag & drop or import sounds to add them to this Collection.";
            button = "Back to all Collections";
        }
        else if (controller != nullptr && controller->isOffline())
        {
            titleText = "(Offline Mode)";
            message = "Please reconnect to search cloud libraries.";
            button = "Remove All Filters";
        }
        else
        {
            titleText = "No Search Results found";
            message = "Please try different keywords or remove search filters.";
            button = "Remove All Filters";
        }

        noResults.titleLabel.setText (titleText, juce::dontSendNotification);
        noResults.messageLabel.setText (message, juce::dontSendNotification);
        // Compared first, so the button isn't changed when its text stays the same.
        if (noResults.clearFiltersButton.getButtonText() != button)
            noResults.clearFiltersButton.setButtonText (button);
        noResults.resized();
    }

    databaseHintLabel.setText (showHint ? "Drop files to create a new database and scan." : "", juce::dontSendNotification);
    databaseHintLabel.setVisible (showHint);

    table.updateContent();
    table.repaint();
    spinner.setVisible (active);
}

// The highlight colours change only how the cells are drawn, so a repaint is enough for them; the
// other two options need the full update.
void ResultsComponent::optionChanged (OptionBroadcaster*, const juce::Identifier& key)
{
    if (key == Options::optionAutoHideTargetColumn || key == Options::optionResultsRowHeight)
        updateUI();
    else if (key == Options::optionHighlightTermBackground || key == Options::optionHighlightTermText)
        table.repaint();
}

// The strings are copied under the lock and the link is opened after it is released.
void ResultsComponent::cellDoubleClicked (int row, int columnId, const juce::MouseEvent&)
{
    if (columnId != urlColumnId)
        return;

    juce::String url, publisher;
    {
        const juce::ScopedLock sl (results().getLock());
        if (! juce::isPositiveAndBelow (row, results().size()))
            return;
        const auto& sound = results().getReference (row);
        url = sound.getProperty (metadata::url).toString();
        publisher = sound.getProperty (metadata::publisher).toString();
    }

    // The sound's own address comes first. Without one, only sounds of makerPublisher lead to a
    // page; for others the double click does nothing.
    if (url.isNotEmpty())
        DesktopLauncher::openLink (url);
    else if (publisher == ResultsListCell::makerPublisher)
        DesktopLauncher::openLink (makerHomePage);
}

//==============================================================================
juce::var ResultsComponent::getDragSourceDescription (const juce::SparseSet<int>&)
{
    // The same text for each drag, whatever the rows; the sounds themselves are looked up from the
    // selection when they are needed.
    return dragDescription;
}

// Offers the selected sounds to other applications as files. Cloud sounds are left out, and if no
// file is left the drag is refused with files unchanged.
bool ResultsComponent::shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails&,
                                                             juce::StringArray& files, bool& canMoveFiles)
{
    collectSelectedSounds (false);
    juce::StringArray paths;
    auto& logger = MarlLogger::getInstance();

    for (const auto& sound : selectedSounds)
    {
        const auto value = sound.getProperty (metadata::filePath).toString();
        // An empty path is kept away from juce::File. This also covers the empty sounds that
        // collectSelectedSounds adds for loading rows, which are then dropped below.
        const auto path = value.isNotEmpty() ? juce::File (value).getFullPathName() : juce::String();
        const juce::File file (path);

        if (path.isNotEmpty() && file.existsAsFile())
        {
            paths.add (path);
            logger.logDebug ({}, path + " added to drag list.");
        }
        else
            logger.logDebug ({}, path + " does not exist; not dragging.");
    }

    if (paths.isEmpty())
    {
        logger.logDebug ({}, "ERROR dragging files: no files to drag");
        return false;
    }

    files.addArray (paths);
    // The receiver may only copy the files; a move would take them away from the paths stored in
    // the results.
    canMoveFiles = false;
    return true;
}
