/*
 * Builds a strip of icon, title and buttons whose ids double as messages. The constructor picks
 * the buttons for the docked or floating state and keys them by id; resized() places those that
 * exist, and a click is mapped back to its id and sent with the current title to the listeners.
 */
#include "DockableTitleBar.h"

#include "ColourIds.h"
#include "Fonts.h"

namespace
{
constexpr int titleColourId = 0x2000008;
}

DockableTitleBar::DockableTitleBar (DockedState state)
    : titleLabel ({}, titleColourId), dockedState (state)
{
    titleLabel.setFont (Fonts::title());
    titleLabel.setBorderSize ({});
    // Children still receive clicks here, so the label has to let them through itself for the
    // title text to act like the bare strip.
    titleLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (titleLabel);

    struct Row
    {
        const char* id;
        const char* icon;
        const char* description;
    };
    // Appended one by one: g++ 12 takes assigning a list to the empty
    // vector for a copy from a null pointer (-Wnonnull).
    std::vector<Row> rows;
    if (state == Docked)
    {
        rows.push_back ({ "float", "icons/Window_Popout_Icon.svg", "Float" });
    }
    else if (state == Floating)
    {
        rows.push_back ({ "dockLeft", "icons/Window_Dock_Left_Icon.svg", "Dock Left" });
        rows.push_back ({ "dockRight", "icons/Window_Dock_Right_Icon.svg", "Dock Right" });
    }

    for (auto& row : rows)
    {
        auto button = std::make_unique<ColouredButton>();
        button->setButtonIcon (row.icon, true);
        button->addListener (this);
        button->setDescription (row.description);
        addAndMakeVisible (*button);
        buttons[row.id] = std::move (button);
    }

    setInterceptsMouseClicks (false, true);
}

DockableTitleBar::~DockableTitleBar()
{
    for (auto& [id, button] : buttons)
        button->removeListener (this);
}

void DockableTitleBar::setTitle (const juce::String& title)
{
    titleLabel.setText (title, juce::dontSendNotification);
    titleLabel.setDescription (titleLabel.getText() + " panel");
}

void DockableTitleBar::setIcon (const juce::String& path)
{
    if (icon != nullptr)
        removeChildComponent (icon.get());
    icon.reset();

    if (path.isNotEmpty())
    {
        icon = std::make_unique<Icon> (path, titleColourId);
        addAndMakeVisible (*icon);
    }
    // The bar's own bounds don't change, yet the title must move: an icon takes 16 pixels, and
    // without one only the gap of 8 stays.
    resized();
}

void DockableTitleBar::setButtonEnabled (const juce::String& id, bool enabled)
{
    if (auto it = buttons.find (id); it != buttons.end())
        it->second->setEnabled (enabled);
}

juce::Button* DockableTitleBar::getButton (const juce::String& id) const
{
    const auto it = buttons.find (id);
    // Null tells resized() that this state lacks the button.
    return it != buttons.end() ? it->second.get() : nullptr;
}

void DockableTitleBar::addListener (DockMessageListener* listener)
{
    if (listener != nullptr && ! listeners.contains (listener))
        listeners.add (listener);
}

void DockableTitleBar::buttonClicked (juce::Button* button)
{
    juce::String id;
    for (auto& [name, b] : buttons)
        if (b.get() == button)
            id = name;

    // Read once before the calls, so each receiver gets the same title even if one of them changes
    // it.
    const auto title = titleLabel.getText();
    // Last added first; a receiver may remove itself during the call.
    auto copy = listeners.getListeners();
    for (int i = copy.size(); --i >= 0;)
        if (listeners.contains (copy[i]))
            copy[i]->dockMessageCallback (title, id);
}

void DockableTitleBar::resized()
{
    // For a floating bar of 300 by 48 the inner area is x 17 to 276 and y 17 to 38. dockRight
    // takes 262 to 276, a gap of 20 follows, dockLeft takes 228 to 242, the icon 17 to 33, and the
    // title keeps 41 to 228.
    auto inner = getLocalBounds();
    inner.removeFromLeft (juce::jmin (17, inner.getWidth()));
    inner.removeFromRight (juce::jmin (24, inner.getWidth()));
    inner.removeFromTop (juce::jmin (17, inner.getHeight()));
    inner.removeFromBottom (juce::jmin (10, inner.getHeight()));

    // Centres the item in its strip and in the inner height; inner is captured by reference, but
    // the later cuts from the sides leave its y and height alone.
    const auto place = [&inner] (juce::Component& item, juce::Rectangle<int> strip, int w, int h) {
        item.setBounds (strip.getX() + (strip.getWidth() - w) / 2, inner.getY() + (inner.getHeight() - h) / 2, w, h);
    };

    if (auto* b = getButton ("dockRight"))
    {
        place (*b, inner.removeFromRight (14), 14, 12);
        inner.removeFromRight (juce::jmin (20, inner.getWidth()));
    }
    if (auto* b = getButton ("dockLeft"))
        place (*b, inner.removeFromRight (14), 14, 12);
    if (auto* b = getButton ("float"))
        place (*b, inner.removeFromRight (16), 16, 16);

    if (icon != nullptr)
        place (*icon, inner.removeFromLeft (16), 16, 16);
    inner.removeFromLeft (juce::jmin (8, inner.getWidth()));
    titleLabel.setBounds (inner);
}
