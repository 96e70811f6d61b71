#pragma once

#include "AccessoryPopup.h"
#include "Checkbox.h"
#include "CollectionTreeLook.h"
#include "LoadingBar.h"
#include "MessageDialog.h"
#include "MultilineLabel.h"
#include "PopoutButton.h"
#include "RectangleContainer.h"
#include "ResultsCellLook.h"
#include "SeparatorComponent.h"
#include "Spinner.h"
#include "TextLink.h"
#include "WaveformLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The look of the whole application: the program's colour table (defaults
    set by the constructor, colours derived from the skin by
    setDependentColours), the drawing of buttons and of the library's standard
    controls, and the drawing interfaces of the program's own components.

    Ten instances live in the LookAndFeelCache (this class and its variants);
    each keeps its own colour table. Created and coloured on the message
    thread at start-up, then only read. */
class MainLookAndFeel : public juce::LookAndFeel_V3,
                        public AccessoryPopup::LookAndFeelMethods,
                        public Checkbox::LookAndFeelMethods,
                        public CollectionTreeLook,
                        public LoadingBar::LookAndFeelMethods,
                        public MessageDialog::LookAndFeelMethods,
                        public MultilineLabel::LookAndFeelMethods,
                        public PopoutButton::LookAndFeelMethods,
                        public RectangleContainer::LookAndFeelMethods,
                        public SeparatorComponent::LookAndFeelMethods,
                        public Spinner::LookAndFeelMethods,
                        public TextLink::LookAndFeelMethods,
                        public WaveformLook,
                        public ResultsCellLook
{
public:
    MainLookAndFeel();
    ~MainLookAndFeel() override = default;

    // Standard controls
    int getDefaultScrollbarWidth() override { return 10; }
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    // Buttons
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool isMouseOverButton, bool isButtonDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool isMouseOverButton, bool isButtonDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool isMouseOverButton, bool isButtonDown) override;

    void drawProgressBar (juce::Graphics&, juce::ProgressBar&, int width, int height, double progress,
                          const juce::String& textToShow) override;
    bool areLinesDrawnForTreeView (juce::TreeView&) override { return false; }
    int getTreeViewIndentSize (juce::TreeView&) override { return 12; }
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    int getPopupMenuBorderSize() override { return 6; }
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Label* createComboBoxTextBox (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    void drawLinearSliderBackground (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                     float minSliderPos, float maxSliderPos, const juce::Slider::SliderStyle,
                                     juce::Slider&) override;
    void drawLinearSliderThumb (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                float minSliderPos, float maxSliderPos, const juce::Slider::SliderStyle,
                                juce::Slider&) override;
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;
    void drawCornerResizer (juce::Graphics&, int, int, bool, bool) override {}
    void drawResizableFrame (juce::Graphics&, int, int, const juce::BorderSize<int>&) override {}
    void drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics&, int, int, int, int,
                                     const juce::Image*, bool) override {}
    juce::Button* createDocumentWindowButton (int) override { return nullptr; }
    int getTabButtonBestWidth (juce::TabBarButton&, int) override { return 32; }
    void drawTabButton (juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;
    void drawTabAreaBehindFrontButton (juce::TabbedButtonBar&, juce::Graphics&, int, int) override {}
    void drawTableHeaderBackground (juce::Graphics&, juce::TableHeaderComponent&) override {}
    void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName,
                                int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                                int columnFlags) override;

    /** Sets the colours derived from the skin colours, from the table as it
        stands. Run by the cache after every skin application; variants call
        this first and then set their own. */
    virtual void setDependentColours();

    // The widgets' drawing interfaces
    void drawLoadingBarBackground (juce::Graphics&, LoadingBar&, int x, int y, int width, int height) override;
    void drawLoadingBar (juce::Graphics&, LoadingBar&, int x, int y, int width, int height) override;
    void drawSpinnerOuterPath (juce::Graphics&, Spinner&, const juce::Path&, juce::AffineTransform) override;
    void drawSpinnerInnerPath (juce::Graphics&, Spinner&, const juce::Path&, juce::AffineTransform) override;
    void drawRectangleContainer (juce::Graphics&, RectangleContainer&, int x, int y, int width, int height,
                                 int cornerSize) override;
    void drawMessageDialogBackground (juce::Graphics&, int width, int height, juce::Colour background,
                                      juce::Colour outline) override;
    void drawSeparatorBackground (juce::Graphics&, SeparatorComponent&, int x, int y, int width, int height) override;
    void drawCheckboxBackground (juce::Graphics&, Checkbox&) override;
    void drawCheckboxIcon (juce::Graphics&, Checkbox&, const juce::Path& checkmark, const juce::String& text) override;
    void drawCheckboxText (juce::Graphics&, Checkbox&, const juce::String& text) override;
    void drawPopoutButtonIcon (juce::Graphics&, PopoutButton&, const juce::Path& icon) override;
    void drawPopoutButtonText (juce::Graphics&, PopoutButton&) override;
    void drawMultilineLabel (juce::Graphics&, MultilineLabel&) override;
    void drawLinkText (juce::Graphics&, TextLink&) override;
    void drawAccessoryPopupBackground (juce::Graphics&, AccessoryPopup::Placement&) override;

    // Collection tree rows and drop indicator
    void drawCollectionTreeItem (juce::Graphics&, const Row&, int cornerSize) override;
    void drawCollectionDnDTarget (juce::Graphics&, const DropTarget&) override;

    // Waveform thumbnails and the waveform's missing-file message (their
    // components paint these themselves; the look keeps the interface)
    void drawWaveformThumbnailBackground (juce::Graphics&, juce::Component& thumbnails, int x, int y, int width,
                                          int height) override;
    void drawWaveformThumbnailErrorText (juce::Graphics&, juce::Component& thumbnails, int x, int y, int width,
                                         int height) override;
    void drawWaveformMissingFileText (juce::Graphics&, juce::Component& waveform, const juce::String& title,
                                      const juce::String& detail) override;

    // Results cells
    void drawSearchTermHighlights (juce::Graphics&, const juce::String& text, juce::Rectangle<float> area,
                                   const juce::Colour& textColour, bool) override;

    /** The look's colour for an id; opaque black when the id holds no colour. */
    juce::Colour colourOrBlack (int colourId) const;

    /** A component's colour for an id without inheriting from its parents:
        a colour set on the component itself, else its look's (black when
        neither holds one). */
    static juce::Colour componentColour (const juce::Component&, int colourId);

private:
    void setDefaultColours();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainLookAndFeel)
};
