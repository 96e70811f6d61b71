// The account area and the about box, painted headless.

#include "AboutComponent.h"
#include "AccountPanel.h"
#include "MarlAuth.h"
#include "Options.h"
#include "TestLook.h"

#include <gtest/gtest.h>

namespace
{
// Expiry times in these tests are in seconds since the epoch, so a millisecond clock has to be
// divided by 1000 before days are added to it.
constexpr juce::int64 day = 86400;

// The ids that a test checks, by pixel or by the text of a recorded draw call, get colours of
// their own and the rest share grey. A component that asks for the wrong id then shows up as a
// wrong colour.
struct Look : TestLook
{
    Look()
    {
        for (int id : { 0x2000003, 0x2000004, 0x2000005, 0x2000042, 0x2000047, 0x2000057, 0x2000126, 0x2000200 })
            setColour (id, juce::Colours::grey);
        setColour (0x2000110, juce::Colours::lime);
        setColour (0x2000123, juce::Colours::red);
        setColour (0x2000149, juce::Colours::darkblue);
        setColour (0x2000150, juce::Colours::orange);
    }
};

// Puts an account into the sign-in state, as a sign-in would.
void signIn (const juce::String& displayName, int credits, juce::int64 expiry, const juce::String& teamId = {},
             bool restricted = false)
{
    // Only the records are filled in: the status stays as it was and no listener is told. A test
    // has to call updateUI() or updateAuthInfo() afterwards for the popup to take over the new
    // account.
    auto& auth = *MarlAuth::getInstance();
    const std::lock_guard<std::recursive_mutex> sl (auth.mutex);
    auth.user.clearToDefaults();
    auth.user.displayName = displayName;
    auth.user.email = "someone@example.org";
    auth.user.creditsRemaining = credits;
    auth.user.subscription.name = "All Access";
    // The plan name is set even when expiry is 0, so a case without a subscription must hide its
    // block because of the date, not because the name is empty.
    auth.user.subscription.expirationTime = expiry;
    auth.team.clearToDefaults();
    // An empty id stands for no team, although the team name below is filled in all the same.
    auth.team.id = teamId;
    auth.team.name = "Sound Team";
    auth.team.isRestrictedToOwnedLibraries = restricted;
    auth.routes.accountDashboardUrl = "https://localhost/account";
    auth.routes.creditsUrl = "https://localhost/credits";
}

// The image starts fully transparent, so alpha 0 means nothing was painted there; the alpha checks
// below rely on that. Painting goes straight into the image and needs no window on the screen.
juce::Image snapshot (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

struct AccountArea : ::testing::Test
{
    Look look;
    // What the presenters cover; never put on the screen.
    juce::TopLevelWindow mainWindow { "Harkwell", false };
    // Runs before the test body, so components built there already find the colours they ask for.
    void SetUp() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        mainWindow.setSize (1000, 700);
    }
    // JUCE asserts when a look is deleted while it is still the default, so the default is reset
    // before the `look` member goes.
    void TearDown() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }
};
} // namespace

TEST (AccountIcon, InitialsOfDisplayNames)
{
    // The expected values fit one rule: the first character, then the character after the last
    // whitespace, with blanks left out. "ann" has no whitespace, so both are the same letter and
    // give "AA"; "Ann " has nothing after its space and gives "A"; " lee" starts with a blank and
    // gives "L".
    const std::pair<const char*, const char*> cases[] = {
        { "Ann Lee", "AL" },
        { "ann", "AA" },
        { "ann maria  lee", "AL" },
        { "Ann ", "A" },
        { " lee", "L" },
        { "", "" },
        { "   ", "" },
        { "a\tb", "AB" },
        { "x\ny\rz", "XZ" },
    };
    for (const auto& [name, initials] : cases)
        EXPECT_EQ (AccountIcon::initialsOf (juce::String::fromUTF8 (name)), juce::String::fromUTF8 (initials)) << name;
}

TEST (AccountPanel, KindOfAccount)
{
    // The time is passed in, so the results do not depend on the day the test runs.
    const juce::int64 now = 20000 * day + 3600; // an hour into a day
    struct Case
    {
        const char* what;
        juce::int64 expiry;
        const char* teamId;
        bool restricted;
        int kind;
    };
    // With now an hour into day 20000, an expiry one second into day 19998 is 48 h 59 min 59 s old
    // and still counts as a subscription, so a plain 48-hour limit would fail here. Three days
    // back gives 0. A team id decides before any date: the open team has expiry 0 and is still
    // kind 3.
    const Case cases[] = {
        { "no subscription", 0, "", false, 0 },
        { "expiry yesterday", now - day, "", false, 1 },
        { "expiry the day before yesterday, late", 20000 * day - 2 * day + 1, "", false, 1 },
        { "expiry three days ago", now - 3 * day, "", false, 0 },
        { "expiry ahead", now + 30 * day, "", false, 1 },
        { "restricted team", now + 30 * day, "t1", true, 2 },
        { "open team", 0, "t1", false, 3 },
    };
    for (const auto& c : cases)
    {
        Auth::User user;
        user.subscription.expirationTime = c.expiry;
        Auth::Team team;
        team.id = c.teamId;
        team.isRestrictedToOwnedLibraries = c.restricted;
        EXPECT_EQ (AccountPanel::accountKindFor (user, team, now), c.kind) << c.what;
    }
}

TEST_F (AccountArea, ThePopupShowsWhatTheAccountHas)
{
    // updateAuthInfo() takes no time argument, so the expiry dates have to be set relative to the
    // real clock.
    const auto now = juce::Time::currentTimeMillis() / 1000;
    struct Case
    {
        const char* what;
        int credits;
        juce::int64 expiry;
        const char* teamId;
        bool restricted;
        // name, subscription, plan, credits, credits button, team note
        const char* name;
        bool shown[5];
        // Null where the credits block is hidden and its text is not checked.
        const char* creditsText;
    };
    const Case cases[] = {
        { "no subscription", 0, 0, "", false, "Ann Lee", { false, false, true, true, false }, "0" },
        { "subscription", 12, now + 30 * day, "", false, "Ann Lee", { true, false, true, true, false }, "12" },
        { "restricted team", 5, now + 30 * day, "t1", true, "Sound Team", { false, true, false, false, true }, nullptr },
        { "open team", -1, now + 30 * day, "t1", false, "Sound Team", { false, true, true, false, true }, "Unlimited" },
    };

    // One panel serves all the cases, so each update must also hide what the case before had
    // shown: the subscription block is visible in the second case and has to be gone in the third.
    AccountPanel panel;
    panel.setBounds (0, 0, 48, 48);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        signIn ("Ann Lee", c.credits, c.expiry, c.teamId, c.restricted);
        panel.updateAuthInfo();
        auto& popup = panel.popup;

        // The icon keeps the user's own initials even in the team cases, where the popup's name
        // line shows the team.
        EXPECT_EQ (panel.icon.initials, "AL");
        EXPECT_EQ (popup.nameLabel.text, c.name);
        EXPECT_EQ (popup.emailLabel.getText(), "someone@example.org");
        EXPECT_EQ (popup.subscriptionBlock.isVisible(), c.shown[0]);
        EXPECT_EQ (popup.planBlock.isVisible(), c.shown[1]);
        EXPECT_EQ (popup.creditsBlock.isVisible(), c.shown[2]);
        EXPECT_EQ (popup.creditsButton.isVisible(), c.shown[3]);
        EXPECT_EQ (popup.teamNote.isVisible(), c.shown[4]);
        if (c.shown[0])
        {
            EXPECT_EQ (popup.subscriptionBlock.valueLabel.getText(), "All Access");
        }
        if (c.shown[1])
        {
            EXPECT_EQ (popup.planBlock.valueLabel.getText(), "HOLT Teams");
        }
        if (c.creditsText != nullptr)
        {
            EXPECT_EQ (popup.creditsBlock.valueLabel.getText(), c.creditsText);
        }
    }
}

TEST_F (AccountArea, ThePopupsHeightFollowsItsRows)
{
    AccountPopup popup;
    signIn ("Ann Lee", 3, 0);
    // The popup stands alone here, with no panel to work out the kind, so it is set by hand before
    // updateUI() lays out the rows.
    popup.accountKind = 0;
    popup.updateUI();
    // name 24 + email, account button, credits block, credits button,
    // separator, switch, log-out, with their gaps and the margins
    EXPECT_EQ (popup.getIdealHeight(), 52 + 24 + 113 + 58 + 34 + 40);

    // The arguments are the right edge and the top to hang from: 500 - 260 gives x 240, and a gap
    // of 4 gives y 44. The height is the sum above, 321.
    popup.show (500, 40);
    EXPECT_EQ (popup.getBounds(), juce::Rectangle<int> (240, 44, 260, 321));
    EXPECT_EQ (popup.closeButton.getBounds(), juce::Rectangle<int> (232, 10, 16, 16));
    EXPECT_EQ (popup.logOutButton.getBottom(), 321 - 20);
    EXPECT_EQ (popup.autoLogoutSwitch.getHeight(), 12);

    // A name that needs two lines makes it 24 pixels taller.
    signIn ("Bartholomew Maximilian Fitzgerald-Worthington of Kensington", 3, 0);
    popup.updateUI();
    EXPECT_EQ (popup.getIdealHeight(), 321 + 24);

    // A team: plan, credits, the note; no credits button.
    signIn ("Ann", 3, 0, "t1", false);
    popup.accountKind = 3;
    popup.updateUI();
    // How many lines the note wraps to depends on the font, so the count is measured. One line
    // would give 355 + 24 = 379.
    const int noteLines = popup.teamNote.getHeight() / 24;
    EXPECT_GE (noteLines, 1);
    EXPECT_EQ (popup.getIdealHeight(), 52 + 24 + 113 + 2 * 58 + noteLines * 24 + 10 + 40);
    popup.presenter.finishHiding();
}

TEST_F (AccountArea, TheSwitchFollowsTheOptionAndTheButtonsCloseThePopup)
{
    auto& auth = *MarlAuth::getInstance();
    juce::StringArray opened;
    // Records each address instead of starting a browser. The completion callback is not called.
    auth.openInBrowser = [&opened] (const juce::String& url, std::function<void (bool)>) { opened.add (url); return true; };

    AccountPopup popup;
    signIn ("Ann Lee", 3, 0);
    // The option store is shared by the whole process, so the starting value is written before the
    // popup reads it.
    Options::getInstance()->writeBoolOption (Options::optionAutoLogoutOnShutdown, false);
    popup.updateUI();
    EXPECT_FALSE (popup.autoLogoutSwitch.getToggleState());

    int hidden = 0;
    popup.presenter.onHide = [&hidden] { ++hidden; };
    // Shown means both links hold: the popup sits in its presenter, and the presenter in the main
    // window.
    auto shown = [&] { return popup.getParentComponent() == &popup.presenter && popup.presenter.getParentComponent() == &mainWindow; };

    // The switch stores the option and leaves the popup open.
    popup.show (900, 40);
    // triggerClick() only posts the click, so the message loop has to run before its effect can be
    // seen.
    popup.autoLogoutSwitch.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (Options::autoLogoutOnShutdown());
    EXPECT_EQ (hidden, 0);
    EXPECT_TRUE (shown());

    // Changed elsewhere, the switch follows.
    Options::getInstance()->writeBoolOption (Options::optionAutoLogoutOnShutdown, false);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FALSE (popup.autoLogoutSwitch.getToggleState());

    // Each of these buttons closes the popup, so it is shown again before every click.
    auto clickShown = [&] (juce::Button& button) {
        popup.show (900, 40);
        EXPECT_TRUE (shown());
        button.triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    };

    {
        // The two links open a page only while a sign-in address is held, so one is put in first,
        // under the account's lock.
        const std::lock_guard<std::recursive_mutex> sl (auth.mutex);
        auth.authorizeUrl = "https://localhost/sign-in";
    }
    clickShown (popup.accountButton);
    clickShown (popup.creditsButton);
    clickShown (popup.closeButton);
    // Three clicks give two addresses: the close button hides the popup without opening anything.
    EXPECT_EQ (opened, (juce::StringArray { "https://localhost/account", "https://localhost/credits" }));
    EXPECT_EQ (hidden, 3);
    EXPECT_FALSE (shown());

    // With no sign-in page address held (a start from the account file), a
    // link only asks for the address and opens nothing.
    {
        const std::lock_guard<std::recursive_mutex> sl (auth.mutex);
        auth.authorizeUrl.clear();
    }
    clickShown (popup.accountButton);
    EXPECT_EQ (opened.size(), 2);
    EXPECT_EQ (hidden, 4);
    EXPECT_FALSE (shown());
}

TEST_F (AccountArea, BlocksPlaceTheirIconsAndTakeArtworkWhenItArrives)
{
    AccountPopup::LabelBlock credits ("My Credits:", true);
    credits.setBounds (0, 0, 220, 48);
    ASSERT_NE (credits.icon, nullptr);
    // The icon is centred on the lower 24-pixel row, whose middle is y 36: 29 + 14 / 2. The value
    // starts at 26 and keeps 220 - 26 = 194 pixels.
    EXPECT_EQ (credits.icon->getBounds(), juce::Rectangle<int> (-3, 29, 26, 14));
    EXPECT_EQ (credits.valueLabel.getBounds(), juce::Rectangle<int> (26, 24, 194, 24));
    EXPECT_EQ (credits.captionLabel.getBounds(), juce::Rectangle<int> (0, 0, 220, 24));

    AccountPopup::LabelBlock subscription ("Subscription:", false);
    subscription.setBounds (0, 0, 220, 48);
    EXPECT_EQ (subscription.icon, nullptr);
    EXPECT_EQ (subscription.valueLabel.getBounds(), juce::Rectangle<int> (0, 24, 220, 24));

    juce::StringArray asked;
    juce::Image picture (juce::Image::ARGB, 8, 8, true);
    // Answers within the call, so the icon can be checked right after setIconUrl(). An address
    // with "missing" in it gets an invalid image, as a failed download would.
    subscription.fetchArtwork = [&] (const juce::String& url, std::function<void (juce::Image)> done) {
        asked.add (url);
        done (url.contains ("missing") ? juce::Image() : picture);
    };

    // An empty address must not be fetched at all: `asked` ends up with the other two only.
    subscription.setIconUrl ("");
    subscription.setIconUrl ("https://localhost/missing.png");
    EXPECT_EQ (subscription.icon, nullptr);
    subscription.setIconUrl ("https://localhost/plan.png");
    ASSERT_NE (subscription.icon, nullptr);
    EXPECT_EQ (subscription.icon->getBounds(), juce::Rectangle<int> (0, 26, 20, 20));
    EXPECT_EQ (subscription.valueLabel.getX(), 26);
    EXPECT_EQ (asked, (juce::StringArray { "https://localhost/missing.png", "https://localhost/plan.png" }));
}

TEST_F (AccountArea, IconDiscMarkAndPopupBackground)
{
    AccountPanel panel;
    panel.setBounds (0, 0, 60, 40);
    // The 32-pixel icon is centred in the panel: (60 - 32) / 2 = 14 and (40 - 32) / 2 = 4.
    EXPECT_EQ (panel.icon.getBounds(), juce::Rectangle<int> (14, 4, 32, 32));
    EXPECT_EQ (panel.icon.notification.getBounds(), juce::Rectangle<int> (23, 1, 8, 8));

    // No initials: only the translucent disc.
    panel.icon.initials.clear();
    auto image = snapshot (panel.icon);
    // 0x1A is 26 of 255, about a tenth. The first point is the centre, where initials would be
    // drawn; the second lies about 11 pixels from it, inside the radius of 16.
    EXPECT_EQ (image.getPixelAt (16, 16).getAlpha(), 0x1A);
    EXPECT_EQ (image.getPixelAt (8, 24).getAlpha(), 0x1A);

    // The mark: red offline, the online colour once connected.
    image = snapshot (panel.icon.notification);
    EXPECT_EQ (image.getPixelAt (4, 4), juce::Colours::red);
    panel.icon.notification.online = true;
    image = snapshot (panel.icon.notification);
    EXPECT_EQ (image.getPixelAt (4, 4), juce::Colours::lime);

    // A click on the icon opens the popup below the panel, right edges aligned.
    mainWindow.addAndMakeVisible (panel);
    // The panel's right edge is 760 and its bottom 50, so the popup belongs at x 760 - 260 = 500
    // and y 50 + 4 = 54. Its height depends on the account held at the time and is left out of the
    // comparison.
    panel.setBounds (700, 10, 60, 40);
    panel.icon.onClicked();
    EXPECT_EQ (panel.popup.presenter.getParentComponent(), &mainWindow);
    EXPECT_TRUE (panel.popup.isVisible());
    EXPECT_EQ (panel.popup.getBounds().withHeight (0), juce::Rectangle<int> (500, 54, 260, 0));

    // Drops the calls recorded so far, so that the dialog call found below comes from painting the
    // popup.
    look.calls.clear();
    snapshot (panel.popup);
    panel.popup.presenter.hide();
    panel.popup.presenter.finishHiding();
    EXPECT_TRUE (look.calls.contains ("dialog 260 " + juce::String (panel.popup.getHeight()) + " "
                                      + juce::Colours::darkblue.toString() + " " + juce::Colours::orange.toString()));
}

TEST_F (AccountArea, TheAboutBoxCoversItselfWithThePictureAndShowsTheVersion)
{
    AboutComponent about;
    // Without the picture there is nothing to measure, so the test is skipped rather than failed.
    if (! about.background.isValid())
        GTEST_SKIP() << "no bundle images folder in this run";
    EXPECT_TRUE (about.versionLabel.getText().startsWith ("Harkwell v"));

    about.setSize (800, 600);
    EXPECT_EQ (about.versionLabel.getBounds(), juce::Rectangle<int> (0, 572, 800, 28));
    // The picture (16:9) covers a 4:3 box: scaled to the height, no edge left bare.
    const auto image = snapshot (about);
    // Fitted to the width, the picture would be 800 * 9 / 16 = 450 high and leave 75 bare rows
    // above and below, where three of these points lie. Fitted to the height it is about 1067 wide
    // and reaches all four.
    for (const auto& at : { juce::Point<int> (0, 0), juce::Point<int> (799, 300), juce::Point<int> (400, 599), juce::Point<int> (2, 597) })
        EXPECT_GE (image.getPixelAt (at.x, at.y).getAlpha(), 250) << at.toString();
}
