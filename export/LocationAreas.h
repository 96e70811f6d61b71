/*
 * Declares the panels from which the Send To menu is put together. Each is a component that owns
 * its child controls, listens to them and holds a plain pointer to the shared ExportController.
 * updateUI is the common path from stored settings to controls, while the listener callbacks carry
 * edits the other way. Four of the areas hear of outside changes as option listeners;
 * LocationPathArea hears of them through the controller's change messages.
 */
#pragma once

#include "Checkbox.h"
#include "ColouredButton.h"
#include "ColouredLabel.h"
#include "MarlComboBox.h"
#include "MultilineLabel.h"
#include "OptionListener.h"
#include "RectangleContainer.h"

/* A forward declaration is enough because the areas hold only pointers to the controller. */
class ExportController;

/** The option areas of the Send To menu; each works on the current target
    (ExportController::getLocation) and follows changes made elsewhere. */

/** Sample rate, bit depth and mono. */
class LocationFileArea : public juce::Component, public juce::ComboBox::Listener, public juce::Button::Listener, public OptionListener
{
public:
    explicit LocationFileArea (ExportController* controller);
    ~LocationFileArea() override;
    /* Reloads all three controls from the controller; call it after the current target changes,
       since the values shown belong to that target. */
    void updateUI();
    void resized() override;
    void paint (juce::Graphics& g) override;
    void comboBoxChanged (juce::ComboBox* box) override;
    void buttonClicked (juce::Button* button) override;
    void optionChanged (OptionBroadcaster*, const juce::Identifier& key) override;

    /* Maps stored text to a list item ID, counted from 1; unknown text gives the ID for 48 kHz. */
    static int rateIdFor (const juce::String& text);
    /* As rateIdFor, with 24 Bit for unknown text. */
    static int depthIdFor (const juce::String& text);

    /* Not owned, and used without a null check, so it must be valid for the whole life of the
       area. */
    ExportController* controller;
    ColouredLabel rateCaption { "Sample Rate" }, depthCaption { "Bit Depth" };
    MarlComboBox rateList, depthList;
    Checkbox monoBox { "Export in Mono" };
};

/** Whole file or handles. */
class LocationLengthArea : public juce::Component, public juce::Button::Listener, public juce::TextEditor::Listener, public OptionListener
{
public:
    explicit LocationLengthArea (ExportController* controller);
    ~LocationLengthArea() override;
    void updateUI();
    void resized() override;
    void paint (juce::Graphics& g) override;
    void buttonClicked (juce::Button* button) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    /* The one place where a typed length is stored; Return leads here as well. */
    void textEditorFocusLost (juce::TextEditor&) override;
    void optionChanged (OptionBroadcaster*, const juce::Identifier& key) override;

    /** General notation with at most six significant digits. */
    static juce::String handleText (double seconds);

    ExportController* controller;
    ColouredLabel caption { "Length" };
    /* A radio pair: exactly one is on after updateUI, which sets them to opposite states. */
    Checkbox wholeBox { "Transfer entire file" }, handleBox { "Handle length: " };
    /* Holds the handle length in seconds and is disabled while the whole file is transferred. */
    juce::TextEditor editor;
    ColouredLabel seconds { "Seconds", 0x2000006 };
};

/** Automatic or chosen folder. */
class LocationPathArea : public juce::Component, public juce::Button::Listener, public juce::ChangeListener
{
public:
    explicit LocationPathArea (ExportController* controller);
    ~LocationPathArea() override;
    void updateUI();
    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** "/Volumes/Sounds/Exports" as "Volumes > Sounds > Exports". */
    static juce::String pathText (const juce::String& folder);

    /** Chooses a folder and answers it (a file chooser by default). */
    std::function<void (juce::File start, std::function<void (juce::File)> chosen)> chooseFolder;

    ExportController* controller;
    ColouredLabel caption { "Transfer Path" };
    Checkbox automaticBox { "Automatic" }, customBox { "Custom" };
    ColouredButton selectButton { "SELECT" };
    ColouredLabel currentCaption { "Current path:" };
    /* Shows the resolved folder on at most two lines, with the full text as a tooltip when resized
       finds that it does not fit. */
    MultilineLabel path;

private:
    /* Keeps the chooser alive while its asynchronous dialog is open. */
    std::unique_ptr<juce::FileChooser> chooser;
};

/** One check box at the bottom edge: bin only, high quality, focus. */
class LocationCheckArea : public juce::Component, public juce::Button::Listener, public OptionListener
{
public:
    /* The values index the table of captions in the constructor, so a new kind needs a caption at
       the same position and its own branch in updateUI, buttonClicked and optionChanged. */
    enum Kind
    {
        bin,
        quality,
        focus
    };
    LocationCheckArea (ExportController* controller, Kind kind);
    ~LocationCheckArea() override;
    void updateUI();
    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void optionChanged (OptionBroadcaster*, const juce::Identifier& key) override;

    ExportController* controller;
    /* Set once by the constructor; it decides which option the box shows and writes. */
    Kind kind;
    Checkbox box;
};

/** The waveform drag's activation size and the main window's hiding. */
class LocationAutoHideDragArea : public juce::Component, public juce::ComboBox::Listener, public juce::Button::Listener, public OptionListener
{
public:
    explicit LocationAutoHideDragArea (ExportController* controller);
    ~LocationAutoHideDragArea() override;
    void updateUI();
    void resized() override;
    void comboBoxChanged (juce::ComboBox* box) override;
    void buttonClicked (juce::Button* button) override;
    void optionChanged (OptionBroadcaster*, const juce::Identifier& key) override;

    ExportController* controller;
    RectangleContainer line;
    ColouredLabel caption { "Waveform drag activation size" };
    /* Item IDs equal the numeric values of ExportController::DragActivationSize. */
    MarlComboBox sizeList;
    Checkbox hideBox { "Hide main window during drag & drop" };
};
