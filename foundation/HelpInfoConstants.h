#pragma once

#include <juce_core/juce_core.h>

/** The help links of the Help menu and of the manual shortcut. The hosts,
    workspace and invitation codes and the form are deployment settings; the
    two paths on the help site are fixed. */
namespace HelpInfoConstants
{
inline const juce::String HelpSiteBaseUrl { "https://help.holtmark.com" };
inline const juce::String HarkwellManualBaseUrl { HelpSiteBaseUrl + "/harkwell/user-guide" };
inline const juce::String HarkwellFAQBaseUrl { HelpSiteBaseUrl + "/help-center/harkwell" };
inline const juce::String HarkwellSlackWorkspace { "https://join.slack.com/t/holtmark-community/shared_invite/harkwell" };
inline const juce::String HarkwellDiscordServer { "https://discord.gg/harkwell" };
inline const juce::String HarkwellReportABug { "https://forms.gle/harkwell-report-a-bug" };
} // namespace HelpInfoConstants
