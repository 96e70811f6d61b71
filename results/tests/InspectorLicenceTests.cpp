// The store's licence panel inside the inspector, through its adapter.

#include "InspectorLicencePanel.h"
#include "MetaDataComponent.h"

#include <BuySoundController.h>
#include <DatabaseFieldNames.h>

#include <gtest/gtest.h>

namespace
{
// Answers the panel's questions with no libraries and no API client, so the tests need neither an
// account nor a server.
struct LibrariesHost : LicenseInfoPanel::Host
{
    juce::Array<CollectionInfo> getCloudLibraries() override { return {}; }
    HoltApiClient* getApiClient() override { return nullptr; }
};

// A sound with preview, web address and cost but no file path; the local sound built further down
// is the reverse, with a path and none of these.
MarlSound purchasableCloudSound (const juce::String& id)
{
    MarlSound s;
    s.setProperty (metadata::uuid, id);
    s.setProperty (metadata::filename, id + ".wav");
    s.setProperty (metadata::libraryId, "lib09");
    s.setProperty (metadata::library, "Doors Vol. 9");
    s.setProperty (metadata::previewUrl, "https://example.test/" + id + ".mp3");
    s.setProperty (metadata::url, "https://example.test/sound/" + id);
    s.setProperty (metadata::cost, 3);
    return s;
}

struct Inspector
{
    // Declared before the inspector and so destroyed after it: the panel the inspector owns was
    // given a reference to this host.
    LibrariesHost host;
    MetaDataComponent inspector { nullptr, nullptr, nullptr };
    InspectorLicencePanel* licence = nullptr;

    Inspector()
    {
        inspector.setSize (300, 900);
        auto panel = std::make_unique<InspectorLicencePanel> (host);
        // Taken before the move, which empties the unique_ptr. The inspector owns the panel from
        // then on; this pointer only observes it.
        licence = panel.get();
        inspector.setLicencePanel (std::move (panel));
    }

    // Without entries this gives -1, so a missing entry is not mistaken for one at the top.
    int firstEntryTop() const { return inspector.entries.isEmpty() ? -1 : inspector.entries[0]->getY(); }
    int lastEntryBottom() const { return inspector.entries.isEmpty() ? -1 : inspector.entries.getLast()->getBottom(); }
    int contentHeight() const { return inspector.viewport.content.getHeight(); }
};
} // namespace

TEST (InspectorLicence, TheInspectorMakesRoomForWhatThePanelShowsAndFollowsItsLaterChanges)
{
    Inspector view;
    const auto sound = purchasableCloudSound ("lib09_7");
    view.inspector.showSounds ({ sound });

    // Buy button and web site button.
    ASSERT_EQ (view.licence->getNeededHeight(), 40 + 44);
    // The adapter's actual height has to follow the height it asks for: 40 + 44 = 84.
    EXPECT_EQ (view.licence->getHeight(), 84);
    EXPECT_EQ (view.licence->getPanel().getBounds(), view.licence->getLocalBounds());
    EXPECT_EQ (view.firstEntryTop(), view.licence->getBottom() + 16);
    // The content ends 18 pixels below the last entry; a smaller height would cut that entry off.
    EXPECT_EQ (view.lastEntryBottom() + 18, view.contentHeight());

    // A purchase resolved long after the selection: the panel shrinks to the
    // licence line and the inspector lays itself out again without being asked.
    const int before = view.firstEntryTop();
    // Goes through the shared controller, not through the panel or the inspector, so the new
    // layout can only come from their own notifications.
    BuySoundController::getInstance().resolve (sound, true, 9);
    EXPECT_EQ (view.licence->getNeededHeight(), 32);
    EXPECT_EQ (view.licence->getHeight(), 32);
    // The panel went from 84 to 32 pixels, so the entries move up by 84 - 32 = 52 while the
    // 16-pixel gap stays.
    EXPECT_EQ (view.firstEntryTop(), before - 52);
    EXPECT_EQ (view.lastEntryBottom() + 18, view.contentHeight());
}

TEST (InspectorLicence, NoSoundOrSeveralShowNoPanelAndLeaveNoGap)
{
    Inspector view;
    const auto a = purchasableCloudSound ("lib09_1");
    const auto b = purchasableCloudSound ("lib09_2");
    MarlSound local;
    local.setProperty (metadata::filePath, "/sounds/door.wav");
    local.setProperty (metadata::filename, "door.wav");

    struct Row
    {
        const char* what;
        std::vector<MarlSound> sounds;
    };
    const std::vector<Row> rows = { { "two cloud sounds", { a, b } }, { "a local sound", { local } } };
    // Both cases run on the same inspector, so the second also covers the change from several
    // sounds to a single one.
    for (const auto& row : rows)
    {
        view.inspector.showSounds (row.sounds);
        EXPECT_EQ (view.licence->getNeededHeight(), 0) << row.what;
        EXPECT_EQ (view.licence->getHeight(), 0) << row.what;
        // Artwork, its 18 below, then the entries straight away.
        EXPECT_EQ (view.firstEntryTop(), view.inspector.artwork.getBottom() + 18) << row.what;
        EXPECT_EQ (view.lastEntryBottom() + 18, view.contentHeight()) << row.what << ": the last entry is cut short";
    }

    // The empty selection, reached by clearing instead of by showing an empty list.
    view.inspector.clearSound();
    EXPECT_EQ (view.licence->getNeededHeight(), 0);
}

TEST (InspectorLicence, TheColumnsFadingShadowHasTheInspectorsColourAndCorner)
{
    Inspector view;
    // Read from a newly built inspector that has shown no sound, so both values must be set during
    // construction.
    EXPECT_EQ (view.inspector.viewport.shadow.colourId, 0x2000052);
    EXPECT_EQ (view.inspector.viewport.shadow.cornerSize, 4);
}
