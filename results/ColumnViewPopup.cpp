/*
 * Builds the check boxes that show and hide table columns, and keeps the table header in step with
 * them. setHeaderComponent makes one item per named column and gives it a callback that passes its
 * tick on to the header; resized then stacks the items under the title. The header pointer is
 * shared by these callbacks and by visibilityChanged, which tells the header whether the popup is
 * showing. The popup does not own the header, so it must be given null before the header goes
 * away.
 */
#include "ColumnViewPopup.h"

#include "HelpInfoText.h"
#include "MarlTableHeaderComponent.h"
#include "MessageDialog.h"

namespace
{
void setColumnViewHelp (SettableHelpInfoClient& client)
{
    client.helpId = HelpInfoText::ResultsList::ColumnViewId;
    client.title = HelpInfoText::ResultsList::ColumnViewTitle;
    client.description = HelpInfoText::ResultsList::ColumnViewDescription;
}
} // namespace

ColumnViewItem::ColumnViewItem (const juce::String& name, int id, bool visible)
    : checkbox (name), columnId (id)
{
    checkbox.setToggleState (visible, juce::dontSendNotification);
    checkbox.addListener (this);
    addAndMakeVisible (checkbox);
    setColumnViewHelp (*this);
}

void ColumnViewItem::resized()
{
    const int h = getHeight();
    const int t = juce::jmin (h, 5);
    const int b = juce::jmin (h - t, 5);
    // In a row 25 high the spare is 25 - 5 - 5 - 12 = 3, so the box sits at 5 + 1 = 6. In a low
    // row the spare goes negative, and floor still rounds it towards the top.
    checkbox.setBounds (0, t + (int) std::floor ((h - t - b - 12) / 2.0), getWidth(), 12);
}

void ColumnViewItem::buttonClicked (juce::Button* b)
{
    if (b == &checkbox)
        onSelectedChanged (checkbox.getToggleState());
}

ColumnViewPopup::ColumnViewPopup()
{
    titleLabel.setText (HelpInfoText::ResultsList::ColumnViewTitle, juce::dontSendNotification);
    titleLabel.setFont (juce::Font (16.0f));
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    titleLabel.setBorderSize ({ 0, 0, 0, 0 });
    addAndMakeVisible (titleLabel);
}

void ColumnViewPopup::setHeaderComponent (MarlTableHeaderComponent* newHeader)
{
    header = newHeader;
    // Cleared before the null test, so passing null leaves no boxes behind.
    items.clear();
    if (header == nullptr)
        return;

    for (int i = 0; i < header->getNumColumns (false); ++i)
    {
        const int id = header->getColumnIdOfIndex (i, false);
        const auto name = header->getColumnName (id);
        if (name.isEmpty())
            continue;

        auto* item = items.add (new ColumnViewItem (name, id, header->isColumnVisible (id)));
        // Captures the popup and not the header, so a click acts on the header set at that time.
        item->onSelectedChanged = [this, id] (bool visible) {
            if (header != nullptr)
                header->setColumnVisible (id, visible);
        };
        addAndMakeVisible (item);
    }

    resized();
}

void ColumnViewPopup::resized()
{
    auto area = getLocalBounds().withTrimmedTop (16).withTrimmedLeft (16).withTrimmedRight (16).withTrimmedBottom (4);
    titleLabel.setBounds (area.removeFromTop (16));

    if (items.isEmpty())
        return;

    area.removeFromTop (6);
    juce::Rectangle<int> column;
    bool first = true;

    for (auto* item : items)
    {
        // A row needs 25 pixels; with less left, the next column starts. A popup 200 high leaves
        // 158 below the title, which holds six rows, so the seventh box opens a new column.
        if (first || column.getHeight() <= 24)
        {
            column = area.removeFromLeft (juce::jmin (164, area.getWidth()));
            first = false;
        }
        item->setBounds (column.removeFromTop (25));
    }
}

void ColumnViewPopup::paint (juce::Graphics& g)
{
    if (auto* look = dynamic_cast<MessageDialog::LookAndFeelMethods*> (&getLookAndFeel()))
        look->drawMessageDialogBackground (g, getWidth(), getHeight(), findColour (0x2000149), findColour (0x2000150));
}

void ColumnViewPopup::visibilityChanged()
{
    if (header != nullptr)
    {
        // The header picks its chooser icon from this flag while painting, hence the repaint.
        header->chooserShowing = isVisible();
        header->repaint();
    }
}
