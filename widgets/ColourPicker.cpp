/*
 * Shows a grid of colour swatches as a menu item and reports the one clicked. The colours and
 * buttons lists run in parallel, so one index serves both. A click goes through buttonClicked() to
 * selectIndex(), which updates the selection before onColourChanged is called.
 */
#include "ColourPicker.h"

ColourPicker::ColourPicker() : juce::PopupMenu::CustomComponent (true)
{
    addAndMakeVisible (noColourIcon);

    colours.add (findColour (0x2000170));
    // One colour is already in the list, so this adds columns * rows - 1 more and fills the grid
    // exactly.
    for (int k = 0; k <= columns * rows - 2; ++k)
        colours.add (findColour (0x2000171 + k));

    for (const auto& colour : colours)
    {
        auto* swatch = buttons.add (new ColouredButton());
        swatch->overrideBackgroundColour (colour, ColouredButton::All);
        swatch->setButtonIcon ("icons/Checkmark.svg", false);
        swatch->overrideContentColour (0x2000042, ColouredButton::All);
        swatch->overrideContentColour (0x2000010, ColouredButton::On);
        swatch->setButtonIconHeight (10, ColouredButton::All);
        swatch->overrideCornerRadius (ColouredButton::Both, 2);
        swatch->setRadioGroupId (2);
        // A click does not toggle the swatch; selectIndex() does, and the radio group then
        // switches the others off.
        swatch->setClickingTogglesState (false);
        swatch->addListener (this);
        addAndMakeVisible (swatch);
    }

    resized();
    int w = 0, h = 0;
    getIdealSize (w, h);
    setSize (w, h);
}

ColourPicker::~ColourPicker()
{
    for (auto* b : buttons)
        b->removeListener (this);
}

void ColourPicker::getIdealSize (int& idealWidth, int& idealHeight)
{
    // Measured anew on each call, as the component may not belong to a menu item yet, for instance
    // in the constructor.
    leftInset = 0;
    if (const auto* menuItem = getItem())
        if (menuItem->customComponent != nullptr && menuItem->itemID >= 2)
            leftInset = 12;
    idealWidth = (int) ((float) leftInset + ((float) gap + swatchSize) * (float) columns);
    idealHeight = (int) (((float) gap + swatchSize) * (float) rows);
}

void ColourPicker::resized()
{
    const float pitch = (float) gap + swatchSize;
    // Fills row by row: with 4 columns, index 5 lands in column 1 of row 1, counting from 0.
    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->setBounds ((int) ((float) leftInset + (float) (i % columns) * pitch), (int) ((float) (i / columns) * pitch),
                               (int) swatchSize, (int) swatchSize);
    if (! buttons.isEmpty())
        noColourIcon.setBounds (buttons[0]->getBounds());
    // The icon shares the first swatch's bounds and stays behind it.
    noColourIcon.toBack();
}

void ColourPicker::selectIndex (int index)
{
    // A negative index selects the first swatch; one past the end gives transparent black and
    // leaves the toggles as they are.
    selectedIndex = juce::jmax (0, index);
    if (selectedIndex < buttons.size())
    {
        selectedColour = colours[selectedIndex];
        // No notification, so selecting from code does not come back as a click.
        buttons[selectedIndex]->setToggleState (true, juce::dontSendNotification);
    }
    else
    {
        selectedColour = juce::Colours::transparentBlack;
    }
}

void ColourPicker::buttonClicked (juce::Button* button)
{
    const int index = buttons.indexOf (dynamic_cast<ColouredButton*> (button));
    if (index < 0)
    {
        // An unknown button is reported as -1, and the selection stays.
        onColourChanged (-1, juce::Colours::transparentBlack);
        return;
    }
    selectIndex (index);
    onColourChanged (index, colours[index]);
}
