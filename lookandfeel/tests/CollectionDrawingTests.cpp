/*
 * Paints collection tree rows, the drag and drop indicator and the import panel's rows into
 * off-screen images, then compares chosen pixels with exact ARGB values. Tree supplies the items,
 * and paintRow wraps one of them in a row component and paints it on black, so a black pixel there
 * means that nothing was drawn. The looks give each role its own flat colour, which lets one pixel
 * tell which colour was used. The drop tests go through describeDrop first and hand its result to
 * the look.
 */
#include "CollectionDnDTarget.h"
#include "CollectionTreeItemComponent.h"
#include "ColourIds.h"
#include "ImportLookAndFeel.h"
#include "LookTestSupport.h"
#include "MainLookAndFeel.h"

using namespace harkwell::test;
using namespace ColourIds;

namespace
{
struct CollectionLook : MainLookAndFeel
{
    CollectionLook()
    {
        setColour (shade4, juce::Colour (0xff444444));
        setColour (selectedItem, juce::Colour (0xff00ff00));
        setColour (backgroundA, juce::Colour (0xff0000ff));
        // Derivation reads the colours set so far: the green selectedItem feeds the valid drop
        // colour and the blue backgroundA the invalid one. shade2 is set afterwards, so its value
        // stands whatever the derivation writes.
        setDependentColours();
        setColour (shade2, juce::Colour (0xff222222));
    }
};

/** root (depth 0) > section (1) > collection (2) > child (3), built by the
    items from their value trees, every level open. */
struct Tree
{
    Tree()
    {
        const auto node = [] (juce::ValueTree parent, const char* id) {
            juce::ValueTree t ("collections");
            t.setProperty ("id", id, nullptr);
            t.setProperty ("name", id, nullptr);
            t.setProperty ("expanded", true, nullptr);
            if (parent.isValid())
            {
                // A ValueTree is a handle to shared data, so properties set on t after this still
                // reach the appended node. The root has no parent and gets no uniqueId.
                parent.appendChild (t, nullptr);
                t.setProperty ("uniqueId", (juce::int64) juce::String (id).hashCode(), nullptr);
            }
            return t;
        };
        rootTree = node ({}, "mongoRootCollection");
        auto sectionTree = node (rootTree, "myc");
        sectionTree.setProperty ("isHeading", true, nullptr);
        collectionTree = node (sectionTree, "c");
        childTree = node (collectionTree, "k");
        root = std::make_unique<CollectionTreeItem> (rootTree, undo, 0, 0);
        root->setOpen (true);
        refresh();
    }

    // The three pointers are not owned; the items belong to the tree under root. Call this again
    // after any step that may rebuild sub-items, as the drop test does once the view has taken the
    // root, or the pointers may dangle.
    void refresh()
    {
        section = root->getItemById ("myc");
        collection = root->getItemById ("c");
        child = root->getItemById ("k");
    }

    // Declared ahead of root, which is built with it: members are destroyed in reverse order, so
    // the undo manager outlives the items.
    juce::UndoManager undo;
    juce::ValueTree rootTree, collectionTree, childTree;
    std::unique_ptr<CollectionTreeItem> root;
    CollectionTreeItem* section = nullptr;
    CollectionTreeItem* collection = nullptr;
    CollectionTreeItem* child = nullptr;
};

juce::Image paintRow (juce::LookAndFeel& look, CollectionTreeItem* item, bool hovered, int w = 200, int h = 41)
{
    CollectionTreeItemComponent row (item);
    row.setLookAndFeel (&look);
    row.setSize (w, h);
    row.setHovered (hovered);
    // The Graphics object dies with the lambda, so drawing has finished before the image is read.
    // Calling paint directly draws the row alone, without child components.
    const auto image = [&] {
        auto canvasImage = canvas (w, h, juce::Colours::black);
        juce::Graphics g (canvasImage);
        row.paint (g);
        return canvasImage;
    }();
    row.setLookAndFeel (nullptr);
    return image;
}
} // namespace

TEST_F (LookTest, CollectionRowsBelowTheSectionsDrawTheirState)
{
    CollectionLook look;
    Tree tree;
    tree.section->setSelected (true, false);
    EXPECT_EQ (pixel (paintRow (look, tree.section, true), 100, 14), 0xff000000u); // depth 1: nothing

    tree.collection->setSelected (true, false);
    // The row is selected and hovered at once, and the selection colour 444444 must win over the
    // hover colour 222222 expected further down.
    const auto selected = paintRow (look, tree.collection, true);
    EXPECT_EQ (pixel (selected, 100, 14), 0xff444444u);
    EXPECT_EQ (pixel (selected, 100, 0), 0xff000000u);  // one pixel off the top
    EXPECT_EQ (pixel (selected, 198, 14), 0xff000000u); // three off the right

    tree.collection->setSelected (false, false);
    EXPECT_EQ (pixel (paintRow (look, tree.collection, true), 100, 14), 0xff222222u);
    EXPECT_EQ (pixel (paintRow (look, tree.collection, false), 100, 14), 0xff000000u);

    // A collapsed row that is not searched but has a searched child shows
    // the dot (centred at half the 41-pixel row height).
    tree.collectionTree.setProperty ("searched", false, nullptr);
    tree.childTree.setProperty ("searched", true, nullptr);
    // Collapsing is the last condition for the dot; expanding the same row again, with both
    // searched flags unchanged, must remove it.
    tree.collection->setExpanded (false);
    const auto dot = paintRow (look, tree.collection, false);
    EXPECT_EQ (pixel (dot, 11, 20), 0xff00ff00u);
    tree.collection->setExpanded (true);
    EXPECT_EQ (pixel (paintRow (look, tree.collection, false), 11, 20), 0xff000000u);

    // A row whose item has gone draws nothing.
    EXPECT_EQ (pixel (paintRow (look, nullptr, true), 100, 14), 0xff000000u);
}

TEST_F (LookTest, DropIndicatorOntoARowAndBetweenRows)
{
    CollectionLook look;
    Tree tree;
    juce::TreeView view;
    view.setSize (200, 300);
    view.setRootItem (tree.root.get());
    tree.refresh();

    juce::Component parent;
    parent.setSize (200, 300);
    CollectionTreeItemComponent targetRow (tree.child), parentRow (tree.collection);
    parent.addAndMakeVisible (targetRow);
    parent.addAndMakeVisible (parentRow);
    // The parent row covers y 28 to 55 and the target row y 56 to 83. The indicator fills the
    // whole parent from (0, 0), so its coordinates and the image's are the same.
    parentRow.setBounds (0, 28, 200, 28);
    targetRow.setBounds (0, 56, 200, 28);
    CollectionDnDTarget indicator (&view);
    parent.addAndMakeVisible (indicator);
    indicator.setBounds (0, 0, 200, 300);

    CollectionDnDTarget::TargetDetails details;
    details.targetComponent = &targetRow;
    // An index of -1 means a drop onto the row itself, drawn as an outline with a faint fill; an
    // index of 0 or more asks for a mark between rows.
    details.insertIndex = -1;
    details.flags = 0; // invalid drop
    {
        auto image = canvas (200, 300, juce::Colours::black);
        juce::Graphics g (image);
        look.drawCollectionDnDTarget (g, indicator.describeDrop (&parentRow, details, 28, 3));
        EXPECT_EQ (pixel (image, 100, 57), 0xff0000ffu); // outline in dropTargetInvalid
        // The fill is the outline's blue at alpha 0x1a, 26 of 255 or about a tenth, blended over
        // the black canvas.
        EXPECT_EQ (pixel (image, 100, 70), juce::Colours::black.overlaidWith (juce::Colour (0x1a0000ffu)).getARGB());
    }

    details.insertIndex = 2;
    details.flags = CollectionDnDTarget::validDrop;
    {
        auto image = canvas (200, 300, juce::Colours::black);
        juce::Graphics g (image);
        look.drawCollectionDnDTarget (g, indicator.describeDrop (&parentRow, details, 28, 2));
        // Mark below the target row at x0 = 22 * 2 + 8 = 52: circle from x 58, line from x 66.
        EXPECT_EQ (pixel (image, 62, 84), 0xff00ff00u);
        EXPECT_EQ (pixel (image, 120, 84), 0xff00ff00u);
        EXPECT_EQ (pixel (image, 100, 30), 0xff000000u); // no parent frame at depth 2
    }
    {
        auto image = canvas (200, 300, juce::Colours::black);
        juce::Graphics g (image);
        // Only the depth differs from the case before, 3 instead of 2, and that alone brings the
        // frame. Row 30 lies two pixels below the parent row's top at 28.
        look.drawCollectionDnDTarget (g, indicator.describeDrop (&parentRow, details, 28, 3));
        EXPECT_EQ (pixel (image, 100, 30), 0xff00ff00u); // frame around the parent's branch
    }

    details.belowLastRow = true;
    {
        auto image = canvas (200, 300, juce::Colours::black);
        juce::Graphics g (image);
        look.drawCollectionDnDTarget (g, indicator.describeDrop (nullptr, details, 28, 1));
        const int rootBranch = tree.root->getBranchHeight(); // a heading and two rows
        // The root adds no height of its own, so the sum is 58 + 41 + 41 = 140, and the mark for a
        // drop below the last row stands at y = 140.
        EXPECT_EQ (rootBranch, 58 + 41 + 41);
        EXPECT_EQ (pixel (image, 150, rootBranch), 0xff00ff00u);
    }
    // The view does not own its root item, tree.root does, so the two are separated before the
    // locals are destroyed.
    view.setRootItem (nullptr);
}

TEST_F (LookTest, ImportRowsAreFlatWithALineUnderCollapsedRows)
{
    ImportLookAndFeel look;
    look.setColour (panelBackground, juce::Colour (0xff123456));
    look.setDependentColours();
    Tree tree;
    tree.collection->setExpanded (false);
    const auto collapsed = paintRow (look, tree.collection, false);
    EXPECT_EQ (pixel (collapsed, 100, 10), 0xff123456u);
    // y = 40 is the last line of a 41-pixel row. The line is black at alpha 0x33, a fifth, over
    // the panel colour; once expanded, the same pixel shows the plain panel colour.
    EXPECT_EQ (pixel (collapsed, 100, 40), juce::Colour (0xff123456).overlaidWith (juce::Colour (0x33000000u)).getARGB());
    tree.collection->setExpanded (true);
    EXPECT_EQ (pixel (paintRow (look, tree.collection, false), 100, 40), 0xff123456u);
}
