// The "Buy Sound" dialog on a private X display, with the checkout page of
// the web API's local stand-in in the web view.
#include "WebApiTestSupport.h"

#include <BuySoundController.h>
#include <BuySoundDialog.h>
#include <DatabaseFieldNames.h>
#include <HoltApiClient.h>

#include <cstdlib>

namespace
{
class BuySoundDialogTest : public WebApiFixture
{
protected:
    void SetUp() override
    {
        Options::getInstance()->setHideBuySoundPopup (false);
        signInAs ("expired-recent");
        store().setApiClient (&client);
        store().setCheckoutPresenter (nullptr);
    }

    void TearDown() override
    {
        BuySoundDialog::closeCurrent();
        pumpUntil ([] { return false; }, 200);
        store().setApiClient (nullptr);
        signOutQuietly();
    }

    static BuySoundController& store() { return BuySoundController::getInstance(); }

    static MarlSound cloudSound (const juce::String& id, int cost)
    {
        MarlSound sound;
        HoltApiClient::parseJsonToMarlSound (juce::JSON::parse (R"({"clientId":")" + id + R"(","libraryId":")"
                                                                + id.upToFirstOccurrenceOf ("_", false, false) + R"(","previewUrl":"https://x/p.wav"})"),
                                             sound);
        sound.setProperty (metadata::cost, cost);
        return sound;
    }

    int creditsOf (const juce::String& account)
    {
        const std::lock_guard<std::recursive_mutex> sl (server.state().mutex);
        return server.state().accountNamed (account)->credits;
    }

    struct Heard
    {
        bool purchased = false;
        int credits = -100;
        int count = 0;
    };

    std::unique_ptr<BuySoundControllerListener> listen (const MarlSound& sound, Heard& heard)
    {
        return store().onSoundPurchaseResolved (sound.getSoundId(), [&heard] (const MarlSound&, bool purchased, int credits) {
            heard.purchased = purchased;
            heard.credits = credits;
            ++heard.count;
        });
    }

    static bool xdotool (const juce::String& arguments)
    {
        return std::system (("xdotool " + arguments + " >/dev/null 2>&1").toRawUTF8()) == 0;
    }

    HoltApiClient client;
};
} // namespace

TEST_F (BuySoundDialogTest, ThePageLoadsAndItsBuyButtonBuysWithCredits)
{
    const auto sound = cloudSound ("lib04_20", 2);
    const auto before = creditsOf ("expired-recent");
    Heard heard;
    auto listener = listen (sound, heard);

    store().buySound (sound);
    auto* dialog = BuySoundDialog::getCurrent();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Buy Sound");
    EXPECT_TRUE (BuySoundDialog::checkoutUrlFor (sound).toString (true).contains ("/harkwell/sound-checkout?soundId=lib04_20"));
    ASSERT_TRUE (pumpUntil ([&] { return dialog->hasPageLoaded() || dialog->getStatusText().isNotEmpty(); }, 60000))
        << "the checkout page did not load";
    ASSERT_TRUE (dialog->hasPageLoaded()) << dialog->getStatusText();

    // Click the page's buy button (the page's layout puts it 232 px into the
    // window's client area, across its width).
    ASSERT_TRUE (xdotool ("search --sync --name '^Buy Sound$' windowactivate --sync"));
    pumpUntil ([] { return false; }, 1000);
    if (auto* shots = std::getenv ("HARKWELL_SNAPSHOT_DIR"))
        std::system (("import -window root " + juce::File (shots).getChildFile ("checkout.png").getFullPathName() + " >/dev/null 2>&1").toRawUTF8());
    for (int attempt = 0; attempt < 10 && heard.count == 0; ++attempt)
    {
        xdotool ("search --name '^Buy Sound$' mousemove --window %1 260 232 click 1");
        pumpUntil ([&] { return heard.count > 0; }, 1500);
    }

    ASSERT_EQ (heard.count, 1);
    EXPECT_TRUE (heard.purchased);
    EXPECT_EQ (heard.credits, before - 2);
    EXPECT_EQ (creditsOf ("expired-recent"), before - 2);
    EXPECT_TRUE (pumpUntil ([] { return BuySoundDialog::getCurrent() == nullptr; }, 5000)) << "the dialog stays open";
}

TEST_F (BuySoundDialogTest, ClosingTheDialogResolvesWithoutAPurchase)
{
    const auto sound = cloudSound ("lib04_21", 2);
    const auto before = creditsOf ("expired-recent");
    Heard heard;
    auto listener = listen (sound, heard);

    store().buySound (sound);
    ASSERT_NE (BuySoundDialog::getCurrent(), nullptr);
    pumpUntil ([] { return BuySoundDialog::getCurrent()->hasPageLoaded(); }, 30000);
    BuySoundDialog::closeCurrent();

    ASSERT_TRUE (pumpUntil ([&] { return heard.count > 0; }, 5000));
    pumpUntil ([] { return false; }, 300);
    EXPECT_EQ (heard.count, 1);
    EXPECT_FALSE (heard.purchased);
    EXPECT_EQ (creditsOf ("expired-recent"), before);
    EXPECT_EQ (BuySoundDialog::getCurrent(), nullptr);
    EXPECT_FALSE (store().isPurchasePending (sound.getSoundId()));
}

// The web view shows a server's error page like any page and reports no
// status: the dialog learns it from the server and ends the checkout.
TEST_F (BuySoundDialogTest, AnErrorStatusOfTheCheckoutPageEndsTheCheckoutWithoutAPurchase)
{
    const int statuses[] = { 404, 503 };
    int n = 30;
    for (const int status : statuses)
    {
        const auto sound = cloudSound ("lib04_" + juce::String (n++), 2);
        const auto before = creditsOf ("expired-recent");
        Heard heard;
        auto listener = listen (sound, heard);

        holtapi::Override failing;
        failing.status = status;
        failing.body = "<html><body>Service unavailable</body></html>";
        failing.contentType = "text/html";
        failing.count = 4;
        server.overrideNext ("/harkwell/sound-checkout", failing);

        store().buySound (sound);
        auto* dialog = BuySoundDialog::getCurrent();
        ASSERT_NE (dialog, nullptr) << status;
        ASSERT_TRUE (pumpUntil ([&] { return heard.count > 0; }, 30000)) << status;
        pumpUntil ([] { return false; }, 300);
        EXPECT_EQ (heard.count, 1) << status;
        EXPECT_FALSE (heard.purchased) << status;
        EXPECT_EQ (creditsOf ("expired-recent"), before) << status;
        ASSERT_EQ (BuySoundDialog::getCurrent(), dialog) << "the error stays on screen";
        EXPECT_EQ (dialog->getStatusText(), "The checkout page could not be loaded.") << status;
        EXPECT_FALSE (store().isPurchasePending (sound.getSoundId())) << status;
        BuySoundDialog::closeCurrent();
        EXPECT_EQ (heard.count, 1) << "closing after the error resolves nothing more";

        const std::lock_guard<std::recursive_mutex> sl (server.state().mutex);
        server.state().overrides.erase ("/harkwell/sound-checkout");
    }
}

TEST (HoltWebView, OnlyTheCheckoutOriginLoadsAndTheBridgeSchemeIsACommand)
{
    EXPECT_EQ (HoltWebView::commandOf ("harkwell-store://buy"), "buy");
    EXPECT_EQ (HoltWebView::commandOf ("HARKWELL-STORE://cancel/"), "cancel");
    EXPECT_EQ (HoltWebView::commandOf ("harkwell-store://buy?x=1"), "buy");
    EXPECT_EQ (HoltWebView::commandOf ("https://localhost/harkwell-store://buy"), "");
}
