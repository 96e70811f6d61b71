/*
 * Implements the option areas as two-way views of stored settings. A user's edit is written
 * through the controller or straight to Options; the resulting option or change notification leads
 * to updateUI, which reads the values back. updateUI sets the controls without notifying their
 * listeners, so a refresh cannot trigger another write. Settings kept per target live in maps from
 * target name to option key, and the target is looked up at each use. Constructors register the
 * areas as listeners and destructors remove them, so an area must not outlive its controller.
 */
#include "LocationAreas.h"

#include "ExportController.h"
#include "Fonts.h"
#include "Options.h"

namespace
{
const juce::Colour lineColour = juce::Colours::white.withAlpha ((juce::uint8) 0x1a);

void styleCaption (ColouredLabel& label)
{
    label.setColourId (0x2000003);
    label.setFont (juce::Font (16.0f));
    label.setBorderSize ({});
}

// The maps are keyed by target, so finding an option key means scanning the values. A match under
// any target counts, which means a change to another target's option also causes a harmless
// refresh.
bool inFamily (const std::map<juce::String, juce::Identifier>& family, const juce::Identifier& key)
{
    for (const auto& [target, k] : family)
        if (k == key)
            return true;
    return false;
}

// Returns null when the target has no option of this kind, and callers then write nothing. The
// pointer refers into the map itself, so it is valid only while that entry exists.
const juce::Identifier* keyFor (const std::map<juce::String, juce::Identifier>& family, const juce::String& target)
{
    const auto found = family.find (target);
    return found != family.end() ? &found->second : nullptr;
}

void bottomLine (juce::Component& c, juce::Graphics& g)
{
    g.setColour (lineColour);
    g.fillRect (0, c.getHeight() - 1, c.getWidth(), 1);
}

// The stored texts, in the same order as the items the constructor adds to the lists. Item ID
// minus 1 is the index here: "48 kHz" has ID 3 and is stored as rateValues[2], "48000". A new
// entry must go into both lists at the same position.
const juce::StringArray rateValues { "Original", "44100", "48000", "88200", "96000", "192000" };
const juce::StringArray depthValues { "Original", "16", "24" };
} // namespace

//==============================================================================
LocationFileArea::LocationFileArea (ExportController* c) : controller (c)
{
    styleCaption (rateCaption);
    styleCaption (depthCaption);
    // IDs start at 1 because a juce::ComboBox uses 0 for "nothing selected".
    rateList.addItemList ({ "Original", "44.1 kHz", "48 kHz", "88.2 kHz", "96 kHz", "192 kHz" }, 1);
    depthList.addItemList ({ "Original", "16 Bit", "24 Bit" }, 1);
    // Two boxes side by side in the menu's narrow column.
    for (auto* box : { &rateList, &depthList })
        box->getProperties().set ("compactText", true);
    monoBox.getProperties().set ("drawBorder", true);
    monoBox.setTooltip ("Exports to this target as mono.");
    rateList.addListener (this);
    depthList.addListener (this);
    monoBox.addListener (this);
    for (auto* child : std::initializer_list<juce::Component*> { &rateCaption, &depthCaption, &rateList, &depthList, &monoBox })
        addAndMakeVisible (child);
    // Registered before the first updateUI, once the lists have their items; selecting an ID needs
    // the item to be there.
    Options::getInstance()->addOptionListener (this);
    updateUI();
}

LocationFileArea::~LocationFileArea() { Options::getInstance()->removeOptionListener (this); }

// Turns a stored rate into an item ID: "96000" is at index 4 and gives 5. Text that is not in the
// table, including empty text, falls back to 3, which is 48 kHz.
int LocationFileArea::rateIdFor (const juce::String& text)
{
    const auto index = rateValues.indexOf (text);
    return index >= 0 ? index + 1 : 3;
}

// Text other than "Original" and "16" gives 3, so an unknown or empty value shows as 24 Bit.
int LocationFileArea::depthIdFor (const juce::String& text)
{
    if (text == "Original")
        return 1;
    return text == "16" ? 2 : 3;
}

void LocationFileArea::updateUI()
{
    // Without dontSendNotification the selection would come back through comboBoxChanged and be
    // written as if the user had made it.
    rateList.setSelectedId (rateIdFor (controller->getSampleRateString ({})), juce::dontSendNotification);
    depthList.setSelectedId (depthIdFor (controller->getBitDepthString ({})), juce::dontSendNotification);
    monoBox.setToggleState (controller->exportInMonoEnabled ({}), juce::dontSendNotification);
}

void LocationFileArea::resized()
{
    // The second column starts at 108, the 100 pixel rate list plus a gap of 8, and takes the rest
    // of the width.
    const int w = getWidth();
    rateCaption.setBounds (0, 0, 108, 16);
    depthCaption.setBounds (108, 0, w - 108, 16);
    rateList.setBounds (0, 20, 100, 24);
    depthList.setBounds (108, 20, w - 108, 24);
    monoBox.setBounds (0, 52, w, 12);
}

void LocationFileArea::paint (juce::Graphics& g) { bottomLine (*this, g); }

void LocationFileArea::comboBoxChanged (juce::ComboBox* box)
{
    const auto target = controller->getLocation ({});
    if (box == &rateList)
    {
        // An ID of 0 means no selection and would index the table at -1, so it is filtered out
        // before the lookup.
        if (const auto* key = keyFor (Options::optionTransferSampleRate, target); key != nullptr && rateList.getSelectedId() > 0)
            Options::getInstance()->writeStringOption (*key, rateValues[rateList.getSelectedId() - 1]);
    }
    else if (box == &depthList)
    {
        if (const auto* key = keyFor (Options::optionTransferBitDepth, target); key != nullptr && depthList.getSelectedId() > 0)
            Options::getInstance()->writeStringOption (*key, depthValues[depthList.getSelectedId() - 1]);
    }
    // Tells the controller's listeners that export settings changed. JUCE delivers change messages
    // asynchronously, so they run after this method has returned.
    controller->sendChangeMessage();
}

void LocationFileArea::buttonClicked (juce::Button* button)
{
    if (button == &monoBox)
        controller->setExportInMonoEnabled (monoBox.getToggleState());
}

// This area shows three option families, and a key from one of them reloads all three controls.
// Other keys are ignored.
void LocationFileArea::optionChanged (OptionBroadcaster*, const juce::Identifier& key)
{
    if (inFamily (Options::optionTransferSampleRate, key) || inFamily (Options::optionTransferBitDepth, key)
        || inFamily (Options::optionExportInMonoEnabled, key))
        updateUI();
}

//==============================================================================
LocationLengthArea::LocationLengthArea (ExportController* c) : controller (c)
{
    styleCaption (caption);
    seconds.setFont (juce::Font (13.0f));
    editor.setFont (juce::Font (13.0f));
    for (auto* box : { &wholeBox, &handleBox })
    {
        // Boxes with the same group number under one parent exclude each other: switching one on
        // switches the other off, and clicking the active one leaves it on.
        box->setRadioGroupId (2);
        box->setClickingTogglesState (true);
        box->addListener (this);
    }
    editor.addListener (this);
    for (auto* child : std::initializer_list<juce::Component*> { &caption, &wholeBox, &handleBox, &editor, &seconds })
        addAndMakeVisible (child);
    Options::getInstance()->addOptionListener (this);
    updateUI();
}

LocationLengthArea::~LocationLengthArea() { Options::getInstance()->removeOptionListener (this); }

// "%g" drops trailing zeros, so 2.0 becomes "2" and 1.50 becomes "1.5". snprintf also keeps the
// output within the 32 byte buffer.
juce::String LocationLengthArea::handleText (double value)
{
    char buffer[32];
    std::snprintf (buffer, sizeof (buffer), "%g", value);
    return buffer;
}

void LocationLengthArea::updateUI()
{
    const auto target = controller->getLocation ({});
    const bool whole = Options::wholeFileEnabled (target);
    wholeBox.setToggleState (whole, juce::dontSendNotification);
    handleBox.setToggleState (! whole, juce::dontSendNotification);
    // The false suppresses the editor's text change message. Text typed but not yet stored is
    // replaced here, which is what Escape relies on.
    editor.setText (handleText (Options::handleSize (target)), false);
    // The handle length has no effect on a whole file, so the field is locked and dimmed but still
    // shows the stored value.
    editor.setEnabled (! whole);
    editor.setAlpha (whole ? 0.5f : 1.0f);
}

void LocationLengthArea::resized()
{
    const int w = getWidth();
    caption.setBounds (0, 8, w, 16);
    wholeBox.setBounds (0, 32, w, 12);
    handleBox.setBounds (0, 52, 100, 12);
    editor.setBounds (100, 46, 40, 24);
    seconds.setBounds (144, 50, w - 144, 16);
}

void LocationLengthArea::paint (juce::Graphics& g) { bottomLine (*this, g); }

void LocationLengthArea::buttonClicked (juce::Button* button)
{
    if (button == &wholeBox || button == &handleBox)
    {
        // The boxes form a radio pair, so the state of wholeBox alone describes the choice
        // whichever of them was clicked. The refresh then enables or locks the length field at
        // once.
        controller->setWholeFileEnabled (wholeBox.getToggleState());
        updateUI();
    }
}

// Storing is done in textEditorFocusLost. Giving the focus away triggers it, so it is called
// directly only when the editor has no focus to lose; doing both would store the value twice.
void LocationLengthArea::textEditorReturnKeyPressed (juce::TextEditor&)
{
    // Taking the focus away stores the value.
    if (editor.hasKeyboardFocus (false))
        editor.giveAwayKeyboardFocus();
    else
        textEditorFocusLost (editor);
}

// Discards the typed text by loading the stored handle length again.
void LocationLengthArea::textEditorEscapeKeyPressed (juce::TextEditor&) { updateUI(); }

void LocationLengthArea::textEditorFocusLost (juce::TextEditor&)
{
    // getDoubleValue reads a leading number and gives 0 for text without one: "1.5 s" is passed on
    // as 1.5, an empty field as 0.
    controller->setHandleSize (editor.getText().getDoubleValue());
}

void LocationLengthArea::optionChanged (OptionBroadcaster*, const juce::Identifier& key)
{
    if (inFamily (Options::optionWholeFileEnabled, key) || inFamily (Options::optionHandleSize, key))
        updateUI();
}

//==============================================================================
LocationPathArea::LocationPathArea (ExportController* c) : controller (c)
{
    styleCaption (caption);
    currentCaption.setFont (Fonts::paths());
    currentCaption.setColourId (0x2000003);
    path.font = Fonts::paths();
    path.overrideColour (0x2000006);
    path.maximumLines = 2;
    for (auto* box : { &automaticBox, &customBox })
    {
        // A different group number from the length boxes, which use 2.
        box->setRadioGroupId (1);
        box->setClickingTogglesState (true);
        box->addListener (this);
    }
    automaticBox.setToggleState (true, juce::dontSendNotification);
    selectButton.setButtonType ("StandardButton");
    selectButton.overrideBackgroundColour (0x2000151, ColouredButton::All);
    selectButton.overrideContentColour (0x2000005, ColouredButton::All);
    selectButton.addListener (this);
    for (auto* child : std::initializer_list<juce::Component*> { &caption, &automaticBox, &customBox, &selectButton, &currentCaption, &path })
        addAndMakeVisible (child);

    // launchAsync returns at once, so the chooser is kept in a member; as a local variable it
    // would be destroyed while its dialog is open. Opening another one replaces it. Cancelling
    // yields an empty File, and chosen is then not called.
    chooseFolder = [this] (juce::File start, std::function<void (juce::File)> chosen) {
        chooser = std::make_unique<juce::FileChooser> ("Select folder", start);
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                              [chosen] (const juce::FileChooser& fc) {
                                  if (fc.getResult() != juce::File())
                                      chosen (fc.getResult());
                              });
    };
    // This area follows the controller's change messages, not the individual options, because the
    // resolved folder depends on more than one setting.
    controller->addChangeListener (this);
    updateUI();
}

LocationPathArea::~LocationPathArea() { controller->removeChangeListener (this); }

// Each slash becomes " > ", then blanks and arrows are trimmed from both ends. "/Music/Out/" turns
// into " > Music > Out > " and ends as "Music > Out"; "/" alone ends up empty.
juce::String LocationPathArea::pathText (const juce::String& folder)
{
    return folder.replace ("/", " > ").trimCharactersAtStart (" >").trimCharactersAtEnd (" >");
}

void LocationPathArea::updateUI()
{
    const bool automatic = controller->autoPathSelected ({});
    automaticBox.setToggleState (automatic, juce::dontSendNotification);
    customBox.setToggleState (! automatic, juce::dontSendNotification);
    const auto folder = controller->resolveExportFolder ({}).getFullPathName();
    // When no folder can be resolved, the previously shown path stays.
    if (folder.isNotEmpty())
        path.text = pathText (folder);
    path.repaint();
}

void LocationPathArea::resized()
{
    const int w = getWidth();
    caption.setBounds (0, 8, w, 16);
    automaticBox.setBounds (0, 34, 71, 12);
    customBox.setBounds (80, 34, 59, 12);
    selectButton.setBounds (w - 52, 32, 52, 16);
    currentCaption.setBounds (0, 62, w, 14);
    path.setBounds (0, 76, w, juce::jmax (0, getHeight() - 76));
    // Two lines of text are the limit. With a font height of 13.6, 27.2 is rounded up to 28, and
    // content needing more than 28 pixels counts as overflowing.
    const bool overflows = path.getPreferedHeightForContent (w) > (int) std::ceil (path.font.getHeight() * 2.0f);
    path.setTooltip (overflows ? path.text : juce::String());
    // A tooltip appears only for a component that receives the mouse, so the label takes it only
    // when there is cut-off text to show.
    path.setInterceptsMouseClicks (overflows, false);
}

void LocationPathArea::buttonClicked (juce::Button* button)
{
    if (button == &automaticBox || button == &customBox)
    {
        // Either box may have been clicked; as a radio pair, the state of automaticBox is enough
        // to tell the mode.
        controller->setAutoPathSelected (automaticBox.getToggleState());
    }
    else if (button == &selectButton && chooseFolder != nullptr)
    {
        // The folder dialog finishes later, possibly after this area has been deleted, so the
        // callback checks the SafePointer before using it.
        juce::Component::SafePointer<LocationPathArea> safe (this);
        chooseFolder (controller->resolveExportFolder ({}), [safe] (juce::File folder) {
            if (safe == nullptr)
                return;
            auto* c = safe->controller;
            // The target is read when the folder arrives, so the path is stored for the target
            // that is current then, not the one at the time of the click.
            const auto target = c->getLocation ({});
            // Choosing a folder implies custom mode, so the user need not tick Custom first.
            c->setAutoPathSelected (false);
            if (const auto* key = keyFor (Options::optionExportPath, target))
                Options::getInstance()->writeStringOption (*key, folder.getFullPathName());
            // Brings the boxes and the shown path up to date through changeListenerCallback, even
            // if the target had no path option to write.
            c->sendChangeMessage();
        });
    }
}

void LocationPathArea::changeListenerCallback (juce::ChangeBroadcaster*) { updateUI(); }

//==============================================================================
LocationCheckArea::LocationCheckArea (ExportController* c, Kind k) : controller (c), kind (k)
{
    // Indexed by Kind, so the order must stay bin, quality, focus.
    static const char* const texts[] = { "Send to bin only", "High-quality downloads", "Focus file/folder after export" };
    box.setText (texts[kind]);
    box.getProperties().set ("drawBorder", true);
    if (kind == quality)
        box.setTooltip ("Uncheck when using a slower internet connection");
    if (kind == focus)
        box.setTooltip ("Opens the target file/folder in the file manager after export");
    box.setClickingTogglesState (true);
    box.addListener (this);
    addAndMakeVisible (box);
    // kind and the box are set up by now, which updateUI and optionChanged both need.
    Options::getInstance()->addOptionListener (this);
    updateUI();
}

LocationCheckArea::~LocationCheckArea() { Options::getInstance()->removeOptionListener (this); }

void LocationCheckArea::updateUI()
{
    bool on = false;
    if (kind == bin)
        on = controller->binOnlySelected();
    else if (kind == quality)
        on = controller->exportQuality ({}) != ExportController::standardQuality;
    else
        on = Options::focusFolderAfterExport();
    // Loads the state silently; a notification here could write back a value that was only being
    // displayed.
    box.setToggleState (on, juce::dontSendNotification);
}

// The box sits on the bottom 12 pixels, so extra height given to the area becomes space above it.
void LocationCheckArea::resized() { box.setBounds (0, getHeight() - 12, getWidth(), 12); }

void LocationCheckArea::buttonClicked (juce::Button*)
{
    // The click has already flipped the toggle when this runs, so this is the new state.
    const bool on = box.getToggleState();
    if (kind == bin)
        controller->setBinOnlySelected (on);
    else if (kind == quality)
    {
        // High quality is stored per target; for a target without such an option the click writes
        // nothing. The focus setting below is a single option shared by all targets.
        if (const auto* key = keyFor (Options::optionExportHighQuality, controller->getLocation ({})))
            Options::getInstance()->writeBoolOption (*key, on);
    }
    else
        Options::getInstance()->writeBoolOption (Options::optionFocusFolderAfterExport, on);
}

// Each instance reacts only to the option behind its own kind. Bin and quality search a family of
// keys, while focus compares one key.
void LocationCheckArea::optionChanged (OptionBroadcaster*, const juce::Identifier& key)
{
    if ((kind == bin && inFamily (Options::optionSendToBinOnly, key)) || (kind == quality && inFamily (Options::optionExportHighQuality, key))
        || (kind == focus && key == Options::optionFocusFolderAfterExport))
        updateUI();
}

//==============================================================================
LocationAutoHideDragArea::LocationAutoHideDragArea (ExportController* c) : controller (c)
{
    styleCaption (caption);
    // The line is decoration only and lets the mouse pass through.
    line.setInterceptsMouseClicks (false, false);
    line.setBackgroundDefaultColour (juce::Colours::white.withAlpha ((juce::uint8) 0x33));
    sizeList.addItemList ({ "Small", "Normal", "Large" }, 1);
    hideBox.setClickingTogglesState (true);
    hideBox.setDescription ("Hide main window during drag & drop");
    sizeList.addListener (this);
    hideBox.addListener (this);
    for (auto* child : std::initializer_list<juce::Component*> { &line, &caption, &sizeList, &hideBox })
        addAndMakeVisible (child);
    Options::getInstance()->addOptionListener (this);
    updateUI();
}

LocationAutoHideDragArea::~LocationAutoHideDragArea() { Options::getInstance()->removeOptionListener (this); }

void LocationAutoHideDragArea::updateUI()
{
    // The enum's number doubles as the item ID, so the sizes must be numbered from 1 in the order
    // Small, Normal, Large. A value without an item would leave the list without a selection.
    sizeList.setSelectedId ((int) controller->dragActivationSize(), juce::dontSendNotification);
    hideBox.setToggleState (Options::autoHideDuringDragDrop(), juce::dontSendNotification);
}

void LocationAutoHideDragArea::resized()
{
    const int w = getWidth();
    line.setBounds (0, 0, w, 1);
    caption.setBounds (0, 9, w, 16);
    sizeList.setBounds (0, 29, 100, 24);
    hideBox.setBounds (0, getHeight() - 12, w, 12);
}

void LocationAutoHideDragArea::comboBoxChanged (juce::ComboBox*)
{
    // The reverse of the cast in updateUI: the selected ID becomes the enum value, with 2 standing
    // for the size listed as "Normal".
    controller->setDragActivationSize ((ExportController::DragActivationSize) sizeList.getSelectedId());
}

void LocationAutoHideDragArea::buttonClicked (juce::Button*)
{
    Options::getInstance()->writeBoolOption (Options::optionAutoHideDuringDragDrop, hideBox.getToggleState());
}

// Both options are single keys, not families per target, so they are compared directly.
void LocationAutoHideDragArea::optionChanged (OptionBroadcaster*, const juce::Identifier& key)
{
    if (key == Options::optionAutoHideDuringDragDrop || key == Options::optionDragActivationSize)
        updateUI();
}
