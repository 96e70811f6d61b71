/*
 * Moves registered panels between a dock panel, a floating window and hiding, and carries their
 * placement over to the next run. A panel's place is not kept as a separate state: findHolder
 * reads it from the dock panels, and floatingWindows has an entry while a window exists. Title bar
 * messages enter through dockMessageCallback and lead to dock, hideComponent or
 * createFloatingWindow; updateDockState then refreshes the buttons and tells the owner. dockPanels
 * must be filled before addDockableComponent runs, since dock does nothing without a panel on the
 * wanted side.
 */
#include "DockableWindowController.h"

#include "FirstFrame.h"
#include "MainWindow.h"
#include "Options.h"

namespace
{
// Keyed by component name, not title, and used only when the caller gives no default state. A
// geometry reads x, y, width, height: "270 117 426 278" is 426 wide and 278 high, with its corner
// at 270, 117.
const std::map<juce::String, juce::String> windowPositionDefaults {
    { "Collections", "270 117 426 278" },
    { "File Info", "dockedRight" },
    { "SearchFilters", "748 89 331 182" },
};

juce::Rectangle<int> mainDisplayArea()
{
    // Without a primary display the result is an empty rectangle, which onSomeDisplay and
    // createFloatingWindow test for.
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->userArea;
    return {};
}

/** A remembered floating geometry that lies on no display comes back on the
    main display's user area, keeping its size where it fits. */
juce::String onSomeDisplay (const juce::String& state)
{
    auto tokens = juce::StringArray::fromTokens (state, " \t\r\n", {});
    tokens.removeEmptyStrings();
    // The "fs" mark of a full-screen window precedes the numbers; it is taken off here and put
    // back at the end. For an empty state tokens[0] is just an empty string.
    const bool fullScreen = tokens[0] == "fs";
    if (fullScreen)
        tokens.remove (0);
    // Anything but four numbers goes back unchanged, leaving it to restoreWindowStateFromString to
    // accept or refuse it.
    if (tokens.size() != 4)
        return state;

    const juce::Rectangle<int> r (tokens[0].getIntValue(), tokens[1].getIntValue(), tokens[2].getIntValue(),
                                  tokens[3].getIntValue());
    // A partial overlap is enough: a window hanging over a display's edge stays where the user
    // left it.
    for (auto& display : juce::Desktop::getInstance().getDisplays().displays)
        if (display.userArea.intersects (r))
            return state;

    const auto area = mainDisplayArea();
    if (area.isEmpty())
        return state;
    // With one display of 1920 by 1080 at 0, 0, "5000 100 426 278" becomes "747 401 426 278": the
    // size fits, and 960 - 213 and 540 - 139 give the corner.
    const auto moved = r.withSize (juce::jmin (r.getWidth(), area.getWidth()), juce::jmin (r.getHeight(), area.getHeight()))
                           .withCentre (area.getCentre());
    return (fullScreen ? "fs " : "") + moved.toString();
}
} // namespace

// Passes the broadcaster on with the window; a null window gives a null broadcaster, and the other
// constructor then registers no listener.
DockableWindowController::DockableWindowController (MainWindow* window)
    : DockableWindowController (window, window != nullptr ? &window->actionBroadcaster : nullptr)
{
}

DockableWindowController::DockableWindowController (juce::ResizableWindow* window, juce::ActionBroadcaster* actions)
    : mainWindow (window), mainWindowActions (actions)
{
    if (mainWindowActions != nullptr)
        mainWindowActions->addActionListener (this);
    startTimer (100);
}

// Saves the placements, so the dock panels and the panel components must still exist: the loop
// reads both.
DockableWindowController::~DockableWindowController()
{
    // Both sources of callbacks are cut first, so none reaches the controller while it is being
    // taken apart.
    stopTimer();
    if (mainWindowActions != nullptr)
        mainWindowActions->removeActionListener (this);

    auto& options = *Options::getInstance();
    for (auto& [title, component] : components)
    {
        // The option names come from the component's name, not its title: "File Info" gives
        // "FileInfoWindowState" and "FileInfoShowing".
        const auto stem = stemOf (*component);
        juce::String state;
        bool showing = false;

        if (auto* holder = findHolder (title))
        {
            // The side is saved even for a docked panel that is not showing, so it comes back
            // hidden in the same dock.
            state = holder->direction == DockPanel::Left ? "dockedLeft" : "dockedRight";
            showing = holder->showing;
        }
        else if (auto* window = getFloatingWindow (title))
        {
            state = window->getWindowStateAsString();
            showing = true;
        }
        else
        {
            // Neither docked nor floating: the geometry from its last floating time is kept, or an
            // empty string if there was none.
            state = getLastFloatingState (title);
        }

        options.writeStringOption (stem + "WindowState", state);
        options.writeBoolOption (stem + "Showing", showing);
    }

    // Only after the loop, which asks the live windows for their geometry. The panels survive
    // this, as the windows hold them as non-owned content.
    floatingWindows.clear();
}

juce::String DockableWindowController::stemOf (const juce::Component& component)
{
    return component.getName().removeCharacters (" ");
}

// A dock panel counts as the holder only while it has content, so a leftover dockedTitle does not
// match. The panel may be docked without showing; callers check the showing flag themselves.
DockPanel* DockableWindowController::findHolder (const juce::String& title) const
{
    for (auto direction : { DockPanel::Left, DockPanel::Right })
        if (auto it = dockPanels.find (direction); it != dockPanels.end() && it->second != nullptr
                                                   && it->second->content != nullptr
                                                   && it->second->dockedTitle == title)
            return it->second;
    return nullptr;
}

// The map keeps ownership; the pointer is good only until destroyFloatingWindow or a new window
// for the same title.
DockableWindow* DockableWindowController::getFloatingWindow (const juce::String& title) const
{
    const auto it = floatingWindows.find (title);
    return it != floatingWindows.end() ? it->second.get() : nullptr;
}

juce::String DockableWindowController::getLastFloatingState (const juce::String& title) const
{
    const auto it = lastFloatingStates.find (title);
    return it != lastFloatingStates.end() ? it->second : juce::String();
}

// Registers the panel and puts it where the options say, else where defaultState says, else where
// windowPositionDefaults says. The maps are filled first because dock and createFloatingWindow
// look the title up in them.
void DockableWindowController::addDockableComponent (const juce::String& name, const juce::String& title,
                                                     const juce::String& iconPath, juce::Component* component,
                                                     const juce::String& defaultState)
{
    if (component == nullptr)
        return;

    component->setName (name);
    components[title] = component;
    icons[title] = iconPath;

    const auto stem = stemOf (*component);
    // With nothing saved, a panel shows at once only if the caller gave a default state; a default
    // from the table alone leaves it hidden.
    const bool showing = Options::readBoolOption (stem + "Showing", defaultState.isNotEmpty());

    juce::String fallback = defaultState;
    if (fallback.isEmpty())
        if (auto it = windowPositionDefaults.find (component->getName()); it != windowPositionDefaults.end())
            fallback = it->second;

    const auto state = Options::readStringOption (stem + "WindowState", fallback);

    if (state == "dockedLeft")
        dock (title, DockPanel::Left, showing);
    else if (state == "dockedRight")
        dock (title, DockPanel::Right, showing);
    else
    {
        auto tokens = juce::StringArray::fromTokens (state, " \t\r\n", {});
        tokens.removeEmptyStrings();
        // A panel whose default is docked but whose state is a geometry keeps its size and is set
        // against that side of the main window, 74 below its top. With the window at 100, 50 and
        // 1400 wide, "10 10 426 278" and "dockedRight" give x = 100 + 1400 - 426 = 1074 and y =
        // 124.
        if (tokens.size() == 4 && mainWindow != nullptr)
        {
            const auto s = mainWindow->getScreenBounds();
            if (defaultState == "dockedLeft")
            {
                tokens.set (0, juce::String (s.getX()));
                tokens.set (1, juce::String (s.getY() + 74));
            }
            else if (defaultState == "dockedRight")
            {
                tokens.set (0, juce::String (s.getX() + s.getWidth() - tokens[2].getIntValue()));
                tokens.set (1, juce::String (s.getY() + 74));
            }
        }
        // An empty state stays empty here, which makes createFloatingWindow choose the place
        // itself.
        const auto geometry = tokens.joinIntoString (" ");
        if (showing)
            createFloatingWindow (title, geometry);
        else
            lastFloatingStates[title] = geometry;
    }

    updateDockState();
}

// Puts a panel into the dock on one side, replacing what is there. An unknown title or a side
// without a dock panel returns before anything changes, so a floating panel then keeps its window.
void DockableWindowController::dock (const juce::String& title, DockPanel::DockDirection direction, bool show)
{
    const auto component = components.find (title);
    const auto panelIt = dockPanels.find (direction);
    if (component == components.end() || panelIt == dockPanels.end() || panelIt->second == nullptr)
        return;

    // The former occupant gets no floating window in exchange; dockedTitle is overwritten below,
    // so findHolder no longer finds it here.
    auto* panel = panelIt->second;
    if (panel->content != nullptr)
        panel->clear();

    // Remembers the floating geometry and releases the component before the dock panel takes it as
    // a child.
    destroyFloatingWindow (title);

    panel->dockedTitle = title;
    panel->titleBar.setTitle (title);
    panel->titleBar.setIcon (icons[title]);

    if (panel->content != component->second)
    {
        if (panel->content != nullptr)
            panel->removeChildComponent (panel->content);
        panel->content = component->second;
        panel->addAndMakeVisible (panel->content);
        panel->resized();
    }

    panel->titleBar.addListener (this);
    panel->showing = show;
    updateDockState();
}

// A docked panel only has its flag turned on, and onShowingChanged fires only on a real change.
// One that is not docked gets a window at its last floating geometry.
void DockableWindowController::showComponent (const juce::String& title)
{
    if (auto* holder = findHolder (title))
    {
        if (! holder->showing)
        {
            holder->showing = true;
            if (holder->onShowingChanged)
                holder->onShowingChanged();
        }
        updateDockState();
        return;
    }

    if (components.count (title) == 0)
        return;

    createFloatingWindow (title, getLastFloatingState (title));
    updateDockState();
}

// A docked panel stays in its dock with the flag off. A floating one loses its window, but
// destroyFloatingWindow records the geometry, so showComponent reopens it there.
void DockableWindowController::hideComponent (const juce::String& title)
{
    if (auto* holder = findHolder (title))
    {
        if (holder->showing)
        {
            holder->showing = false;
            if (holder->onShowingChanged)
                holder->onShowingChanged();
        }
        updateDockState();
    }
    else if (getFloatingWindow (title) != nullptr)
    {
        destroyFloatingWindow (title);
        updateDockState();
    }
}

bool DockableWindowController::componentIsShowing (const juce::String& title) const
{
    if (auto* holder = findHolder (title))
        return holder->showing;
    // A floating panel counts as showing while its window exists, even when updateFloatingWindows
    // has made it invisible with the minimised main window.
    return getFloatingWindow (title) != nullptr;
}

// Gives the dock panel even while it is not showing, and null for a floating or unknown title.
juce::Component* DockableWindowController::getDockPanelForComponent (const juce::String& title) const
{
    return findHolder (title);
}

// Receives the title bars' requests. "float" works only from a dock, and messages other than these
// four are ignored.
void DockableWindowController::dockMessageCallback (const juce::String& title, const juce::String& message)
{
    if (message == "dockLeft")
        dock (title, DockPanel::Left, true);
    else if (message == "dockRight")
        dock (title, DockPanel::Right, true);
    else if (message == "close")
        hideComponent (title);
    else if (message == "float")
    {
        auto* holder = findHolder (title);
        if (holder == nullptr)
            return;

        // Measured before the dock panel is cleared and hidden. A 300 by 800 panel on a 1920 by
        // 1080 area at 0, 0 gives "810 140 300 800", used only if no floating geometry is
        // remembered.
        const auto r = holder->getScreenBounds();
        const auto d = mainDisplayArea();
        const juce::Rectangle<int> centred (d.getX() + (d.getWidth() - r.getWidth()) / 2,
                                            d.getY() + (d.getHeight() - r.getHeight()) / 2, r.getWidth(),
                                            r.getHeight());

        holder->titleBar.removeListener (this);
        holder->clear();
        holder->showing = false;

        const auto remembered = getLastFloatingState (title);
        createFloatingWindow (title, remembered.isNotEmpty() ? remembered : centred.toString());
        updateDockState();
    }
}

// Builds the window off the desktop, places it, then shows it. The place comes from the given
// state, else from the dock the panel sits in, else from the middle of the main window.
void DockableWindowController::createFloatingWindow (const juce::String& title, const juce::String& state)
{
    const auto component = components.find (title);
    if (component == components.end())
        return;

    juce::Point<int> position;
    int cw = 0, ch = 0;
    // Read now, because setContentNonOwned below takes the component away from the dock panel.
    if (auto* holder = findHolder (title))
    {
        position = holder->titleBar.getScreenPosition();
        cw = holder->content->getWidth();
        ch = holder->content->getHeight();
    }

    auto window = std::make_unique<DockableWindow> (title);
    window->setAlwaysOnTop (true);
    // Transparent and not opaque, so that the corners outside the rounded rectangle drawn by
    // DockableWindow::paint show what lies behind.
    window->setColour (juce::ResizableWindow::backgroundColourId, juce::Colours::transparentBlack);
    window->setOpaque (false);
    window->titleBar.setTitle (title);
    window->titleBar.setIcon (icons[title]);
    window->setResizeLimits (270, 128, 32768, 32768);
    // Non-owned, so deleting the window leaves the panel alive; false keeps the window from taking
    // its size from the content.
    window->setContentNonOwned (component->second, false);
    window->addAndMakeVisible (window->titleBar);
    window->sendLookAndFeelChange();

    auto* raw = window.get();
    floatingWindows[title] = std::move (window);

    if (state.isNotEmpty())
    {
        // A state that cannot be parsed gives a centred window of 300 by 400 instead.
        if (! raw->restoreWindowStateFromString (onSomeDisplay (state)))
            raw->centreWithSize (300, 400);
    }
    else if (cw >= 1 && ch >= 1)
    {
        raw->setTopLeftPosition (position);
        raw->setSize (cw, ch + raw->titleBar.getHeight());
    }
    else
    {
        // A panel that was never docked nor floating (the help panel at its
        // first showing) opens in the middle of the main window, on the
        // display's user area, not in the screen's corner over the menu bar.
        auto area = mainDisplayArea();
        // A main window of 1400 by 900 at 100, 50, wholly on the display, has its centre at 800,
        // 500, so the panel opens at 650, 300.
        if (mainWindow != nullptr && mainWindow->isOnDesktop())
            area = mainWindow->getScreenBounds().getIntersection (area.isEmpty() ? mainWindow->getScreenBounds() : area);
        const juce::Rectangle<int> bounds (300, 400);
        if (area.isEmpty())
            raw->setBounds (bounds);
        else
            raw->setBounds (bounds.withCentre (area.getCentre()).constrainedWithin (area));
    }

    // Onto the screen only now, where it goes: its native window is made
    // once, at these bounds, so the window manager never meets it in the
    // screen's corner at its smallest size (where a busy machine could show
    // it when the move came late).
    raw->setResizable (true, true);
    raw->setDraggable (true);
    raw->addToDesktop();
    raw->setVisible (true);
    paintFirstFrameNow (*raw);
    raw->titleBar.addListener (this);
}

// The geometry is read while the window still exists. The window leaves the map before it is
// deleted, so a lookup made during the teardown does not find it.
void DockableWindowController::destroyFloatingWindow (const juce::String& title)
{
    const auto it = floatingWindows.find (title);
    if (it == floatingWindows.end())
        return;

    lastFloatingStates[title] = it->second->getWindowStateAsString();
    auto window = std::move (it->second);
    floatingWindows.erase (it);
    window->clearContentComponent();
    window.reset();
}

void DockableWindowController::updateDockState()
{
    // A dock button depends on a dock panel being there, not on its being free, as dock clears an
    // occupied one.
    const bool hasLeft = dockPanels.count (DockPanel::Left) != 0 && dockPanels.at (DockPanel::Left) != nullptr;
    const bool hasRight = dockPanels.count (DockPanel::Right) != 0 && dockPanels.at (DockPanel::Right) != nullptr;
    for (auto& [title, window] : floatingWindows)
    {
        window->titleBar.setButtonEnabled ("dockLeft", hasLeft);
        window->titleBar.setButtonEnabled ("dockRight", hasRight);
    }

    if (onDockStateChanged)
        onDockStateChanged();
}

// Floating windows are top-level, so a change sent down another component tree does not reach
// them; it is passed on here.
void DockableWindowController::lookAndFeelChanged()
{
    for (auto& [title, window] : floatingWindows)
    {
        window->sendLookAndFeelChange();
        window->repaint();
    }
}

// Acts only when the foreground state flips, so the windows are not restacked at each tick. An
// emptied isForegroundProcess counts as active.
void DockableWindowController::timerCallback()
{
    const bool active = isForegroundProcess ? isForegroundProcess() : true;
    if (active == appIsActive)
        return;
    appIsActive = active;
    updateFloatingWindows();
}

void DockableWindowController::actionListenerCallback (const juce::String& message)
{
    if (message != "minimisationChanged")
        return;

    // Without a native window the main window counts as not minimised, so the floating windows
    // stay visible.
    auto* peer = mainWindow != nullptr ? mainWindow->getPeer() : nullptr;
    mainWindowMinimised = peer != nullptr && peer->isMinimised();
    updateFloatingWindows();
}

void DockableWindowController::updateFloatingWindows()
{
    for (auto& [title, window] : floatingWindows)
    {
        // Only a changed state restacks a window; a mere minimisation message does not raise it.
        // toFront (false) leaves the keyboard focus where it is.
        if (window->isAlwaysOnTop() != appIsActive)
        {
            window->setAlwaysOnTop (appIsActive);
            window->toFront (false);
        }
        window->setVisible (! mainWindowMinimised);
    }
}
