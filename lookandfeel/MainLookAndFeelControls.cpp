// The main look's drawing of the UI library's standard controls.
#include "MainLookAndFeel.h"

#include "ColourIds.h"
#include "Fonts.h"
#include "SortIconHeader.h"
#include "TooltipLayout.h"

namespace
{
// The fallback counts just when the property is absent. A property that is present but false wins
// over a fallback of true, which is how a box turns its arrow off.
bool boolProperty (const juce::Component& component, const juce::Identifier& name, bool fallback)
{
    const auto* value = component.getProperties().getVarPointer (name);
    return value != nullptr ? static_cast<bool> (*value) : fallback;
}

// Separates an absent property from one set to 0, so a combo box "radius" of 0 gives square
// corners and not the default 3.
int intProperty (const juce::Component& component, const juce::Identifier& name, int fallback)
{
    const auto* value = component.getProperties().getVarPointer (name);
    return value != nullptr ? static_cast<int> (*value) : fallback;
}

// Half a pixel in on each side, so that a 1 pixel stroke, which is centred on its path, covers
// whole pixels inside the bounds. A 100 x 20 area gives 99 x 19 at (0.5, 0.5).
juce::Rectangle<float> insetOutline (int width, int height)
{
    return { 0.5f, 0.5f, (float) juce::jmax (0, width - 1), (float) juce::jmax (0, height - 1) };
}

/** A circle of four cubic segments, control points 0.55 r from the ends. */
juce::Path circlePath (float cx, float cy, float r)
{
    // The factor 0.55 brings four cubics very close to a true circle. With r = 6 the control
    // points lie 3.3 from each segment's end.
    const float k = 0.55f * r;
    juce::Path p;
    p.startNewSubPath (cx, cy - r);
    p.cubicTo (cx + k, cy - r, cx + r, cy - k, cx + r, cy);
    p.cubicTo (cx + r, cy + k, cx + k, cy + r, cx, cy + r);
    p.cubicTo (cx - k, cy + r, cx - r, cy + k, cx - r, cy);
    p.cubicTo (cx - r, cy - k, cx - k, cy - r, cx, cy - r);
    p.closeSubPath();
    return p;
}
} // namespace

void MainLookAndFeel::drawProgressBar (juce::Graphics& g, juce::ProgressBar&, int width, int height, double progress,
                                       const juce::String&)
{
    const float corner = 0.5f * (float) height;
    g.setColour (colourOrBlack (juce::ProgressBar::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, corner);
    // A negative progress means there is no known amount, so just the empty track is shown.
    if (progress < 0.0)
        return;
    // Progress above 1 stops at the full width: on a bar 200 wide, 0.25 fills 50 and 1.5 fills
    // 200.
    const auto bar = (float) juce::jlimit (0.0, (double) width, progress * width);
    g.setColour (colourOrBlack (juce::ProgressBar::foregroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, bar, (float) height, corner);
}

void MainLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    const juce::Rectangle<float> area (0.0f, 0.0f, (float) width, (float) height);
    g.setColour (componentColour (editor, juce::TextEditor::backgroundColourId));
    g.fillRoundedRectangle (area, 3.0f);
    // Passing true also counts focus held by a child component. The faint white goes over the fill
    // already painted, so it lightens whatever background colour the editor has.
    if (editor.hasKeyboardFocus (true))
    {
        g.setColour (juce::Colour (0x0dffffffu));
        g.fillRoundedRectangle (area, 3.0f);
    }
    if (boolProperty (editor, "drawBorder", false))
    {
        g.setColour (juce::Colour (0x33ffffffu));
        g.drawRoundedRectangle (area, 3.0f, 1.0f);
    }
}

void MainLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    const auto area = insetOutline (width, height);
    g.setColour (colourOrBlack (juce::PopupMenu::backgroundColourId));
    g.fillRoundedRectangle (area, 6.0f);
    g.setColour (colourOrBlack (ColourIds::backgroundA));
    g.drawRoundedRectangle (area, 6.0f, 2.0f);
}

// Lays an item out from its edges inwards: a 2 pixel border, a margin, a 12 pixel column at the
// left and room for a submenu arrow at the right. The colour chosen by the highlight test stays
// set for the arrow, the text and the shortcut. The icon and the text colour passed in are
// ignored.
void MainLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                         bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                         const juce::String& text, const juce::String& shortcutKeyText,
                                         const juce::Drawable*, const juce::Colour*)
{
    const int ax = area.getX(), ay = area.getY(), aw = area.getWidth(), ah = area.getHeight();
    if (isSeparator)
    {
        const int h = juce::jmax (0, ah);
        const int yo = juce::jmin (h, juce::roundToInt (h * 0.5f - 0.5f));
        g.setColour (colourOrBlack (juce::PopupMenu::textColourId).withAlpha ((juce::uint8) 0x4c));
        g.fillRect (ax + 5, ay + yo, juce::jmax (0, aw - 10), juce::jmin (1, h - yo));
        return;
    }

    const int rw = juce::jmax (0, aw - 4), rh = juce::jmax (0, ah - 4);
    const juce::Rectangle<int> r (ax + 2, ay + 2, rw, rh);
    // No tick mark is drawn: a ticked item is shown by the highlight colours alone. An inactive
    // item does not get them, even under the mouse.
    if (isActive && (isHighlighted || isTicked))
    {
        g.setColour (colourOrBlack (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect (r);
        g.setColour (colourOrBlack (juce::PopupMenu::highlightedTextColourId));
    }
    else
    {
        g.setColour (colourOrBlack (juce::PopupMenu::textColourId));
    }

    // For an item 200 x 24 at the origin, m is 5, x0 is 7 and w1 is 186. Items under 100 wide get
    // a smaller margin, down to 0 below 20.
    const int m = juce::jmin (5, aw / 20);
    const int x0 = ax + 2 + m;
    const int w1 = juce::jmax (0, rw - 2 * m);

    auto font = getPopupMenuFont();
    // Caps the font at the row height divided by 1.3, so the text keeps some space above and
    // below. A row of 20 lowers the 16 pixel font to about 15.4.
    if (font.getHeight() > rh / 1.3f)
        font.setHeight (rh / 1.3f);
    g.setFont (font);

    // The left column stays empty but is reserved for each item, so the texts line up. It gives
    // way when the item is narrower than 12.
    const int lg = juce::jmin (12, w1);
    int w2 = w1 - lg;
    if (hasSubMenu)
    {
        // The arrow is sized from the menu font before any shrinking, so it is the same on low
        // rows. An ascent of 12 gives a = 10.8, of which 10 whole pixels are taken from the text.
        const float a = 0.9f * getPopupMenuFont().getAscent();
        const int aw2 = juce::jmin (w2, (int) a);
        const float x = (float) (x0 + w1 - aw2);
        const float cy = (float) ((ay + 2) + rh / 2);
        juce::Path arrow;
        arrow.addTriangle (x, cy - a / 2.0f, x, cy + a / 2.0f, x + 0.85f * a, cy);
        g.fillPath (arrow);
        w2 -= aw2;
        // Tops the arrow's share up to about the 12 pixels that items without a submenu give up
        // below, so both kinds end their text at nearly the same place.
        if (a < 12.0f)
            w2 -= juce::jmin (w2, (int) (12.0f - a));
    }
    else
    {
        w2 -= juce::jmin (12, w2);
    }

    const juce::Rectangle<int> textArea (x0 + lg, ay + 2, w2, rh);
    g.drawFittedText (text, textArea, juce::Justification::centredLeft, 1);

    if (shortcutKeyText.isNotEmpty())
    {
        // Three quarters of the font in use, so a font shrunk for a low row shrinks the shortcut
        // too. It shares the text's rectangle and is set against its right end.
        g.setFont (font.withHeight (font.getHeight() * 0.75f).withHorizontalScale (0.95f));
        g.drawText (shortcutKeyText, textArea, juce::Justification::centredRight, true);
    }
}

void MainLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                  const juce::String& sectionName)
{
    g.setFont (getPopupMenuFont().withHeight (14.0f));
    g.setColour (colourOrBlack (juce::PopupMenu::headerTextColourId));
    // The box begins 4 pixels above the item and takes 80 percent of its height, which lifts the
    // header away from the items below it. In width it leaves 12 pixels at the left and 4 at the
    // right.
    g.drawFittedText (sectionName, area.getX() + 12, area.getY() - 4, area.getWidth() - 16,
                      (int) (area.getHeight() * 0.8f), juce::Justification::centredLeft, 1);
}

// The one place for the menu's text size: item drawing, headers and the measuring in
// getIdealPopupMenuItemSize all start from it.
juce::Font MainLookAndFeel::getPopupMenuFont()
{
    return juce::Font (16.0f);
}

void MainLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int,
                                                 int& idealWidth, int& idealHeight)
{
    const auto font = getPopupMenuFont();
    // Replaces the standard height passed in with the font height plus 8, here 24.
    const int standardHeight = (int) (font.getHeight() + 8.0f);
    // Writes both outputs, so it must run before the width is set. Just its height is kept.
    LookAndFeel_V2::getIdealPopupMenuItemSize (text, isSeparator, standardHeight, idealWidth, idealHeight);
    // Adds a font height at each side, so text 50 wide asks for 82. That covers the margins and
    // side columns drawPopupMenuItem takes away.
    idealWidth = (int) (font.getStringWidthFloat (text) + 2.0f * font.getHeight());
}

void MainLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                    juce::ComboBox& box)
{
    // Rounds both the fill and the outline, which keeps the border on the edge of the fill.
    const auto radius = (float) intProperty (box, "radius", 3);
    g.setColour (componentColour (box, juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, radius);

    if (boolProperty (box, "drawBorder", false))
    {
        g.setColour (componentColour (box, juce::ComboBox::outlineColourId));
        g.drawRoundedRectangle (insetOutline (width, height), radius, 1.0f);
    }
    if (boolProperty (box, "drawArrow", true))
    {
        // The chevron is 14 wide and 5 high and hangs from the right edge: a 120 x 30 box gets the
        // points (93, 13), (100, 18) and (107, 13). positionComboBoxText relies on the 27 pixels
        // it needs.
        const float hh = (float) (height / 2);
        juce::Path chevron;
        chevron.startNewSubPath ((float) width - 27.0f, hh - 2.0f);
        chevron.lineTo ((float) width - 20.0f, hh + 3.0f);
        chevron.lineTo ((float) width - 13.0f, hh - 2.0f);
        // The arrow's alpha is set to 90 percent when the box is enabled and 20 when not, whatever
        // alpha the arrow colour has.
        const auto alpha = (juce::uint8) (box.isEnabled() ? 0xe6 : 0x33);
        g.setColour (componentColour (box, juce::ComboBox::arrowColourId).withAlpha (alpha));
        g.strokePath (chevron, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }
}

juce::Font MainLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return Fonts::comboBox();
}

juce::Label* MainLookAndFeel::createComboBoxTextBox (juce::ComboBox& box)
{
    // The combo box takes ownership of the returned label and deletes it.
    auto* label = new juce::Label ({}, {});
    label->setFont (getComboBoxFont (box));
    // A scale of 1 forbids squeezing the letters, so text that is too long is cut short instead.
    label->setMinimumHorizontalScale (1.0f);
    return label;
}

void MainLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // "compactText": a narrow box's text runs from its inset to just before
    // the arrow, without the label's own side borders.
    if (boolProperty (box, "compactText", false))
    {
        label.setBorderSize (juce::BorderSize<int> (1, 0, 1, 0));
        // In a box 100 wide the label spans 8 to 70, and the arrow starts at 73. The jmax holds
        // the width at 0 for boxes narrower than 38.
        label.setBounds (8, 1, juce::jmax (0, box.getWidth() - 38), box.getHeight() - 2);
    }
    else
    {
        // Leaves 8 pixels more at the right than the compact form: a box 100 wide gives a label
        // from 8 to 62.
        label.setBounds (8, 1, box.getWidth() - 46, box.getHeight() - 2);
    }
    label.setFont (getComboBoxFont (box));
}

// Draws the groove for the two plain linear styles and nothing for other styles. The vertical
// groove is 2 wide and centred; the horizontal one also gets a pair of marks at its reference
// point.
void MainLookAndFeel::drawLinearSliderBackground (juce::Graphics& g, int x, int y, int width, int height, float,
                                                  float, float, const juce::Slider::SliderStyle style,
                                                  juce::Slider& slider)
{
    if (style == juce::Slider::LinearVertical)
    {
        g.setColour (colourOrBlack (ColourIds::shade3));
        g.fillRoundedRectangle (((float) (x + width) - 2.0f) * 0.5f, (float) y, 2.0f, (float) height, 2.0f);
        return;
    }
    if (style != juce::Slider::LinearHorizontal)
        return;

    // The track is centred on this line, and drawLinearSliderThumb uses the same height / 2, so a
    // change to one needs the other.
    const int half = height / 2;
    g.setColour (colourOrBlack (juce::Slider::trackColourId));
    g.fillRoundedRectangle ((float) x, (float) (half - 1), (float) width, 2.0f, 1.0f);

    // The marks sit at the middle of the track if "drawFromCenter" is set, else where the slider
    // places the value 0.
    const float p = boolProperty (slider, "drawFromCenter", false) ? (float) x + (float) width * 0.5f
                                                                   : (float) slider.getPositionOfValue (0.0);
    g.setColour (colourOrBlack (ColourIds::shade5));
    // The marks are 2 pixel squares at equal distances from the track: with a height of 30 they
    // cover y 6 to 8 and 22 to 24, round a track at 14 to 16.
    g.fillRect (p - 1.0f, (float) (half - 9), 2.0f, 2.0f);
    g.fillRect (p - 1.0f, (float) (half + 7), 2.0f, 2.0f);
}

void MainLookAndFeel::drawLinearSliderThumb (juce::Graphics& g, int x, int, int width, int height, float sliderPos,
                                             float, float, const juce::Slider::SliderStyle style, juce::Slider&)
{
    if (style == juce::Slider::LinearHorizontal)
    {
        g.setColour (colourOrBlack (juce::Slider::thumbColourId));
        // sliderPos runs along the slider's direction, so it is the x here and the y for a
        // vertical slider.
        g.fillPath (circlePath (sliderPos, (float) (height / 2), 6.0f));
    }
    else if (style == juce::Slider::LinearVertical)
    {
        g.setColour (colourOrBlack (ColourIds::shade6));
        g.fillPath (circlePath ((float) x + (float) width * 0.5f, sliderPos, 4.0f));
    }
}

juce::Rectangle<int> MainLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                        juce::Rectangle<int> parentArea)
{
    // Just measures, so the colour does not matter. It must be the same layout call as in
    // drawTooltip, or the text would not fit the bounds.
    const auto layout = LookAndFeelHelpers::layoutTooltipText (tipText, juce::Colours::black);
    // The 20 is the 10 pixel margin drawTooltip leaves on each side.
    const int w = (int) (layout.getWidth() + 20.0f);
    const int h = (int) (layout.getHeight() + 20.0f);
    // The tip opens towards the larger part of the parent. In a parent from 0 to 1000 a tip 100
    // wide goes to x = 224 for a pointer at 200, and to 688 for one at 800. The vertical choice
    // works the same way.
    const int x = screenPos.x > parentArea.getX() + parentArea.getWidth() / 2 ? screenPos.x - w - 12 : screenPos.x + 24;
    const int y = screenPos.y > parentArea.getY() + parentArea.getHeight() / 2 ? screenPos.y - h - 6 : screenPos.y + 6;
    // Moves a tip that still sticks out back into the parent, and shrinks one larger than the
    // parent.
    return juce::Rectangle<int> (x, y, w, h).constrainedWithin (parentArea);
}

void MainLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.setColour (colourOrBlack (juce::TooltipWindow::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 5.0f);
    g.setColour (colourOrBlack (juce::TooltipWindow::outlineColourId));
    g.drawRoundedRectangle (insetOutline (width, height), 5.0f, 1.0f);
    // The layout is built again here with the real text colour, inside the margins that
    // getTooltipBounds added.
    LookAndFeelHelpers::layoutTooltipText (text, colourOrBlack (juce::TooltipWindow::textColourId))
        .draw (g, { 10.0f, 10.0f, (float) (width - 20), (float) (height - 20) });
}

void MainLookAndFeel::drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool, bool)
{
    const int w = button.getWidth(), h = button.getHeight();
    // The translucent pill marks the selected tab alone; the colour set last in either branch is
    // the one the text uses.
    if (button.getToggleState())
    {
        g.setColour (juce::Colour (0x1affffffu));
        g.fillRoundedRectangle (0.0f, 0.0f, (float) w, (float) h, 4.0f);
        g.setColour (colourOrBlack (ColourIds::selectedItem));
    }
    else
    {
        g.setColour (colourOrBlack (ColourIds::textA));
    }
    g.setFont (juce::Font (18.0f));
    // The left inset gives way on tabs narrower than 16, so the text width does not go negative.
    const int left = juce::jmin (16, w);
    g.drawText (button.getButtonText(), left, 0, w - left, h, juce::Justification::centredLeft, true);
}

// Works from the edges inwards: a divider at the right, 6 pixels of padding on each side, then the
// text, which shares its space with a sort icon when one is due. A header whose "style" is
// "remapper" has larger text in its original case and no dividers.
void MainLookAndFeel::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent& header,
                                             const juce::String& columnName, int columnId, int width, int height,
                                             bool isMouseOver, bool isMouseDown, int columnFlags)
{
    const bool remapper = header.getProperties()["style"].toString() == "remapper";
    const int l1 = juce::jmin (1, width);
    const int w1 = width - l1;
    if (columnId != 1 && ! remapper)
    {
        g.setColour (componentColour (header, ColourIds::shade2));
        g.fillRect (w1 + (int) std::floor ((l1 - 1) / 2.0), (int) std::floor ((height - 16) / 2.0), 1, 16);
    }

    // The two paddings shrink in turn on narrow columns, so w3 does not fall below 0. A width of
    // 100 leaves w3 = 87.
    const int p1 = juce::jmin (6, w1);
    const int w2 = w1 - p1;
    const int p2 = juce::jmin (6, w2);
    int w3 = w2 - p2;

    const bool isSortColumn = header.getSortColumnId() == columnId;
    const bool sortableOrDraggable = (columnFlags & (juce::TableHeaderComponent::draggable | juce::TableHeaderComponent::sortable)) != 0;
    juce::Font font = Fonts::resultsHeader();
    juce::String text = columnName;
    if (remapper)
    {
        font = font.withHeight (17.0f);
        g.setColour (componentColour (header, ColourIds::textB));
    }
    else
    {
        // The capitals have to be in place before the icon code measures the text, as they are
        // wider.
        text = columnName.toUpperCase();
        // A column that can be neither sorted nor dragged stays dim even under the mouse.
        const bool bright = sortableOrDraggable && (isMouseOver || isMouseDown || isSortColumn);
        g.setColour (componentColour (header, bright ? ColourIds::shade7 : ColourIds::shade5));
    }
    g.setFont (font);

    // Hovering shows an icon on columns that are not sorted yet, and isSortColumn tells
    // getSortIcon which case it is.
    if (((isMouseOver && sortableOrDraggable) || isSortColumn))
    {
        if (auto* iconHeader = dynamic_cast<const SortIconHeader*> (&header))
        {
            juce::Drawable* icon = iconHeader->getSortIcon (isSortColumn, header.isSortedForwards());

            const int tw = (int) font.getStringWidthFloat (text);
            // The icon follows the text but keeps its room at the right. With w3 = 87 and text 30
            // wide, te is 36 and s is 51, so the icon lands at x = 42. Text 200 wide stops te at
            // 71 + 6 = 77, which leaves s = 10.
            const int te = juce::jmin (p1 + tw, p1 + w3 - 16);
            const int s = juce::jmin (w3, w3 - te);
            if (icon != nullptr) // an icon whose image did not load is left out
            {
                // With 10 or more pixels left the icon starts right at that space; with fewer it
                // is shifted left to stay centred on it.
                const juce::Rectangle<float> iconArea ((float) (p1 + w3 - s + (int) std::floor ((juce::jmin (10, s) - 10) / 2.0)),
                                                       (float) std::floor ((height - 10) / 2.0), 10.0f, 10.0f);
                icon->drawWithin (g, iconArea, juce::RectanglePlacement::centred, 1.0f);
            }
            // Done even without an image, so the text gets the same width either way.
            w3 -= s;
        }
    }

    g.drawFittedText (text, p1, 0, w3, height, juce::Justification::centredLeft, 1);
}
