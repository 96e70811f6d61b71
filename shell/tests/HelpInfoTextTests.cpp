/*
 * Checks the fixed help texts and links as data: the form and uniqueness of the ids, the line
 * structure of two long descriptions, and the scheme and endings of the web addresses. Nothing
 * here needs a window or a message loop, so these are plain tests without the GUI fixture.
 */
#include "HelpInfoConstants.h"
#include "HelpInfoText.h"

#include <gtest/gtest.h>

TEST (HelpInfoText, IdsAreFiveDigitsAndUnique)
{
    using namespace HelpInfoText;
    // The list is kept by hand: an id left out of it is not compared with the others, so a new
    // help entry needs a line here too.
    const juce::String ids[] = { Collections::CollectionPanelMainId, Collections::CollectionId, Collections::SectionId,
                                 Collections::AllButtonId, Collections::TargetButtonId, Collections::AddCollectionId,
                                 Collections::CustomizeColId, Collections::WatchedFolderCollectionId,
                                 ResultsList::ResultsMainId, ResultsList::ColumnViewId, ResultsList::ResultsIconId,
                                 ResultsList::FilterBubbleId, FileInfoPanel::FileInfoMainId,
                                 FileInfoPanel::FileArtworkId, WaveformArea::WaveformViewId,
                                 WaveformArea::WaveformDnDId, WaveformArea::TimelineId, WaveformArea::LevelMetersId,
                                 WaveformArea::ChannelButtonsId, WaveformArea::SumToMonoId,
                                 WaveformArea::PlayButtonId, WaveformArea::ReverseButtonId, WaveformArea::LoopButtonId,
                                 WaveformArea::GainSliderId, WaveformArea::SpeedSliderId,
                                 WaveformArea::WaveformZoomId, WaveformArea::EnableClipSelectorsButtonId,
                                 Export::SendPanelId, TopBar::SearchBarId, BottomBar::StatusBarId,
                                 BottomBar::SelectedItemsCountId, BottomBar::FilePropertiesId,
                                 ImportPanel::ImportPanelId, HelpPanel::HelpPanelId, AccountPanel::AccountPanelId };
    juce::StringArray seen;
    for (const auto& id : ids)
    {
        // The length check is needed beside the digit check, because an empty string also contains
        // only digits.
        EXPECT_EQ (id.length(), 5) << id;
        EXPECT_TRUE (id.containsOnly ("0123456789")) << id;
        // Looked up before it is added, so an id is compared with the ones ahead of it and never
        // with itself.
        EXPECT_FALSE (seen.contains (id)) << id;
        seen.add (id);
    }
}

TEST (HelpInfoText, MultiLineDescriptions)
{
    const auto section = juce::StringArray::fromLines (HelpInfoText::Collections::SectionDescription);
    // Blank lines count: the second of the five is empty.
    ASSERT_EQ (section.size(), 5);
    EXPECT_EQ (section[0], "The Collections Panel is broken down into 3 main sections: ");
    EXPECT_EQ (section[1], "");
    EXPECT_TRUE (section[4].endsWith ("don't sync with your account"));

    const auto& search = HelpInfoText::TopBar::SearchBarDescription;
    EXPECT_TRUE (search.endsWith ("(implied) AND operator.\n\n"));
    // The two closing newlines are cut off first, so that the 18 lines are counted without the
    // blank end.
    const auto lines = juce::StringArray::fromLines (search.dropLastCharacters (2));
    ASSERT_EQ (lines.size(), 18);
    EXPECT_EQ (lines[5], "\"dog\" == EQUALS the string 'dog' (only _exact_ match 'dog')");
    // The double space is part of the text and must survive edits.
    EXPECT_TRUE (lines[1].contains ("spaces.  Use"));
}

TEST (HelpInfoConstants, LinksAreHttpsAndTheTwoPathsAreFixed)
{
    using namespace HelpInfoConstants;
    for (const auto& link : { HarkwellManualBaseUrl, HarkwellFAQBaseUrl, HarkwellSlackWorkspace,
                              HarkwellDiscordServer, HarkwellReportABug })
        EXPECT_TRUE (link.startsWith ("https://")) << link;
    EXPECT_TRUE (HarkwellManualBaseUrl.endsWith ("/harkwell/user-guide"));
    EXPECT_TRUE (HarkwellFAQBaseUrl.endsWith ("/help-center/harkwell"));
}
