/*
 * Draws one entry of the sharing page from its own copy of a member record and reports clicks on
 * its level button through onChangePermissions. The record decides at construction whether the
 * entry is a group, which has no button and shows an icon in place of initials. The displayed
 * level is separate from the record, so the creator calls setPermissionLevel after construction.
 */
#include "SharingTarget.h"

#include <SvgImageProvider.h>
#include <Fonts.h>

SharingTarget::SharingTarget (const PermissionsMemberInfo::MemberInfo& member)
    : isGroup ((int) member.type == 3), info (member)
{
    if (info.group)
    {
        SvgImageProvider svg ("icons/Sharing_Team_Icon.svg");
        if (svg.drawable != nullptr)
        {
            // The row recolours and keeps its own copy, as the provider is a local object. The
            // default look and feel supplies the colour because the row has no parent to inherit
            // from yet.
            teamIcon = svg.drawable->createCopy();
            SvgImageProvider::recolourDrawable (teamIcon.get(), juce::LookAndFeel::getDefaultLookAndFeel().findColour (0x2000001));
        }
    }
    if (! isGroup)
    {
        levelButton.addListener (this);
        addAndMakeVisible (levelButton);
    }
}

SharingTarget::~SharingTarget() = default;

// Levels outside 0 to 4 give "Unknown" instead of failing.
juce::String SharingTarget::levelText (int level)
{
    switch (level)
    {
        case 0: return "(none)";
        case 1: return "Viewer";
        case 2: return "Editor";
        case 3: return "Admin";
        case 4: return "Owner";
        default: return "Unknown";
    }
}

void SharingTarget::setPermissionLevel (CollectionInfoFields::AccessPermission level)
{
    // info.level is left as it was, so the row can show a level inherited from the team without
    // changing the record.
    permissionLevel = level;
    const auto text = levelText ((int) level);
    if (levelButton.getButtonText() != text)
    {
        levelButton.setButtonText (text);
        levelButton.repaint();
    }
    // The owner's row cannot open the popup.
    levelButton.setEnabled ((int) level != 4);
}

void SharingTarget::buttonClicked (juce::Button* button)
{
    // Unless the creator sets it, the callback is an empty function, so a click then does nothing.
    if (button == &levelButton)
        onChangePermissions();
}

void SharingTarget::resized()
{
    // Centres the button vertically at the right edge; a row 28 high puts it at y = 9.
    if (levelButton.isVisible())
        levelButton.setBounds (getWidth() - 60, (getHeight() - 10) / 2, 60, 10);
}

void SharingTarget::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int avatar = juce::jmin (28, w);
    g.setColour (findColour (isGroup ? 0x2000008 : 0x2000002));
    // At the page's row height of 28 the corner radius of 14 makes the avatar a full circle.
    g.fillRoundedRectangle (juce::Rectangle<float> (0.0f, 0.0f, (float) avatar, (float) h), 14.0f);

    if (isGroup)
    {
        if (teamIcon != nullptr)
            teamIcon->drawWithin (g, juce::Rectangle<float> (6.0f, (float) ((h - 16) / 2), 16.0f, 16.0f), juce::RectanglePlacement::centred, 1.0f);
    }
    else
    {
        g.setColour (findColour (0x2000004));
        g.setFont (Fonts::baseRegular().withHeight (14.0f));
        g.drawText (info.initials.toUpperCase(), 0, 0, avatar, h, juce::Justification::centred, true);
    }

    auto text = juce::Rectangle<int> (36, 0, w - 36, h);
    g.setColour (findColour (0x2000003));
    g.setFont (juce::Font (14.0f));
    if (info.desc.isNotEmpty())
    {
        const int half = h / 2;
        g.drawText (info.name + (info.isCurrentUser ? " (you)" : ""), text.getX(), 0, text.getWidth(), half - 1, juce::Justification::bottomLeft,
                    true);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x40));
        g.setFont (juce::Font (13.0f));
        g.drawText (info.desc, text.getX(), half + 1, text.getWidth(), h - half - 1, juce::Justification::topLeft, true);
    }
    else
    {
        g.drawText (info.name, text, juce::Justification::centredLeft, true);
    }
}
