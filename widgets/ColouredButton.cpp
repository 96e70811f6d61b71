/*
 * Stores the button's overrides as component properties and keeps one child drawable in step with
 * its state. Changes to the icon's source or colours run updateIconColours(), which builds five
 * recoloured copies through getSkinnedDrawableForState() and then calls buttonStateChanged(); that
 * picks a copy, attaches it and has resized() scale it into place. currentIcon is a plain pointer
 * into one of those owned copies, so it must be detached and cleared before they are replaced.
 * Background changes need no new copies and just ask for a repaint.
 */
#include "ColouredButton.h"

namespace
{
// Stored in the pinTextToIcon property when text is not pinned. It has the four-number form that
// Rectangle::toString() writes, so both values can be parsed alike.
const juce::String emptyRectangleText { "0 0 0 0" };

// Property names for one state: colourKey names a colour kept as hex text, idKey a colour id.
struct ContentKeys
{
    const char* colourKey;
    const char* idKey;
    int defaultId;
};

ContentKeys contentKeysFor (const juce::String& state)
{
    if (state == "disabled")
        return { "contentDisabledColour", "contentDisabledColourId", 0x2000055 };
    if (state == "onHover")
        return { "contentOnHoverColour", "contentOnHoverColourId", 0x2000052 };
    if (state == "offHover")
        return { "contentOffHoverColour", "contentOffHoverColourId", 0x2000057 };
    if (state == "on")
        return { "contentOnColour", "contentOnColourId", 0x2000052 };
    // Reached for "off" and for any unrecognised name, so a misspelt state quietly gets the off
    // colours.
    return { "contentOffColour", "contentOffColourId", 0x2000056 };
}

/** Icon colour keys of a state; the on-hover state has no text key. */
ContentKeys iconKeysFor (const juce::String& state)
{
    // The zero default id in these entries is not read: when neither key is set,
    // getSkinnedDrawableForState() falls back to the content colour of the same state.
    if (state == "on")
        return { "iconOnColour", "iconOnColourId", 0 };
    if (state == "onHover")
        return { nullptr, "iconOnHoverColourId", 0 };
    if (state == "offHover")
        return { "iconOffHoverColour", "iconOffHoverColourId", 0 };
    if (state == "disabled")
        return { "iconDisabledColour", "iconDisabledColourId", 0 };
    return { "iconOffColour", "iconOffColourId", 0 };
}

// Starts at the component itself and climbs through its parents, so a button inside a disabled
// panel counts as disabled too.
bool anyAncestorDisabled (const juce::Component& c)
{
    for (auto* p = &c; p != nullptr; p = p->getParentComponent())
        if (! p->isEnabled())
            return true;
    return false;
}
} // namespace

ColouredButton::ColouredButton() : juce::TextButton (juce::String())
{
    // A click leaves the keyboard focus where it was.
    setMouseClickGrabsKeyboardFocus (false);
}

ColouredButton::ColouredButton (const juce::String& buttonText) : ColouredButton()
{
    setButtonText (buttonText);
}

// Detaches the shown icon while the drawable it points to still exists; the owning unique_ptr
// members are destroyed after this body has run.
ColouredButton::~ColouredButton()
{
    if (currentIcon != nullptr)
        removeChildComponent (currentIcon);
    currentIcon = nullptr;
}

// Writes ARGB as hex in the form juce::Colour::fromString() reads back: opaque red becomes
// "ffff0000".
juce::String ColouredButton::colourToText (const juce::Colour& colour)
{
    return juce::String::toHexString ((int) colour.getARGB());
}

void ColouredButton::setButtonType (const juce::String& type)
{
    getProperties().set ("buttonType", type);
}

void ColouredButton::setButtonIcon (const juce::String& path, bool onlyIcon)
{
    iconProvider = std::make_unique<SvgImageProvider> (path);
    iconOnly = onlyIcon;
    if (onlyIcon)
    {
        // The order matters: All writes 0x2000008 to the five content keys, then the later calls
        // replace the off, off-hover and disabled ones. Moving All to the end would undo them. A
        // later call with onlyIcon false does not clear these ids.
        overrideContentColour (0x2000008, All);
        overrideContentColour (0x2000008, OnHover);
        overrideContentColour (0x2000056, Off);
        overrideContentColour (0x2000057, OffHover);
        overrideContentColour (0x2000054, Disabled);
    }
    updateIconColours();
}

void ColouredButton::overrideToggleStateIcons (const juce::String& onPath, const juce::String& offPath, const juce::String& disabledPath)
{
    onIconProvider = std::make_unique<SvgImageProvider> (onPath);
    offIconProvider = std::make_unique<SvgImageProvider> (offPath);
    if (disabledPath.isNotEmpty())
        disabledIconProvider = std::make_unique<SvgImageProvider> (disabledPath);
    // The off file also becomes the general provider. That gets updateIconColours() past its null
    // check and supplies the disabled icon when no disabled file has been given.
    iconProvider = std::make_unique<SvgImageProvider> (offPath);
    updateIconColours();
}

void ColouredButton::setCustomPathColourIds (const PathColourIds& ids)
{
    customPathColourIds = ids;
    updateIconColours();
}

// The hover values and All share the general iconHeight, which getCurrentIconBounds() consults
// last. With iconOnHeight 16 and iconHeight 20, an enabled, toggled-on button that is not
// icon-only gets 16, hovered or not.
void ColouredButton::setButtonIconHeight (int height, OverrideState state)
{
    auto& props = getProperties();
    switch (state)
    {
        case Disabled: props.set ("iconDisabledHeight", height); break;
        case Off: props.set ("iconOffHeight", height); break;
        case On: props.set ("iconOnHeight", height); break;
        case Hover:
        case OnHover:
        case OffHover:
        case All:
        default: props.set ("iconHeight", height); break;
    }
    resized();
}

void ColouredButton::updateIconColours()
{
    if (iconProvider == nullptr)
        return;

    if (currentIcon != nullptr)
        removeChildComponent (currentIcon);
    // With the pointer cleared, buttonStateChanged() sees a difference as soon as a drawable is
    // available and attaches the new copy, even though the button's state is the same as before.
    currentIcon = nullptr;

    offIcon = getSkinnedDrawableForState ("off");
    onIcon = getSkinnedDrawableForState ("on");
    onHoverIcon = getSkinnedDrawableForState ("onHover");
    offHoverIcon = getSkinnedDrawableForState ("offHover");
    disabledIcon = getSkinnedDrawableForState ("disabled");

    buttonStateChanged();
}

// Chooses the file first, then the colour. A toggle-specific provider wins over the general one,
// and the hover states share the file of their toggle state. The result is null when the provider
// has no drawable, and that state then shows no icon.
std::unique_ptr<juce::Drawable> ColouredButton::getSkinnedDrawableForState (const juce::String& state)
{
    SvgImageProvider* provider = iconProvider.get();
    if (onIconProvider != nullptr && (state == "on" || state == "onHover"))
        provider = onIconProvider.get();
    else if (offIconProvider != nullptr && (state == "off" || state == "offHover"))
        provider = offIconProvider.get();
    else if (disabledIconProvider != nullptr && state == "disabled")
        provider = disabledIconProvider.get();

    if (provider == nullptr || provider->drawable == nullptr)
        return {};

    // Without per-element colours the whole drawable takes one colour: icon colour text first,
    // then icon colour id, then the content colour, which keeps icon and text alike unless an icon
    // key sets them apart.
    if (customPathColourIds.empty())
    {
        const auto keys = iconKeysFor (state);
        const auto& props = getProperties();
        juce::Colour colour;
        if (keys.colourKey != nullptr && props.contains (keys.colourKey))
            colour = juce::Colour::fromString (props[keys.colourKey].toString());
        else if (props.contains (keys.idKey))
            colour = findColour ((int) props[keys.idKey]);
        else
            colour = getContentColourForButtonWithState (*this, state);
        return provider->createRecolouredCopy (colour);
    }

    // On-hover tries its own entry, then "on", then "off"; the other states go straight from their
    // own entry to "off". With none of these present the drawable is copied as it stands.
    auto entry = customPathColourIds.find (state);
    if (entry == customPathColourIds.end() && state == "onHover")
        entry = customPathColourIds.find ("on");
    if (entry == customPathColourIds.end())
        entry = customPathColourIds.find ("off");

    // Recolouring acts on the provider's own drawable, so the copy has to be made afterwards to
    // carry the colours. Element ids not found in the SVG are skipped.
    if (entry != customPathColourIds.end())
        for (const auto& [elementId, colourId] : entry->second)
            if (auto* element = SvgImageProvider::findDrawableWithId (elementId, provider->drawable.get()))
                SvgImageProvider::recolourDrawable (element, findColour (colourId));

    return provider->drawable->createCopy();
}

// For a composite this is its content area rather than the bounds of its shapes, so margins inside
// that area count towards size and placement.
juce::Rectangle<float> ColouredButton::getIconNaturalArea() const
{
    if (currentIcon == nullptr)
        return {};
    if (auto* composite = dynamic_cast<juce::DrawableComposite*> (currentIcon))
        return composite->getContentArea();
    return currentIcon->getDrawableBounds();
}

bool ColouredButton::isDisabledHere() const
{
    return anyAncestorDisabled (*this);
}

juce::Rectangle<float> ColouredButton::getCurrentIconBounds() const
{
    if (currentIcon == nullptr)
        return {};

    const auto natural = getIconNaturalArea();
    const auto& props = getProperties();
    // The fallback 36 is juce::Justification::centred: 4 for the horizontal centre plus 32 for the
    // vertical one.
    const juce::Justification justification (props.contains ("iconJustification") ? (int) props["iconJustification"] : 36);
    const float W = (float) getWidth();
    const float H = (float) getHeight();

    // A height of -1 means none is configured; the result then fails the size check in resized().
    // The first matching rule wins, so a disabled height outranks the toggle heights.
    float h = -1.0f;
    if (iconOnly && getButtonText().isNotEmpty())
        h = H;
    else if (props.contains ("iconDisabledHeight") && isDisabledHere())
        h = (float) (int) props["iconDisabledHeight"];
    else if (props.contains ("iconOnHeight") && getToggleState())
        h = (float) (int) props["iconOnHeight"];
    else if (props.contains ("iconOffHeight") && ! getToggleState())
        h = (float) (int) props["iconOffHeight"];
    else if (props.contains ("iconHeight"))
        h = (float) (int) props["iconHeight"];

    // Keeps the aspect ratio, cut to whole pixels, and avoids dividing by a zero height. A 25 x 24
    // icon at height 16 gets width 16 (from 16.67); centred in a 100 x 30 button it sits at x 42,
    // y 7.
    const float w = natural.getHeight() > 0.0f ? (float) (int) (natural.getWidth() * h / natural.getHeight()) : 0.0f;

    float x = 0.0f;
    if (justification.testFlags (juce::Justification::horizontallyCentred))
        x = (W - w) * 0.5f;
    else if (justification.testFlags (juce::Justification::right))
        x = W - w;
    x += (float) iconXOffset;

    float y = 0.0f;
    if (justification.testFlags (juce::Justification::verticallyCentred))
        y = (H - h) * 0.5f;
    else if (justification.testFlags (juce::Justification::bottom))
        y = H - h;

    return { x, y, w, h };
}

// Unlike in the background overloads, All includes the disabled key here. An id written here has
// no visible effect while the matching colour text, such as contentOnColour, is set, because
// readers check the text first.
void ColouredButton::overrideContentColour (int colourId, OverrideState state)
{
    auto& props = getProperties();
    auto setKey = [&props, colourId] (const char* key) { props.set (key, colourId); };
    switch (state)
    {
        case On: setKey ("contentOnColourId"); break;
        case Off: setKey ("contentOffColourId"); break;
        case OnHover: setKey ("contentOnHoverColourId"); break;
        case OffHover: setKey ("contentOffHoverColourId"); break;
        case Disabled: setKey ("contentDisabledColourId"); break;
        // Readers consult only the on-hover and off-hover keys for hover.
        case Hover:
            setKey ("contentOnHoverColourId");
            setKey ("contentOffHoverColourId");
            break;
        case All:
        default:
            setKey ("contentOnColourId");
            setKey ("contentOffColourId");
            setKey ("contentOnHoverColourId");
            setKey ("contentOffHoverColourId");
            setKey ("contentDisabledColourId");
            break;
    }
    updateIconColours();
}

// All covers the on, off and two hover keys but leaves the disabled one as it is.
void ColouredButton::overrideBackgroundColour (int colourId, OverrideState state)
{
    auto& props = getProperties();
    auto setKey = [&props, colourId] (const char* key) { props.set (key, colourId); };
    switch (state)
    {
        case On: setKey ("backgroundOnColourId"); break;
        case Off: setKey ("backgroundOffColourId"); break;
        case OnHover: setKey ("backgroundOnHoverColourId"); break;
        case OffHover: setKey ("backgroundOffHoverColourId"); break;
        case Hover:
            setKey ("backgroundOnHoverColourId");
            setKey ("backgroundOffHoverColourId");
            break;
        case Disabled: setKey ("backgroundDisabledColourId"); break;
        case All:
        default:
            setKey ("backgroundOnColourId");
            setKey ("backgroundOffColourId");
            setKey ("backgroundOnHoverColourId");
            setKey ("backgroundOffHoverColourId");
            break;
    }
    repaint();
}

// Uses keys without the Id suffix, so a colour set here and an id set by the other overload are
// stored side by side.
void ColouredButton::overrideBackgroundColour (const juce::Colour& colour, OverrideState state)
{
    auto& props = getProperties();
    const auto colourText = colourToText (colour);
    auto setKey = [&props, &colourText] (const char* key) { props.set (key, colourText); };
    switch (state)
    {
        case On: setKey ("backgroundOnColour"); break;
        case Off: setKey ("backgroundOffColour"); break;
        case OnHover: setKey ("backgroundOnHoverColour"); break;
        case OffHover: setKey ("backgroundOffHoverColour"); break;
        case Hover:
            setKey ("backgroundOnHoverColour");
            setKey ("backgroundOffHoverColour");
            break;
        case Disabled: setKey ("backgroundDisabledColour"); break;
        case All:
        default:
            setKey ("backgroundOnColour");
            setKey ("backgroundOffColour");
            setKey ("backgroundOnHoverColour");
            setKey ("backgroundOffHoverColour");
            break;
    }
    repaint();
}

juce::Colour ColouredButton::getContentColourForButtonWithState (juce::Button& button, juce::String state)
{
    if (state.isEmpty())
        state = getCurrentButtonState (button);
    const auto keys = contentKeysFor (state);
    const auto& props = button.getProperties();
    // Colour text beats a colour id, and an id beats the state's default. The id is resolved
    // through the button passed in, so colours set on that button or its parents apply.
    if (props.contains (keys.colourKey))
        return juce::Colour::fromString (props[keys.colourKey].toString());
    if (props.contains (keys.idKey))
        return button.findColour ((int) props[keys.idKey]);
    return button.findColour (keys.defaultId);
}

// Disabled is tested first and hides both hover and toggle state. A pressed button counts as
// hovered, since over and down both differ from buttonNormal.
juce::String ColouredButton::getCurrentButtonState (juce::Button& button)
{
    if (anyAncestorDisabled (button))
        return "disabled";
    if (button.getState() != juce::Button::buttonNormal)
        return button.getToggleState() ? "onHover" : "offHover";
    return button.getToggleState() ? "on" : "off";
}

// Stores the flags without a new layout; the icon moves at the next resized().
void ColouredButton::setIconJustification (juce::Justification justification)
{
    getProperties().set ("iconJustification", justification.getFlags());
}

void ColouredButton::setTextJustification (juce::Justification justification, bool pin)
{
    getProperties().set ("textJustification", justification.getFlags());
    // The flag is kept so that resized() can refresh the rectangle, which is published here with
    // the bounds valid at this moment.
    pinTextToIcon = pin;
    getProperties().set ("pinTextToIcon", pin ? getCurrentIconBounds().toString() : emptyRectangleText);
}

void ColouredButton::setJustification (juce::Justification justification)
{
    // The icon goes first, because the pinned rectangle stored by the next call is computed from
    // the icon's justification.
    setIconJustification (justification);
    setTextJustification (justification, true);
}

void ColouredButton::setTextXOffset (int offset)
{
    textXOffset = offset;
    getProperties().set ("textXOffset", offset);
    resized();
}

void ColouredButton::overrideCornerRadius (Corners corners, int radius)
{
    // Testing for the opposite side lets Both pass the two checks: Left sets the left radius,
    // Right the right one, Both sets both.
    if (corners != Right)
        getProperties().set ("overrideLeftRadius", radius);
    if (corners != Left)
        getProperties().set ("overrideRightRadius", radius);
}

// The icon copies have their colours baked in, so colour ids must be resolved again and the copies
// rebuilt.
void ColouredButton::lookAndFeelChanged()
{
    juce::TextButton::lookAndFeelChanged();
    updateIconColours();
}

void ColouredButton::enablementChanged()
{
    juce::TextButton::enablementChanged();
    buttonStateChanged();
}

void ColouredButton::resized()
{
    if (currentIcon == nullptr)
        return;
    const auto bounds = getCurrentIconBounds();
    // Nothing usable to lay out: the icon's transform and the pinTextToIcon property keep their
    // last values.
    if (bounds.getWidth() <= 0.0f || bounds.getHeight() <= 0.0f)
        return;

    const auto area = getIconNaturalArea();
    if (area.getWidth() == 0.0f || area.getHeight() == 0.0f)
    {
        currentIcon->setTransform ({});
    }
    else
    {
        // Scales about the origin, then shifts so the icon's area lands on the bounds. With area x
        // 2, width 24 and bounds x 34, width 48, the scale is 2 and the shift 30: the left edge
        // goes to 34 and the right edge, 26, to 82.
        const float sx = bounds.getWidth() / area.getWidth();
        const float sy = bounds.getHeight() / area.getHeight();
        currentIcon->setTransform (juce::AffineTransform::scale (sx, sy)
                                       .translated (bounds.getX() - area.getX() * sx, bounds.getY() - area.getY() * sy));
    }

    getProperties().set ("pinTextToIcon", pinTextToIcon ? bounds.toString() : emptyRectangleText);
}

// The icon is a child component and draws itself on top, so just background and text are handled
// here.
void ColouredButton::paintButton (juce::Graphics& g, bool, bool down)
{
    auto& lf = getLookAndFeel();
    if (! iconOnly)
        lf.drawButtonBackground (g, *this, juce::Colours::transparentWhite, false, down);
    if (getButtonText().isNotEmpty())
        lf.drawButtonText (g, *this, false, down);
}

void ColouredButton::buttonStateChanged()
{
    repaint();
    const bool on = getToggleState();

    juce::Drawable* chosen = nullptr;
    // Being disabled outranks hover and toggle state. With useDisabledIcon off, the off icon is
    // shown even on a toggled-on button.
    if (isDisabledHere())
        chosen = useDisabledIcon ? disabledIcon.get() : offIcon.get();
    else if (useHoverIcons && getState() != juce::Button::buttonNormal)
        chosen = on ? onHoverIcon.get() : offHoverIcon.get();
    else
        chosen = on ? onIcon.get() : offIcon.get();

    if (chosen != currentIcon)
    {
        if (currentIcon != nullptr)
            removeChildComponent (currentIcon);
        currentIcon = chosen;
        if (currentIcon != nullptr)
        {
            // Clicks must fall through to the button, which the icon would otherwise cover.
            currentIcon->setInterceptsMouseClicks (false, false);
            currentIcon->setVisible (true);
            addChildComponent (currentIcon);
        }
    }
    // Needed even when the drawable stays the same, as its height may not: with useDisabledIcon
    // off, disabling an off button keeps the off icon but can switch to iconDisabledHeight.
    resized();
}
