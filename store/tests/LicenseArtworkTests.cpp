// The licence panel's subscription cells against the stand-in: each shows
// its library's downloaded picture in the collections panel's icon.

#include "WebApiTestSupport.h"

#include <DatabaseFieldNames.h>
#include <HoltApiClient.h>
#include <LicenseInfoPanel.h>

namespace
{
// Hands the panel a working client, which FakeHost-style hosts leave null; the pointer is borrowed
// from the test, so the client has to outlive the panel.
struct ClientHost : LicenseInfoPanel::Host
{
    juce::Array<CollectionInfo> libraries;
    HoltApiClient* client = nullptr;
    juce::Array<CollectionInfo> getCloudLibraries() override { return libraries; }
    HoltApiClient* getApiClient() override { return client; }
};
} // namespace

TEST_F (WebApiFixture, SubscriptionCellsShowTheLibrarysPicture)
{
    HoltApiClient client;
    ClientHost host;
    host.client = &client;
    const juce::String libraries[] = { "lib01", "lib02" };
    for (const auto& id : libraries)
    {
        CollectionInfo library;
        library.setCollectionId (id);
        library.setName ("Library " + id);
        library.setIsSubscriptionProduct (true);
        library.setIconUrl (server.baseUrl() + "/artwork/libraries/" + id + ".png");
        host.libraries.add (library);
    }

    // The host already holds both libraries and the client here. Layout is not under test, so the
    // callback does nothing.
    LicenseInfoPanel panel (host, [] {});
    panel.setSize (300, 300);
    MarlSound sound;
    sound.setProperty (metadata::uuid, "lib01_42");
    sound.setProperty (metadata::libraryId, "lib01");
    // The sound's own library is lib01 and this adds lib02, which gives the two cells expected
    // below.
    sound.setProperty (metadata::containedInLibraries, juce::Array<juce::var> { "lib02" });
    sound.setProperty (metadata::previewUrl, "https://example.test/p.mp3");
    sound.setProperty (metadata::cost, 3);
    panel.setSound (&sound);

    auto& cells = panel.availability.cells;
    ASSERT_EQ (cells.size(), 2);
    // The pictures arrive asynchronously, so messages are pumped until both cells have one. The
    // size assertion before it keeps cells[1] in range.
    ASSERT_TRUE (pumpUntil ([&cells] { return cells[0]->icon.shownImageUrl.isNotEmpty() && cells[1]->icon.shownImageUrl.isNotEmpty(); }));
    for (int i = 0; i < 2; ++i)
    {
        auto& icon = cells[i]->icon;
        EXPECT_EQ (icon.shownImageUrl, host.libraries[i].iconUrl());
        ASSERT_NE (icon.imageDrawable, nullptr);
        EXPECT_TRUE (icon.imageDrawable->getImage().isValid());
        EXPECT_EQ (icon.getBounds().getWidth(), 20);

        // The picture is what the icon's area shows: the stand-in draws a
        // white disc on a coloured ground.
        const auto shot = cells[i]->createComponentSnapshot (icon.getBounds());
        // Nearly opaque pixels are split by brightness: 1.0 counts as white, 0.6 as coloured, and
        // a pixel with alpha 200 or less as neither. An empty icon therefore fails both checks,
        // and a flat fill fails one.
        int white = 0, coloured = 0;
        for (int y = 0; y < shot.getHeight(); ++y)
            for (int x = 0; x < shot.getWidth(); ++x)
            {
                const auto p = shot.getPixelAt (x, y);
                white += p.getAlpha() > 200 && p.getBrightness() > 0.9f ? 1 : 0;
                coloured += p.getAlpha() > 200 && p.getBrightness() <= 0.9f ? 1 : 0;
            }
        EXPECT_GT (white, 20) << i;
        EXPECT_GT (coloured, 20) << i;
    }
}
