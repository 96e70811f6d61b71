// The "Buy Sound" dialog on a private X display, with the checkout page of
// the web API's local stand-in in the web view.
#include "WebApiTestSupport.h"

#include <BuySoundController.h>
#include <BuySoundDialog.h>
#include <DatabaseFieldNames.h>
#include <HoltApiClient.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace
{
// Under ThreadSanitizer (scripts/tsan.sh) the web engine's process, a copy of
// this instrumented program, starts about five times as slowly: a round of
// the busy-page test took about 14 s on a busy machine, against under 3 s.
#if defined(__SANITIZE_THREAD__)
constexpr int slowdown = 5;
#else
constexpr int slowdown = 1;
#endif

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

    // "Don't show this again" is shown whole, in the size of the status
    // beside it (the check box draws its label at its height + 1 unless told).
    const auto& box = BuySoundDialog::getCurrent()->skipCheckbox;
    auto size = (double) box.getProperties().getWithDefault ("fontSize", -1.0);
    if (size < 0.0)
        size = box.getHeight() + 1.0;
    EXPECT_LE (size, 16.0);
    EXPECT_LE (juce::Font ((float) size).getStringWidth (box.getText()), box.getWidth() - box.getHeight() - 6) << "label clipped";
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

namespace
{
/** Ends the test process when the test has not finished in time: a hang in
    the message thread would otherwise hold the run until ctest's limit, with
    no word of where it stopped. */
class Watchdog
{
public:
    Watchdog (const char* what, int seconds)
        : thread ([this, what, seconds] {
              std::unique_lock<std::mutex> sl (mutex);
              if (! done.wait_for (sl, std::chrono::seconds (seconds), [this] { return finished; }))
              {
                  std::fprintf (stderr, "HUNG: %s\n", what);
                  std::fflush (stderr);
                  std::_Exit (3);
              }
          })
    {
    }

    ~Watchdog()
    {
        {
            const std::lock_guard<std::mutex> sl (mutex);
            finished = true;
        }
        done.notify_all();
        thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread thread;
};

/** The web engine's processes this process started and has not reaped. */
int engineProcesses()
{
    int count = 0;
    const auto self = juce::String ((int) getpid());
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
        // "pid (name) state ppid ..."
        const auto ppid = stat.fromLastOccurrenceOf (")", false, false).trim().fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false);
        if (ppid != self)
            continue;
        juce::MemoryBlock cmdline; // arguments apart by NULs
        entry.getFile().getChildFile ("cmdline").loadFileAsData (cmdline);
        for (size_t i = 0; i < cmdline.getSize(); ++i)
            if (cmdline[i] == 0)
                cmdline[i] = ' ';
        if (cmdline.toString().contains ("--juce-gtkwebkitfork-child"))
            ++count;
    }
    return count;
}
} // namespace

// A page that keeps navigating keeps the web engine sending events to the
// application; closing the dialog between them must not wait for ever.
TEST_F (BuySoundDialogTest, ClosingWhileThePageKeepsSendingEventsNeverHangs)
{
    holtapi::Override busy;
    busy.body = "<html><body>Checkout<script>"
                "setInterval (function() { location.href = 'harkwell-store://ping'; }, 1);"
                "</script></body></html>";
    busy.contentType = "text/html";
    busy.count = 1000;
    server.overrideNext ("/harkwell/sound-checkout", busy);

    Watchdog watchdog ("closing the Buy Sound dialog while its page sends events", 120 * slowdown);
    for (int round = 0; round < 8; ++round)
    {
        const auto sound = cloudSound ("lib04_" + juce::String (40 + round), 2);
        Heard heard;
        auto listener = listen (sound, heard);

        store().buySound (sound);
        auto* dialog = BuySoundDialog::getCurrent();
        ASSERT_NE (dialog, nullptr);
        int pings = 0;
        auto* view = dialog->getWebView();
        view->onCommand = [&pings, forward = view->onCommand] (const juce::String& command) {
            ++pings;
            forward (command);
        };
        ASSERT_TRUE (pumpUntil ([&] { return pings >= 3 + round; }, 30000 * slowdown)) << "the page sends no events in round " << round;

        EXPECT_EQ (engineProcesses(), 1) << round;

        BuySoundDialog::closeCurrent();
        EXPECT_EQ (BuySoundDialog::getCurrent(), nullptr) << round;
        EXPECT_EQ (heard.count, 1) << round;
        EXPECT_FALSE (heard.purchased) << round;
        EXPECT_EQ (engineProcesses(), 0) << "the engine's process outlives the dialog";
    }

    const std::lock_guard<std::recursive_mutex> sl (server.state().mutex);
    server.state().overrides.erase ("/harkwell/sound-checkout");
}

TEST (HoltWebView, OnlyTheCheckoutOriginLoadsAndTheBridgeSchemeIsACommand)
{
    EXPECT_EQ (HoltWebView::commandOf ("harkwell-store://buy"), "buy");
    EXPECT_EQ (HoltWebView::commandOf ("HARKWELL-STORE://cancel/"), "cancel");
    EXPECT_EQ (HoltWebView::commandOf ("harkwell-store://buy?x=1"), "buy");
    EXPECT_EQ (HoltWebView::commandOf ("https://localhost/harkwell-store://buy"), "");
}
