/*
 * Checks how the licence panel's height, texts and layout callback follow the sound it shows. One
 * panel is reused throughout: a table of sounds is passed through setSound and the needed height
 * compared after each, then the texts are read for a sound in one subscription. Last, purchase
 * results are sent through the shared BuySoundController, and only a successful one for the shown
 * sound may change the panel. The order matters, since the later steps count on the sound and the
 * layout count left by the earlier ones.
 */
#include <BuySoundController.h>
#include <DatabaseFieldNames.h>
#include <LicenseInfoPanel.h>

#include <gtest/gtest.h>

namespace
{
// With no client to offer, the panel has to lay out its cells and texts without one.
struct FakeHost : LicenseInfoPanel::Host
{
    juce::Array<CollectionInfo> libraries;
    juce::Array<CollectionInfo> getCloudLibraries() override { return libraries; }
    HoltApiClient* getApiClient() override { return nullptr; }
};

CollectionInfo library (const juce::String& id, bool subscription)
{
    CollectionInfo c;
    c.setCollectionId (id);
    c.setName ("Library " + id);
    c.setIsSubscriptionProduct (subscription);
    return c;
}

// With FakeHost's list below, the defaults put the sound in subscription library lib01; a cost of
// 0 makes it count as owned, while 3 makes it purchasable.
MarlSound cloudSound (int cost)
{
    MarlSound s;
    s.setProperty (metadata::uuid, "lib01_42");
    s.setProperty (metadata::libraryId, "lib01");
    s.setProperty (metadata::library, "Doors Vol. 1");
    s.setProperty (metadata::previewUrl, "https://example.test/p.mp3");
    s.setProperty (metadata::cost, cost);
    return s;
}
} // namespace

TEST (LicenseInfoPanel, NeededHeightFollowsWhatIsVisible)
{
    FakeHost host;
    // lib01x is no subscription and its id merely starts with lib01, so it must not add a cell for
    // a lib01 sound.
    host.libraries = { library ("lib01", true), library ("lib02", true), library ("lib01x", false) };
    int layouts = 0;
    LicenseInfoPanel panel (host, [&layouts] { ++layouts; });
    panel.setSize (300, 300);

    struct Row
    {
        const char* what;
        std::function<MarlSound()> make;
        // make returns a sound by value and cannot express "none", so this flag has the loop pass
        // a null pointer instead.
        bool asNull;
        int height;
    };
    // Heights add up from the visible parts: 40 for buying, 16 for the subscription heading and 30
    // per cell, so two subscriptions need 40 + 16 + 60 = 116. Library lib09 is not in the host's
    // list, which leaves those rows without cells.
    const std::vector<Row> rows = {
        { "no sound", [] { return MarlSound(); }, true, 0 },
        { "local sound", [] { MarlSound s; s.setProperty (metadata::filePath, "/a.wav"); return s; }, false, 0 },
        { "owned cloud sound", [] { return cloudSound (0); }, false, 32 },
        { "bought on its own", [] { auto s = cloudSound (3); s.setProperty (metadata::isSingleSoundEntitlement, true); return s; }, false, 32 },
        { "purchasable", [] { auto s = cloudSound (3); s.setProperty (metadata::libraryId, "lib09"); return s; }, false, 40 },
        { "purchasable with a page", [] { auto s = cloudSound (3); s.setProperty (metadata::libraryId, "lib09");
                                          s.setProperty (metadata::url, "https://example.test/sound/42"); return s; }, false, 84 },
        { "in one subscription", [] { return cloudSound (3); }, false, 40 + 16 + 30 },
        { "in two subscriptions", [] { auto s = cloudSound (3);
                                       s.setProperty (metadata::containedInLibraries, juce::Array<juce::var> { "lib02" }); return s; }, false, 40 + 16 + 60 },
        { "unsafe page address", [] { auto s = cloudSound (3); s.setProperty (metadata::libraryId, "lib09");
                                      // A file address must not bring up the website part: the
                                      // height stays 40, not the 84 of the row with an https page.
                                      s.setProperty (metadata::url, "file:///etc/passwd"); return s; }, false, 40 },
    };

    for (const auto& row : rows)
    {
        auto sound = row.make();
        panel.setSound (row.asNull ? nullptr : &sound);
        EXPECT_EQ (panel.getNeededHeight(), row.height) << row.what;
    }

    // The texts of the parts.
    auto sound = cloudSound (3);
    panel.setSound (&sound);
    EXPECT_EQ (panel.availability.buyButton.getButtonText(), "BUY SOUND");
    EXPECT_EQ (panel.availability.websiteButton.getButtonText(), "OPEN IN WEBSITE");
    EXPECT_EQ (panel.availability.subscriptionLabel.getText(), "SUBSCRIPTION OPTIONS");
    ASSERT_EQ (panel.availability.cells.size(), 1);
    EXPECT_EQ (panel.availability.cells[0]->learnMore.getButtonText(), "LEARN MORE");
    EXPECT_EQ (panel.availability.cells[0]->name.getText(), "Library lib01");
    EXPECT_EQ (panel.availability.buyButton.getTooltip(), "Buy Sound");
    EXPECT_EQ (panel.availability.websiteButton.getTooltip(), "Open In Website");
    EXPECT_GT (layouts, 3);

    // A purchase of the shown sound makes it licensed, and the layout follows.
    const auto before = layouts;
    // The result reaches the panel within this call, as no messages are pumped before the checks.
    // The height drops from 86 to 32 with exactly one more layout.
    BuySoundController::getInstance().resolve (sound, true, 5);
    EXPECT_EQ (panel.getNeededHeight(), 32);
    EXPECT_TRUE (panel.licenseProvided.isVisible());
    EXPECT_EQ (panel.licenseProvided.provider.getText(), "Single Sound Purchase");
    EXPECT_EQ (layouts, before + 1);

    // A failed purchase of it changes nothing; another sound's purchase neither.
    auto other = cloudSound (3);
    // Only the uuid differs from the bought sound, so the panel has to tell purchases apart by it;
    // the height stays 86 after both calls.
    other.setProperty (metadata::uuid, "lib01_43");
    panel.setSound (&other);
    BuySoundController::getInstance().resolve (other, false, 5);
    BuySoundController::getInstance().resolve (sound, true, 5);
    EXPECT_EQ (panel.getNeededHeight(), 40 + 16 + 30);
}
