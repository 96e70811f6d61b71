#pragma once

#include "ColumnViewPopup.h"
#include "FilterTagsComponent.h"
#include "KeyboardFocusClaim.h"
#include "MarlSearchListener.h"
#include "NoResultsComponent.h"
#include "OptionListener.h"
#include "ResultsCloudLookups.h"
#include "ResultsListCell.h"
#include "PseudoModalPresenter.h"
#include "RectangleContainer.h"
#include "ResultsTableListBox.h"
#include "SearchTermHighlighter.h"
#include "Spinner.h"
#include "TextEditorWithShortcuts.h"
#include "metadata/MarlMetadata.h"
#include "sound/MarlSound.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

class ColourPicker;
class MarlDatabase;
class MarlSearchManager;
class MarlTableHeaderComponent;
class ResultsController;
class ResultsIconPainter;

/** The results of the current search as a table, one row per sound, read in
    place from the search manager's result array (under its lock) and paged
    in blocks of 50 while the user scrolls. It sorts through the search,
    keeps five column layouts, and turns the selection into a loaded sound.
    It also owns the empty-state view, the loading spinner, the inline
    metadata editor and the column chooser.

    Message thread only. Every read and write of a result record holds the
    result array's lock, which the path remapper takes on its own thread. */
class ResultsComponent : public juce::Component,
                         public juce::Button::Listener,
                         public juce::ChangeListener,
                         public juce::TextEditor::Listener,
                         public MarlSearchListener,
                         public juce::DragAndDropContainer,
                         public juce::TableListBoxModel,
                         public OptionListener
{
public:
    ResultsComponent (MarlDatabase* database, ResultsController* controller, MarlSearchManager* searchManager);
    ~ResultsComponent() override;

    //==============================================================================
    juce::ChangeBroadcaster metadataEditBroadcaster;
    juce::ChangeBroadcaster selectionBroadcaster;
    std::function<void()> onClearFilters = [] {};
    std::function<void()> onSelectionChanged = [] {};
    std::function<void()> onTargetChanged = [] {};

    /** Refreshes the target column, the empty state, the hint, the table and
        the spinner; colour tags and collections of cloud rows are asked of
        the server again (the controller calls this after a change of the
        target or of its members). */
    void updateUI();
    juce::SparseSet<int> getSelectedRows() const;
    /** Fills selectedSounds with copies of the selected rows' records in
        ascending order; without includeCloud, cloud sounds are left out. */
    void collectSelectedSounds (bool includeCloud);
    /** The selected rows' records sharing their trees with the results (for
        the metadata panel, whose edits then reach the rows). */
    std::vector<MarlSound> getSelectedRecords() const;
    void loadRow (int row, bool suppressAutoplay);
    /** Loads the current row again when the path remapper changed its path. */
    void reloadRow();
    void displayCurrentResults();
    void updateLoadingAlpha();

    /** The transport's broadcaster sent at the end of every successful play. */
    void listenToPlaybackStarted (juce::ChangeBroadcaster& playbackStarted);

    //==============================================================================
    // Columns, sorting and view presets
    MarlTableHeaderComponent* createTableHeader();
    void resetSort();
    void setCurrentViewPreset (int preset);
    void writePreset (int unused = 0);
    juce::File getTableSettingsFile (int preset) const;
    void showHeaderPopup (int unused = 0);
    int getCurrentViewPreset() const noexcept { return currentViewPreset; }
    /** The bundle's default layout. */
    static juce::File getDefaultPresetFile();

    //==============================================================================
    // Row menu, colour tags and inline edit
    void showPopupMenu (int x);
    /** The row menu for a click at x; allSelected receives the selected
        sounds, cloud ones included. */
    juce::PopupMenu buildRowMenu (int x, juce::Array<MarlSound>& allSelected);
    bool fieldIsEditable (int columnId) const;
    juce::String fieldName (int columnId) const;
    bool canEditMetaData (MarlSound& sound);
    void showEditor (int x);
    std::unique_ptr<ColourPicker> getColourPicker();
    /** Stores colour tag index for every selected row (see the colour write). */
    void writeColourTag (int index);
    /** Acts on a row-menu result (ids as the menu gives them). */
    void performMenuItem (int result, int x, const juce::Array<MarlSound>& allSelected);
    /** The visible column at x of the table (0 when none). */
    int getColumnAtX (int x) const;

    //==============================================================================
    // juce::Component
    void lookAndFeelChanged() override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress&) override { return false; }
    void resized() override;

    // juce::ChangeListener
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // juce::TableListBoxModel
    int getNumRows() override;
    void paintRowBackground (juce::Graphics& g, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool selected) override;
    void cellClicked (int row, int columnId, const juce::MouseEvent& e) override;
    void cellDoubleClicked (int row, int columnId, const juce::MouseEvent& e) override;
    juce::Component* refreshComponentForCell (int row, int columnId, bool selected, juce::Component* existing) override;
    juce::String getCellTooltip (int, int) override { return {}; }
    void deleteKeyPressed (int) override {}
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;
    void selectedRowsChanged (int lastRowSelected) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override;
    void listWasScrolled() override;

    // juce::DragAndDropContainer
    bool shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails& details,
                                               juce::StringArray& files, bool& canMoveFiles) override;

    // juce::TextEditor::Listener
    void textEditorTextChanged (juce::TextEditor&) override {}
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;

    // juce::Button::Listener
    void buttonClicked (juce::Button*) override { updateUI(); }

    // OptionListener
    void optionChanged (OptionBroadcaster*, const juce::Identifier& key) override;

    // MarlSearchListener
    void startingNewSearch (const Search::Query& query) override;
    void searchResultsReady (const juce::Array<MarlSound, juce::CriticalSection>& results, MarlSearchManager* manager) override;

    //==============================================================================
    static constexpr int statusColumnId = 1;
    static constexpr int filenameColumnId = 3;
    static constexpr int urlColumnId = 37;
    static constexpr int targetColumnId = 86;
    static constexpr int tagColumnId = 88;
    static constexpr int rowHeight = 32;
    /** The corner radius of a row's background. */
    static constexpr float rowCornerSize = 4.0f;
    static constexpr int headerHeight = 30;
    static constexpr int chooserWidth = 645;
    static constexpr int chooserHeight = 277;
    static const juce::String dragDescription;
    /** The maker's home page, opened from an empty URL cell of its sounds. */
    static const juce::String makerHomePage;

    MarlDatabase* database;
    ResultsController* controller;
    FilterTagsComponent filterTags;
    MarlSearchManager* searchManager;
    ResultsTableListBox table;
    Spinner spinner;
    ShadowComponent headerShadow;
    NoResultsComponent noResults;
    juce::SortedSet<juce::String> previewedSounds;
    int currentRow = 0;
    juce::Label databaseHintLabel;
    int currentViewPreset = -1;
    juce::Array<MarlMetadata::Entry> fields;
    int editField = 0;
    juce::Identifier editIdentifier;
    PseudoModalPresenter editorPresenter;
    StyledTextEditor metadataEditor { true };
    /** Hands the inline editor the keys when it opens. */
    KeyboardFocusClaim focusClaim;
    juce::Array<MarlSound> selectedSounds;
    ColumnViewPopup columnViewPopup;
    bool moreResultsAllowed = false;
    bool suppressAutoplay = false;
    ResultsIconPainter* iconPainter;
    /** The targeted collection's id; empty when nothing is targeted. Written
        by the controller's target handler. */
    juce::String targetCollectionId;

    /** The colour tags and collections of the cloud rows, looked up once per
        block while the cells are refreshed. */
    ResultsCloudLookups cloudLookups;

    /** The remapper window: the row the table asked for last and the row the
        window is anchored at. */
    int lastRequestedRow = 0;
    int remapperAnchorRow = 0;

private:
    using Results = juce::Array<MarlSound, juce::CriticalSection>;
    Results& results() const;
    int resultCount() const;
    bool anySourceActive() const;
    void requestNextBlock();
    void aimRemapper (int row);
    /** updateUI without asking the server again (a block was shown). */
    void updateView();
    MarlTableHeaderComponent* getMarlHeader() const;
    void moveFixedColumnsToFront();
    juce::Component* findWindow() const;
    void hideEditor();
    /** Whether paintRowBackground fills row with an opaque colour, rounded
        ends aside, selected or not. */
    bool rowBackgroundIsOpaque (int row) const;
    /** The parts of the visible rows (in this component) that their own
        background covers with an opaque colour; the panel's background
        leaves them out. */
    juce::RectangleList<int> areasCoveredByRowBackgrounds();
    /** Fills cellReading for the cells of the paint that starts. */
    void readForCells();
    /** What a change of the selection sets off: the status line, the last
        selected row's load and the inspector. */
    void followSelection (int lastRowSelected);
    /** Follows the held selection, if one is still held. */
    void followHeldSelection();

    juce::ChangeBroadcaster* playbackStartedBroadcaster = nullptr;
    /** While set, a change of the selection is only noted in heldSelection;
        its follow-up runs once the caller has drawn the rows. */
    bool holdSelectionFollowUp = false;
    std::optional<int> heldSelection;
    /** Paints of the panel so far, and how long a held selection waits for
        one at most. */
    juce::uint64 paintsDone = 0;
    static constexpr int heldSelectionLimitMs = 100;
    bool editorShowing = false;

    /** Held from paint() to paintOverChildren(), that is over the painting of
        every row and cell: one reading of the search terms and highlight
        options for all the cells. (The result list's lock is not held so
        long: the remapper thread, waiting for it, would spin in the kernel
        for the whole paint.) */
    std::unique_ptr<SearchTermHighlighter::ScopedReading> paintReading;
    /** The signed-in state and the target, read in paint() for the cells
        and ended in paintOverChildren() like the search terms. */
    ResultsListCell::PaintReading cellReading;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ResultsComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ResultsComponent)
};
