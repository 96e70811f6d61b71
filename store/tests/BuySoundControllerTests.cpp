/*
 * Runs the purchase controller against a local web API server and checks three things together:
 * what its listeners hear, what the server charges the account, and whether a purchase is still
 * pending. A test subscribes listeners, calls buySound, pumps the message loop until a resolution
 * lands in the shared list, then reads that list. The controller is a single instance shared
 * between tests, so the fixture hands it a client, a checkout presenter and a signed-in account
 * beforehand and takes them back afterwards.
 */
#include "WebApiTestSupport.h"

#include <BuySoundController.h>
#include <DatabaseFieldNames.h>
#include <HoltApiClient.h>
#include <OfflineMode.h>

#include <vector>

namespace
{
/** One resolution as a listener heard it. */
struct Heard
{
    juce::String who;
    juce::String soundId;
    bool purchased = false;
    // Starts at a value no test expects, apart from the -1 that the checkout callbacks below pass
    // with a refusal.
    int credits = -100;
};

class BuySoundTest : public WebApiFixture
{
protected:
    void SetUp() override
    {
        Options::getInstance()->setHideBuySoundPopup (true);
        signInAs ("expired-recent");
        store().setApiClient (&client);
        store().setCheckoutPresenter (nullptr);
    }

    void TearDown() override
    {
        // The controller outlives this fixture, so it must let go of the client before that member
        // is destroyed.
        store().setApiClient (nullptr);
        store().setCheckoutPresenter (nullptr);
        Options::getInstance()->setHideBuySoundPopup (false);
        signOutQuietly();
    }

    static BuySoundController& store() { return BuySoundController::getInstance(); }

    /** A cloud sound of the stand-in's catalogue with a cost. */
    static MarlSound cloudSound (const juce::String& id, int cost)
    {
        MarlSound sound;
        // The library id is the part of the sound id before the first underscore: "lib04_7" gives
        // "lib04".
        HoltApiClient::parseJsonToMarlSound (juce::JSON::parse (R"({"clientId":")" + id + R"(","libraryId":")" + id.upToFirstOccurrenceOf ("_", false, false)
                                                                + R"(","previewUrl":"https://x/p.wav"})"),
                                             sound);
        sound.setProperty (metadata::cost, cost);
        return sound;
    }

    /** Registers a listener that appends what it hears. */
    std::unique_ptr<BuySoundControllerListener> listen (const juce::String& who, const juce::String& soundId)
    {
        auto record = [this, who] (const MarlSound& s, bool purchased, int credits) { heard.push_back ({ who, s.getSoundId(), purchased, credits }); };
        // An empty id subscribes to the resolutions of any sound. The subscription lasts as long
        // as the returned object, so callers must keep it in a variable.
        return soundId.isEmpty() ? store().onSoundPurchaseResolved (record) : store().onSoundPurchaseResolved (soundId, record);
    }

    int creditsOf (const juce::String& account)
    {
        const std::lock_guard<std::recursive_mutex> sl (server.state().mutex);
        return server.state().accountNamed (account)->credits;
    }

    bool settle()
    {
        // Returns at the first resolution, or at once if the list already holds one; tests pump a
        // little longer afterwards to catch surplus calls.
        return pumpUntil ([this] { return ! heard.empty(); });
    }

    HoltApiClient client;
    std::vector<Heard> heard;
};
} // namespace

TEST_F (BuySoundTest, WithoutPopupBuysAtOnceChargesAndTellsListenersLastFirst)
{
    const auto sound = cloudSound ("lib04_7", 1);
    ASSERT_TRUE (sound.isPurchasable());
    const auto before = creditsOf ("expired-recent");
    const auto soundId = sound.getSoundId();

    // The subscription order matters: resolutions are expected in reverse, with the listener for
    // any sound taking its turn among the others. The one for lib04_8 must stay silent, hence
    // three records from four listeners.
    auto first = listen ("first", soundId);
    auto any = listen ("any", {});
    auto last = listen ("last", soundId);
    auto otherSound = listen ("other", "lib04_8");

    store().buySound (sound);
    ASSERT_TRUE (settle());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    ASSERT_EQ (heard.size(), 3u);
    EXPECT_EQ (heard[0].who, "last");
    EXPECT_EQ (heard[1].who, "any");
    EXPECT_EQ (heard[2].who, "first");
    for (const auto& h : heard)
    {
        EXPECT_TRUE (h.purchased);
        EXPECT_EQ (h.soundId, soundId);
        EXPECT_EQ (h.credits, before - 1);
    }
    EXPECT_EQ (creditsOf ("expired-recent"), before - 1);
    EXPECT_FALSE (store().isPurchasePending (soundId));
}

TEST_F (BuySoundTest, EveryRefusalEndsInOneFalseResolution)
{
    struct Case
    {
        const char* what;
        std::function<void()> prepare;
        MarlSound sound;
    };
    const std::vector<Case> cases = {
        { "not enough credits", [] { signInAs ("credits0"); }, cloudSound ("lib04_9", 2) },
        { "offline", [] { signOutQuietly(); }, cloudSound ("lib04_10", 2) },
        { "no web API client", [] { BuySoundController::getInstance().setApiClient (nullptr); }, cloudSound ("lib04_11", 2) },
        { "checkout closed", [] {
             Options::getInstance()->setHideBuySoundPopup (false);
             BuySoundController::getInstance().setCheckoutPresenter ([] (const MarlSound&, auto done) { done (false, -1); });
         },
          cloudSound ("lib04_12", 2) },
    };

    for (const auto& c : cases)
    {
        // The framework has already run SetUp once and will run TearDown again at the end, so both
        // must bear repeating. Each case needs a fresh start because prepare signs out, drops the
        // client or changes the pop-up option.
        SetUp();
        c.prepare();
        // A record left from the previous case would make settle return at once and spoil the
        // count.
        heard.clear();
        auto listener = listen ("one", c.sound.getSoundId());
        store().buySound (c.sound);
        EXPECT_TRUE (settle()) << c.what;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        ASSERT_EQ (heard.size(), 1u) << c.what;
        EXPECT_FALSE (heard[0].purchased) << c.what;
        EXPECT_FALSE (store().isPurchasePending (c.sound.getSoundId())) << c.what;
        TearDown();
    }
}

TEST_F (BuySoundTest, NothingForASoundThatIsNotPurchasable)
{
    auto free = cloudSound ("lib04_14", 0);
    auto listener = listen ("one", free.getSoundId());
    store().buySound (free);
    store().buySound (MarlSound());
    // There is no event to wait for, so silence is judged over a fixed 200 ms.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_TRUE (heard.empty());
    EXPECT_FALSE (store().isPurchasePending (free.getSoundId()));
}

TEST_F (BuySoundTest, AfterThePageAskedToBuyOnlyTheReplyResolves)
{
    // The page asks to buy, then the dialog closes before the reply.
    Options::getInstance()->setHideBuySoundPopup (false);
    // The refusal arrives while the purchase is under way and must not reach the listener.
    store().setCheckoutPresenter ([] (const MarlSound& s, auto done) {
        BuySoundController::getInstance().purchaseSound (s);
        done (false, -1);
    });
    const auto sound = cloudSound ("lib04_15", 3);
    const auto before = creditsOf ("expired-recent");
    auto listener = listen ("one", sound.getSoundId());

    store().buySound (sound);
    store().buySound (sound); // joins the pending purchase
    ASSERT_TRUE (settle());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    // Two buySound calls give one resolution and one charge: with a cost of 3 the balance is
    // before - 3, where a second charge would make it before - 6.
    ASSERT_EQ (heard.size(), 1u);
    EXPECT_TRUE (heard[0].purchased);
    EXPECT_EQ (heard[0].credits, before - 3);
}

TEST_F (BuySoundTest, AListenerRemovedDuringTheWalkIsNotCalled)
{
    const auto sound = cloudSound ("lib04_16", 1);
    std::unique_ptr<BuySoundControllerListener> victim, remover;
    // Subscribed first and so called last, which lets the remover end this subscription before its
    // turn comes.
    victim = listen ("victim", sound.getSoundId());
    remover = store().onSoundPurchaseResolved (sound.getSoundId(), [&] (const MarlSound&, bool, int) {
        heard.push_back ({ "remover", {} });
        victim.reset();
        // Kept as the last statement, so the callback uses nothing it captured once its own
        // subscription has ended.
        remover.reset(); // its own subscription too
    });

    // resolve calls the listeners before it returns, so no pumping is needed here.
    store().resolve (sound, false, 5);
    ASSERT_EQ (heard.size(), 1u);
    EXPECT_EQ (heard[0].who, "remover");
    EXPECT_EQ (victim, nullptr);

    store().resolve (sound, false, 5);
    EXPECT_EQ (heard.size(), 1u);
}
