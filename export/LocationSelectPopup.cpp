/*
 * Lets the user choose where an export goes: target rows on the left, the chosen target's settings
 * on the right, and a tab that closes the menu. The controller holds the choice, and both the rows
 * and the popup listen to it. A click on a row only calls setLocation(); highlight, visible
 * settings and tab text are derived again from getLocation() when the controller reports a change.
 * updateSelectedLocation() sets text and visibility first, because resized() lays out from them,
 * then renders the shadow from the resulting tab size for paint() to draw beneath the outline.
 */
#include "LocationSelectPopup.h"

#include "ExportController.h"
#include "HelpInfoText.h"

#include <cmath>

//==============================================================================
LocationPopupItem::LocationPopupItem (ExportController* c, const juce::String& name, const juce::String& iconPath, int colour,
                                      const juce::String& subtitle, int size)
    : controller (c), icon (iconPath, -1), titleLabel (name, 0x2000003), subtitleLabel (subtitle, 0x2000006), iconSize (size), colourId (colour)
{
    setName (name);
    titleLabel.setFont (juce::Font (18.0f));
    subtitleLabel.setFont (juce::Font (14.0f));
    subtitleLabel.setMinimumHorizontalScale (1.0f);
    titleLabel.setInterceptsMouseClicks (false, false);
    subtitleLabel.setInterceptsMouseClicks (false, false);
    icon.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (icon);
    addAndMakeVisible (titleLabel);
    addChildComponent (subtitleLabel);
    // The visible flag also selects the layout: resized() reserves a second text line only while
    // this label is visible.
    subtitleLabel.setVisible (subtitle.isNotEmpty());
    controller->addChangeListener (this);
    // Registering sends no notification, so the callback is run once by hand to give the row its
    // first colour and opacity.
    changeListenerCallback (controller);
}

// The controller holds a plain pointer to this listener, so it must outlive the row.
LocationPopupItem::~LocationPopupItem() { controller->removeChangeListener (this); }

// The title doubles as the key, so the name given to the constructor must equal the controller's
// location string exactly, case included.
bool LocationPopupItem::isSelected() const { return titleLabel.getText() == controller->getLocation ({}); }

void LocationPopupItem::mouseUp (const juce::MouseEvent&) { controller->setLocation (titleLabel.getText()); }

void LocationPopupItem::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const bool selected = isSelected();
    titleLabel.setColourId (selected ? 0x2000003 : 0x2000004);
    titleLabel.lookAndFeelChanged();
    setAlpha (selected ? 1.0f : 0.5f);
    repaint();
}

void LocationPopupItem::paint (juce::Graphics& g)
{
    // Must stay the same cell as in resized(), which centres the icon on it. In a row of 200 by 52
    // it is 40 by 40 at (6, 6).
    const auto cell = juce::Rectangle<float> (6.0f, 6.0f, (float) juce::jmin (getWidth() - 12, 40), (float) juce::jmin (getHeight() - 12, 40));
    if (isSelected())
    {
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x33));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
    }
    g.setColour (findColour (colourId, true));
    g.fillRoundedRectangle (cell, 4.0f);
}

void LocationPopupItem::resized()
{
    const auto cell = juce::Rectangle<int> (6, 6, juce::jmin (getWidth() - 12, 40), juce::jmin (getHeight() - 12, 40));
    icon.setBounds (cell.withSizeKeepingCentre (iconSize, iconSize));
    const int x = 6 + cell.getWidth() + 4;
    const int w = juce::jmax (0, getWidth() - x - 6);
    if (subtitleLabel.isVisible())
    {
        // In a row 52 high the title takes y 6 to 30 and the subtitle the remaining 16 pixels, y
        // 30 to 46, so they meet without overlapping.
        const int titleHeight = juce::jmin (getHeight() - 12, 24);
        titleLabel.setBounds (x, cell.getY(), w, titleHeight);
        const int subHeight = juce::jmin (cell.getHeight() - titleHeight, 16);
        subtitleLabel.setBounds (x, cell.getBottom() - subHeight, w, subHeight);
    }
    else
    {
        titleLabel.setBounds (x, cell.getY(), w, cell.getHeight());
    }
}

//==============================================================================
LocationSelectPopup::LocationSelectPopup (ExportController* c)
    : controller (c),
      proTools (c, ExportLocations::ProTools, "icons/Send_Pro_Tools_Icon.svg", 0x2000131, "Timeline", 26),
      mediaComposer (c, ExportLocations::MediaComposer, "icons/Send_Media_Composer_Icon.svg", 0x2000135, "Bin", 28),
      premiere (c, ExportLocations::Premiere, "icons/Send_Premiere_Icon.svg", 0x2000130, "Timeline", 24),
      reaper (c, ExportLocations::Reaper, "icons/Send_Reaper_Icon.svg", 0x2000132, "Timeline", 26),
      dragDrop (c, ExportLocations::DragNDrop, "icons/Send_Drag_Drop_Icon.svg", 0x2000134, {}, 22),
      folder (c, ExportLocations::Folder, "icons/Send_File_Icon.svg", 0x2000133, {}, 24),
      fileArea (c),
      lengthArea (c),
      pathArea (c),
      binArea (c, LocationCheckArea::bin),
      qualityArea (c, LocationCheckArea::quality),
      dragArea (c),
      focusArea (c, LocationCheckArea::focus)
{
    helpId = HelpInfoText::Export::SendPanelId;
    title = HelpInfoText::Export::SendPanelTitle;
    description = HelpInfoText::Export::SendPanelDescription;
    // The order here is the order from top to bottom. The list must be filled before setSize(),
    // which calls resized() and walks it.
    rows = { &proTools, &mediaComposer, &premiere, &reaper, &dragDrop, &folder };
    // Clicks pass through the popup's own surface, while its children still receive theirs.
    setInterceptsMouseClicks (false, true);
    divider.setBackgroundDefaultColour (juce::Colours::white.withAlpha ((juce::uint8) 0x33));
    divider.setInterceptsMouseClicks (false, false);
    for (auto* row : rows)
        addAndMakeVisible (row);
    addAndMakeVisible (tabButton);
    addAndMakeVisible (divider);
    for (auto* area : std::initializer_list<juce::Component*> { &fileArea, &lengthArea, &pathArea, &binArea, &qualityArea, &dragArea, &focusArea })
        addAndMakeVisible (area);
    tabButton.addListener (this);
    setSize (485, 390);
    controller->addChangeListener (this);
    updateSelectedLocation();
}

LocationSelectPopup::~LocationSelectPopup() { controller->removeChangeListener (this); }

void LocationSelectPopup::updateSelectedLocation()
{
    const auto target = controller->getLocation ({});
    // A target without a colour (id 0) keeps the previous colour.
    if (const int id = ExportButton::colourIdFor (target); id != 0)
        currentColourId = id;
    tabButton.setLocation (currentColourId);
    if (tabButton.getButtonText() != target)
    {
        tabButton.setButtonText (target);
        tabButton.repaint();
    }

    // Visibility is settled before resized() below, which gives space only to visible areas.
    lengthArea.setVisible (target != ExportLocations::DragNDrop && target != ExportLocations::Folder && target != ExportLocations::MediaComposer);
    binArea.setVisible (target == ExportLocations::Premiere);
    dragArea.setVisible (target == ExportLocations::DragNDrop);
    focusArea.setVisible (target == ExportLocations::Folder);

    fileArea.updateUI();
    lengthArea.updateUI();
    binArea.updateUI();
    qualityArea.updateUI();
    resized();

    if (getWidth() > 0 && getHeight() > 0)
    {
        // Rendered here so that paint() only copies an image. The inset of 5 against 10 in
        // paint(), with a tab 10 wider, puts the shadow's outline 5 pixels outside the drawn one.
        // The tab's size is read, so resized() has to come first.
        shadowImage = juce::Image (juce::Image::ARGB, getWidth(), getHeight(), true);
        juce::Graphics g (shadowImage);
        juce::Path outline;
        const auto r = juce::Rectangle<int> (5, 5, getWidth() - 10, getHeight() - 10);
        addBackgroundPath (r, outline, true, tabButton.getHeight());
        addTabPath (r, tabButton.getWidth() + 10, outline, true, tabButton.getHeight());
        juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 0x60), 8, {}).drawForPath (g, outline);
    }
    repaint();
}

namespace
{
/** A cubic corner from the current point to end, its control points 4.5
    pixels from the corner point along each edge. */
void corner (juce::Path& p, juce::Point<float> cornerPoint, juce::Point<float> end)
{
    // From (20, 354) around (10, 354) to (10, 344), the control points are (14.5, 354) and (10,
    // 349.5). The jmax avoids a division by zero when an end lies on the corner point.
    const auto start = p.getCurrentPosition();
    const auto c1 = cornerPoint + (start - cornerPoint) * (4.5f / juce::jmax (1.0f, start.getDistanceFrom (cornerPoint)));
    const auto c2 = cornerPoint + (end - cornerPoint) * (4.5f / juce::jmax (1.0f, end.getDistanceFrom (cornerPoint)));
    p.cubicTo (c1, c2, end);
}
} // namespace

void LocationSelectPopup::addBackgroundPath (juce::Rectangle<int> ri, juce::Path& p, bool close, int a)
{
    const auto r = ri.toFloat();
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight(), R = x + w;
    // The body stops tabHeight + 6 above the bottom and leaves that strip to the tab. For paint()
    // at height 390 this is 10 + 370 - 26 = 354, the top of the tab button.
    const float f = y + h - juce::jmin (h, (float) a + 6.0f);
    p.startNewSubPath (x + 10, f);
    corner (p, { x, f }, { x, f - 10 });
    p.lineTo (x, y + 10);
    corner (p, { x, y }, { x + 10, y });
    p.lineTo (R - 10, y);
    corner (p, { R, y }, { R, y + 10 });
    p.lineTo (R, f);
    // Left open, the path ends at (R, f), from where addTabPath() can continue it.
    if (close)
        p.closeSubPath();
}

void LocationSelectPopup::addTabPath (juce::Rectangle<int> ri, int t, juce::Path& p, bool newSubPath, int a)
{
    const auto r = ri.toFloat();
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight(), R = x + w;
    // In paint() the 12 extra pixels leave 6 on either side of the button: a button 80 wide at x
    // 389 to 469 gets a tab from 383 to 475.
    const float d = juce::jmin ((float) t + 12.0f, w);
    const float e = x + w - d;
    const float l = y + (h - (float) a - 6.0f);
    if (newSubPath)
        p.startNewSubPath (R, l);
    p.lineTo (R, y + h - 10);
    corner (p, { R, y + h }, { R - 10, y + h });
    p.lineTo (e + 10, y + h);
    corner (p, { e, y + h }, { e, y + h - 10 });
    p.lineTo (e, l + 6);
    // A concave quarter curve joins the tab's left edge to the body, running from (e, l + 6) to (e
    // - rad, l). It is dropped when the tab is as wide as the body.
    const float rad = juce::jmin (w - d, 6.0f);
    if (rad > 0)
        for (float angle = juce::MathConstants<float>::halfPi; angle > 0; angle -= 0.05f)
            p.lineTo (e - rad + rad * std::sin (angle), l + 6 - 6 * std::cos (angle));
    p.lineTo (e - rad, l);
    p.closeSubPath();
}

void LocationSelectPopup::paint (juce::Graphics& g)
{
    juce::Path outline;
    const auto r = juce::Rectangle<int> (10, 10, getWidth() - 20, getHeight() - 20);
    // Both calls build one outline, so the body must come first and stay open; the tab then closes
    // it.
    addBackgroundPath (r, outline, false, tabButton.getHeight());
    addTabPath (r, tabButton.getWidth(), outline, false, tabButton.getHeight());
    if (shadowImage.isValid())
        g.drawImageAt (shadowImage, 0, 0);
    g.setColour (findColour (0x2000149, true));
    g.fillPath (outline);
    g.setColour (findColour (0x2000150, true));
    g.strokePath (outline, juce::PathStrokeType (1.0f));
}

void LocationSelectPopup::resized()
{
    const int W = getWidth(), H = getHeight();
    const int tabWidth = tabButton.getPreferredWidth();
    // The right edge at W - 16 and bottom at H - 16 are the anchor showOver() computes with;
    // change them together.
    tabButton.setBounds (W - 16 - tabWidth, H - 16 - 20, tabWidth, 20);

    // At 485 by 390 the left column is 216 wide with rows of 200, and the right one starts at x
    // 259 and is 200 wide. Six rows of 52 fill the column height of 312 exactly.
    const int c = juce::jmin (juce::jmax (W - 52, 0), 216);
    int y = 26;
    for (auto* row : rows)
    {
        row->setBounds (26, y, c - 16, 52);
        y += 52;
    }
    const int columnHeight = H - 78;
    divider.setBounds (26 + c, 26, 1, columnHeight);

    const int x = 26 + c + 1 + 16;
    const int w = W - 52 - c - 17;
    auto column = juce::Rectangle<int> (x, 26, w, columnHeight);
    // Each call cuts its strip from what the earlier calls left, so the call order decides the
    // stacking: quality lies lowest, and later bottom areas go above it.
    auto stack = [&column] (juce::Component& area, int height, bool fromTop) {
        if (! area.isVisible())
            return;
        area.setBounds (fromTop ? column.removeFromTop (juce::jmin (height, column.getHeight()))
                                : column.removeFromBottom (juce::jmin (height, column.getHeight())));
    };
    stack (fileArea, 84, true);
    stack (lengthArea, 82, true);
    stack (qualityArea, 20, false);
    stack (dragArea, 76, false);
    stack (binArea, 16, false);
    stack (focusArea, 80, false);
    // The path area takes the rest. With the file, length, quality and bin areas visible that is
    // 312 - 84 - 82 - 20 - 16 = 110 pixels.
    pathArea.setBounds (column);
}

void LocationSelectPopup::buttonClicked (juce::Button* button)
{
    if (button == &tabButton)
        presenter.hide();
}

void LocationSelectPopup::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == controller)
        updateSelectedLocation();
}

void LocationSelectPopup::showOver (juce::Rectangle<int> button)
{
    fileArea.updateUI();
    // Change messages are delivered asynchronously, so the listeners refresh shortly after this
    // call rather than within it.
    controller->sendChangeMessage();
    // The tab's lower right corner lies at (469, 374) inside the 485 by 390 popup; subtracting
    // that from the button's corner makes the two coincide.
    presenter.showTopLevel (this, { button.getRight() - 469, button.getBottom() - 374, 485, 390 }, false);
}
