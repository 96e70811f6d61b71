// The Send To menu: rows, the areas each target shows, what the controls
// write and how they follow settings changed elsewhere; painted headless.

#include "ExportTestSupport.h"

#include "ExportComponent.h"
#include "LocationSelectPopup.h"
#include "MainLookAndFeel.h"

using namespace exporttest;

namespace
{
// Holds the menu without a parent or a window, over the engine fixture, so tests can read its
// areas directly and call its handlers themselves.
struct MenuFixture
{
    MenuFixture()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        menu = std::make_unique<LocationSelectPopup> (fx.engine.get());
    }
    ~MenuFixture()
    {
        // The menu goes first, while the engine and the look it was built with still exist; only
        // then is the default look cleared.
        menu.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }
    // Changes the target through the engine and not by a click on a row, so the menu has to follow
    // a change made elsewhere. The pump lets that change arrive before anything is read.
    void choose (const juce::String& target)
    {
        fx.engine->setLocation (target);
        pump (30);
    }

    MainLookAndFeel look;
    EngineFixture fx;
    std::unique_ptr<LocationSelectPopup> menu;
};
} // namespace

TEST (SendToMenu, AreasAndLayoutPerTarget)
{
    MenuFixture m;
    auto& menu = *m.menu;
    EXPECT_EQ (menu.getBounds().getWidth(), 485);
    // Six rows of 52 from y = 26: the last starts at 286 and ends at 338, which is also where the
    // divider (26 + 312) and the quality area (318 + 20) end.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (menu.rows[(size_t) i]->getBounds(), juce::Rectangle<int> (26, 26 + 52 * i, 200, 52));
    EXPECT_EQ (menu.divider.getBounds(), juce::Rectangle<int> (242, 26, 1, 312));
    EXPECT_EQ (menu.tabButton.getRight(), 469);
    EXPECT_EQ (menu.tabButton.getBottom(), 374);

    // The areas expected to show for a target. Those that show for every target are checked in the
    // loop and have no column here.
    struct Row
    {
        juce::String target;
        bool length, bin, drag, focus;
    };
    const Row rows[] = {
        { ExportLocations::ProTools, true, false, false, false },
        { ExportLocations::MediaComposer, false, false, false, false },
        { ExportLocations::Premiere, true, true, false, false },
        { ExportLocations::Reaper, true, false, false, false },
        { ExportLocations::DragNDrop, false, false, true, false },
        { ExportLocations::Folder, false, false, false, true },
    };
    juce::Array<juce::Colour> tabColours;
    for (const auto& r : rows)
    {
        m.choose (r.target);
        EXPECT_EQ (menu.lengthArea.isVisible(), r.length) << r.target;
        EXPECT_EQ (menu.binArea.isVisible(), r.bin) << r.target;
        EXPECT_EQ (menu.dragArea.isVisible(), r.drag) << r.target;
        EXPECT_EQ (menu.focusArea.isVisible(), r.focus) << r.target;
        EXPECT_TRUE (menu.fileArea.isVisible() && menu.pathArea.isVisible() && menu.qualityArea.isVisible());
        // The file area at the top and the quality area at the bottom must stay put for every
        // target; only what lies between them changes.
        EXPECT_EQ (menu.fileArea.getBounds(), juce::Rectangle<int> (259, 26, 200, 84));
        EXPECT_EQ (menu.qualityArea.getBounds(), juce::Rectangle<int> (259, 318, 200, 20));
        EXPECT_EQ (menu.tabButton.getButtonText(), r.target);
        EXPECT_EQ (menu.tabButton.getRight(), 469);
        // A row's name is its target, which is how the one row at full opacity is found; the other
        // five are dimmed to half.
        for (auto* row : menu.rows)
            EXPECT_NEAR (row->getAlpha(), row->getName() == r.target ? 1.0f : 0.5f, 0.01f) << r.target;

        // Starts fully transparent, so the alpha read below comes only from what the menu painted.
        juce::Image image (juce::Image::ARGB, 485, 390, true);
        juce::Graphics g (image);
        menu.paintEntireComponent (g, true);
        // Below the body, left of the tab: only the shadow falls there.
        EXPECT_LT (image.getPixelAt (200, 365).getAlpha(), 0x60);
        EXPECT_EQ (image.getPixelAt (200, 200).getAlpha(), 0xff);
        // Three pixels inside the tab's left edge, to read its fill and not its text.
        tabColours.addIfNotAlreadyThere (image.getPixelAt (menu.tabButton.getX() + 3, menu.tabButton.getBounds().getCentreY()));
    }
    EXPECT_EQ (tabColours.size(), 6);

    // Premiere: the bin box sits right above the quality box; Drag & Drop:
    // the drag options' check box on the area's bottom edge.
    m.choose (ExportLocations::Premiere);
    EXPECT_EQ (menu.binArea.getBottom(), menu.qualityArea.getY());
    m.choose (ExportLocations::DragNDrop);
    // The check box's bounds are in the drag area's own coordinates, so its bottom is compared
    // with the area's height and not with its position in the menu.
    EXPECT_EQ (menu.dragArea.hideBox.getBottom(), menu.dragArea.getHeight());
}

TEST (SendToMenu, ControlsWriteTheCurrentTargetsKeys)
{
    MenuFixture m;
    auto& menu = *m.menu;

    // A row click makes it the target.
    const juce::MouseEvent up (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0, 0, 0, 0, &menu.reaper, &menu.reaper,
                               juce::Time(), {}, juce::Time(), 1, false);
    // The handler is called directly with a made-up event; the row is chosen when the button is
    // released.
    menu.reaper.mouseUp (up);
    pump (30);
    EXPECT_EQ (Options::getExportTarget(), ExportLocations::Reaper);

    // A stored rate outside the list shows 48 kHz and writes nothing.
    m.fx.setOption (Options::optionTransferSampleRate, ExportLocations::Reaper, "22050");
    pump (30);
    EXPECT_EQ (menu.fileArea.rateList.getSelectedId(), 3);
    // The list shows 48 kHz, but the stored "22050" must survive until the user picks a rate.
    EXPECT_EQ (Options::readStringOption (Options::optionTransferSampleRate.at (ExportLocations::Reaper), {}), "22050");
    // The synchronous notification runs the menu's handler before the call returns, so the option
    // can be read on the next line without a pump.
    menu.fileArea.rateList.setSelectedId (5, juce::sendNotificationSync);
    EXPECT_EQ (Options::readStringOption (Options::optionTransferSampleRate.at (ExportLocations::Reaper), {}), "96000");
    menu.fileArea.depthList.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (m.fx.engine->getBitDepthString ({}), "16");

    // Whole file follows the target; the editor stores, Escape restores.
    Options::getInstance()->writeBoolOption (Options::optionWholeFileEnabled.at (ExportLocations::Reaper), false);
    pump (30);
    EXPECT_TRUE (menu.lengthArea.editor.isEnabled());
    EXPECT_EQ (menu.lengthArea.editor.getText(), "10");
    menu.lengthArea.editor.setText ("2.5");
    // Leaving the editor is what stores its text; the handler is called by hand since nothing has
    // the keyboard focus in a headless test.
    menu.lengthArea.textEditorFocusLost (menu.lengthArea.editor);
    EXPECT_EQ (Options::handleSize (ExportLocations::Reaper), 2.5);
    menu.lengthArea.editor.setText ("7");
    menu.lengthArea.textEditorEscapeKeyPressed (menu.lengthArea.editor);
    // "7" was never stored, so Escape brings back the 2.5 saved before it.
    EXPECT_EQ (menu.lengthArea.editor.getText(), "2.5");
    menu.lengthArea.editor.setText ("abc");
    menu.lengthArea.textEditorFocusLost (menu.lengthArea.editor);
    // Text that is not a number is stored as 0 and does not keep the earlier 2.5.
    EXPECT_EQ (Options::handleSize (ExportLocations::Reaper), 0.0);

    m.choose (ExportLocations::ProTools);
    // Whole file was switched off for Reaper alone; for Pro Tools it is still on, so the handle
    // length is disabled and dimmed.
    EXPECT_FALSE (menu.lengthArea.editor.isEnabled());
    EXPECT_NEAR (menu.lengthArea.editor.getAlpha(), 0.5f, 0.01f);
    EXPECT_TRUE (menu.lengthArea.wholeBox.getToggleState());

    // The folder: chosen through SELECT, automatic switched off.
    const auto chosen = m.fx.folder.getChildFile ("Chosen Folder");
    chosen.createDirectory();
    // Replaces the folder dialog: it ignores the suggested folder and answers at once, before
    // buttonClicked returns.
    menu.pathArea.chooseFolder = [&] (juce::File, std::function<void (juce::File)> answer) { answer (chosen); };
    menu.pathArea.buttonClicked (&menu.pathArea.selectButton);
    pump (30);
    // Choosing a folder has to do two things: switch the automatic path off and make the engine
    // resolve to the chosen folder. With only the first, exports would still go elsewhere.
    EXPECT_FALSE (m.fx.engine->autoPathSelected ({}));
    EXPECT_EQ (m.fx.engine->resolveExportFolder ({}), chosen);
    EXPECT_EQ (menu.pathArea.path.text, LocationPathArea::pathText (chosen.getFullPathName()));
    EXPECT_TRUE (menu.pathArea.customBox.getToggleState());

    // Quality and the drag options.
    m.choose (ExportLocations::DragNDrop);
    EXPECT_FALSE (menu.qualityArea.box.getToggleState());
    menu.qualityArea.box.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (m.fx.engine->exportQuality (ExportLocations::DragNDrop), ExportController::highQuality);
    menu.dragArea.sizeList.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (m.fx.engine->dragActivationSize(), ExportController::large);
    // The opposite direction: the option is written behind the menu's back, so the list can only
    // follow once the message loop has delivered the change.
    Options::getInstance()->writeStringOption (Options::optionDragActivationSize, "small");
    pump (30);
    EXPECT_EQ (menu.dragArea.sizeList.getSelectedId(), 1);
}

TEST (SendToMenu, PathTexts)
{
    // The leading slash gives no empty first name, and the root, which has no names at all, gives
    // an empty text.
    const std::pair<const char*, const char*> rows[] = { { "/Volumes/Sounds/Exports", "Volumes > Sounds > Exports" }, { "/", "" }, { "/a", "a" } };
    for (const auto& [folder, text] : rows)
        EXPECT_EQ (LocationPathArea::pathText (folder), text);
    // Whole numbers lose their fraction, and longer ones are rounded: 0.1234567 becomes 0.123457.
    const std::pair<double, const char*> handles[] = { { 10.0, "10" }, { 2.5, "2.5" }, { 0.1234567, "0.123457" } };
    for (const auto& [value, text] : handles)
        EXPECT_EQ (LocationLengthArea::handleText (value), text);
}

TEST (SendToMenu, EveryChoiceOfTheFileSettingsFitsItsBox)
{
    // "44.1 kHz" and "Original" used to end in "..." in the 200-pixel column.
    MenuFixture m;
    m.choose (ExportLocations::Folder);
    for (auto* box : { &m.menu->fileArea.rateList, &m.menu->fileArea.depthList })
    {
        juce::Label* text = nullptr;
        // The combo box draws its text in a child label that it does not hand out, so the label is
        // looked up by type among the children.
        for (auto* child : box->getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                text = label;
        ASSERT_NE (text, nullptr);
        // The label's border takes room from the text, so it comes off before the widths are
        // compared.
        const auto room = text->getBorderSize().subtractedFrom (text->getLocalBounds());
        EXPECT_LE (text->getRight(), box->getWidth() - 27) << "text under the arrow";
        // Measures every item in the label's font, and not just the selected one, so a long choice
        // cannot go unnoticed.
        for (int i = 0; i < box->getNumItems(); ++i)
            EXPECT_LE (text->getFont().getStringWidthFloat (box->getItemText (i)), (float) room.getWidth()) << box->getItemText (i);
    }
}
