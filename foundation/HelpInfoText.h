/*
 * Holds the wording of the hover help as string constants, so that code showing help only has to
 * compare ids and display text. Each item is a trio of id, title and description that belong
 * together by name prefix alone; nothing ties them or checks that an id is unique. The first two
 * digits of an id give the area, 00 to 09 in the order of the namespaces, and the last three give
 * the item, with 000 for the area's leading entry. The strings are constant and built during
 * static initialisation, so initialisers of other static objects should not count on them being
 * ready.
 */
#pragma once

#include <juce_core/juce_core.h>

/** The hover-help texts: one namespace per area of the window, and per item
    its help id, title and description. Owners copy them into their
    components' SettableHelpInfoClient fields. Ids are five digits (area,
    then item) and are only ever compared whole. */
namespace HelpInfoText
{
namespace Collections
{
    // Ids are text and their leading zeros count. "00001" is area 00, item 001; turned into a
    // number it becomes 1, and written back as "1" it no longer equals the id.
    inline const juce::String CollectionPanelMainId { "00000" };
    inline const juce::String CollectionPanelMainTitle { "Collections Panel" };
    // The text has no line breaks, so wrapping is left to whatever displays it. A juce::String
    // built from a plain literal expects ASCII: a curly quote or a long dash would trip a debug
    // assertion and needs juce::CharPointer_UTF8 around the literal, as the markers in MarlLogger
    // have.
    inline const juce::String CollectionPanelMainDescription { "The Collections panel allows you to organize your sounds to best suit your workflow needs and also allows you to choose which sounds are included in a search. You can select whether to search through your entire library of sounds and music, or any other combination of collections." };
    inline const juce::String CollectionId { "00001" };
    inline const juce::String CollectionTitle { "Collection" };
    inline const juce::String CollectionDescription { "A single collection contains any number of sounds. For example, it could be used for small playlists of sounds you are putting together into a single scene, or it could be an entire database of thousands of sounds. Collections are very flexible and can be reordered and nested within each other however you like." };
    inline const juce::String SectionId { "00002" };
    inline const juce::String SectionTitle { "Collection Section" };
    // The compiler joins neighbouring literals without a separator, so every line needs its own
    // \n, and a literal holding only \n gives an empty line. Leaving one out would run two section
    // names together. The last line has none, so the text ends without a break. The number 3 in
    // the first line must follow the list when a section is added or removed.
    inline const juce::String SectionDescription {
        "The Collections Panel is broken down into 3 main sections: \n"
        "\n"
        "My Collections - All the collections tied to your Harkwell account \n"
        "Store - Use purchased credits to buy additional sounds from Holtmark \n"
        "System Collections - Collections tied to the current machine that don't sync with your account"
    };
    // The numbering goes from 00002 to 00004. Gaps do no harm because ids are only tested for
    // equality, so existing items need no renumbering when one is added or dropped; a new item
    // just needs an id that is not in use.
    inline const juce::String AllButtonId { "00004" };
    inline const juce::String AllButtonTitle { "Search All Button" };
    // Mentions the Store section by the name that SectionDescription gives it. The two texts are
    // separate literals, so renaming a section means editing both.
    inline const juce::String AllButtonDescription { "The Search All Button is used to quickly enable all collections for searching. Press the dropdown arrow in order to select which of the various sections you want to be included when the All Button is pressed. For example, if you would like to quickly search across all collections but not see anything from the Store, you can uncheck that section here." };
    inline const juce::String TargetButtonId { "00005" };
    inline const juce::String TargetButtonTitle { "Target Collection" };
    // The shortcut is written out as the letter T and is not read from any key mapping. If the key
    // assignment changes, this sentence has to be changed by hand.
    inline const juce::String TargetButtonDescription { "Clicking this button, which shows up only when hovering over the collections, will target this collection. That means when browsing through sounds in the results list, you can now use the 'T' keyboard shortcut to quickly add the selected sounds to the targeted collection." };
    inline const juce::String AddCollectionId { "00006" };
    inline const juce::String AddCollectionTitle { "Add Collection" };
    inline const juce::String AddCollectionDescription { "Creates a new collection as a child of the current collection or section header." };
    inline const juce::String CustomizeColId { "00007" };
    inline const juce::String CustomizeColTitle { "Customize Collection" };
    inline const juce::String CustomizeColDescription { "Opens a popup menu with additional collection properties and actions. See below for more details." };
    inline const juce::String WatchedFolderCollectionId { "00008" };
    inline const juce::String WatchedFolderCollectionTitle { "Watched Folder Collection" };
    // The product name is written into this text and several others in the header instead of being
    // inserted from one constant, so a change of name means searching through all the
    // descriptions.
    inline const juce::String WatchedFolderCollectionDescription { "A Watched Folder collection actively monitors a directory structure from your file system. Any change to sound files in that directory will be automatically scanned and updated in the Harkwell database." };
} // namespace Collections

namespace ResultsList
{
    // The item count starts again at 000 in each area, and the area prefix keeps the ids apart:
    // item 001 is "00001" among the collections and "01001" here.
    inline const juce::String ResultsMainId { "01000" };
    inline const juce::String ResultsMainTitle { "Results List" };
    // Refers to the button by the exact words of ColumnViewTitle below. Users look for that label,
    // so both strings should change together.
    inline const juce::String ResultsMainDescription { "The Results List shows the sounds and metadata matching your current search. Click on the results list header to sort by different fields. Press the Column View Options button in the upper left to select which fields you want displayed in the results list. For some cloud collections, sorting is not possible for some fields. This is a limitation of the various cloud APIs we use." };
    inline const juce::String ColumnViewId { "01001" };
    inline const juce::String ColumnViewTitle { "Column View Options" };
    inline const juce::String ColumnViewDescription { "Use the checkmark boxes to select which columns to view in the results list and which ones to hide." };
    inline const juce::String ResultsIconId { "01002" };
    inline const juce::String ResultsIconTitle { "Location Indicator" };
    // Explains three states of one icon: local file, cloud sound, and cloud sound that costs a
    // credit. One help id covers them all, so a further icon state would need a sentence here and
    // not an item of its own.
    inline const juce::String ResultsIconDescription { "A computer icon represents a local file, that is stored on your device. A cloud icon represents a cloud sound, which is streamed only when clicked on. A cloud icon with a green credit on it indicates that this is a cloud sound which costs a credit to download, but is free to audition." };
    inline const juce::String FilterBubbleId { "01003" };
    inline const juce::String FilterBubbleTitle { "Filter Bubbles" };
    inline const juce::String FilterBubbleDescription { "Filter bubbles show all active search terms and search filters. Press the X button to remove that term or filter from your search. If you have lots of filter bubbles, you can scroll them left and right" };
} // namespace ResultsList

namespace FileInfoPanel
{
    inline const juce::String FileInfoMainId { "02000" };
    inline const juce::String FileInfoMainTitle { "File Info Panel" };
    // Describes two cases, one sound selected and several. For example, two sounds with the same
    // artist but different categories would show the artist and leave out the category. The
    // panel's rule for shared values and this text have to stay in step.
    inline const juce::String FileInfoMainDescription { "The File Info Panel shows the complete metadata and artwork of a selected sound. When multiple sounds are selected in the results list, only the metadata shared by all selected sounds is shown. To edit, double click on a field's value. Right click a value to copy." };
    inline const juce::String FileArtworkId { "02001" };
    inline const juce::String FileArtworkTitle { "File Artwork" };
    inline const juce::String FileArtworkDescription { "This displays any artwork embedded in the audio file. Add your own images to a sound by dragging and dropping an image file to the artwork area." };
} // namespace FileInfoPanel

namespace WaveformArea
{
    // The waveform area uses items 000 to 012, so the next free id is "03013". Three item digits
    // leave room for a thousand entries before an id would run into the following area.
    inline const juce::String WaveformViewId { "03000" };
    inline const juce::String WaveformViewTitle { "Waveform View" };
    inline const juce::String WaveformViewDescription { "Displays the selected sound as a waveform. Here you can also see the playhead state, click around to move the playback position, and set any loop markers by clicking and dragging across the waveform left or right. Use the mousewheel to zoom in and out of the waveform." };
    inline const juce::String WaveformDnDId { "03001" };
    inline const juce::String WaveformDnDTitle { "Waveform Drag and Drop" };
    inline const juce::String WaveformDnDDescription { "Clicking and dragging from the lower area of the waveform allows you to quickly export the audio with a drag and drop action. Once the file is shown as ready to drop you can drop it directly into any other softeware that supports drag and drop." };
    inline const juce::String TimelineId { "03002" };
    inline const juce::String TimelineTitle { "Waveform Timeline" };
    inline const juce::String TimelineDescription { "Shows the time in seconds of the waveform from left to right. Tick markers show further divisions between each time stamp." };
    inline const juce::String LevelMetersId { "03003" };
    inline const juce::String LevelMetersTitle { "Level Meters" };
    inline const juce::String LevelMetersDescription { "Shows the output level in decibels of the audio file as it plays. There is one meter per audio channel." };
    inline const juce::String ChannelButtonsId { "03004" };
    inline const juce::String ChannelButtonsTitle { "Channel Selectors" };
    // Separates what is heard from what is exported: with one channel of a stereo sound selected,
    // both outputs play that channel, but the exported file has a single channel. A change to
    // either the monitoring or the export routing affects its half of the sentence.
    inline const juce::String ChannelButtonsDescription { "Allows you to select which audio channels to play or mute. You can make multiple selections by holding Command and clicking. When only one channel is selected, the output will play as dual mono in left and right outputs, but when actually exporting, it will export only a single mono channel." };
    inline const juce::String SumToMonoId { "03005" };
    inline const juce::String SumToMonoTitle { "Sum to Mono" };
    inline const juce::String SumToMonoDescription { "Sums all audio channels to mono." };
    inline const juce::String PlayButtonId { "03006" };
    inline const juce::String PlayButtonTitle { "Play/Stop" };
    inline const juce::String PlayButtonDescription { "Toggles the audio playback." };
    inline const juce::String ReverseButtonId { "03007" };
    inline const juce::String ReverseButtonTitle { "Reverse" };
    inline const juce::String ReverseButtonDescription { "Reverses the audio playback." };
    inline const juce::String LoopButtonId { "03008" };
    inline const juce::String LoopButtonTitle { "Loop" };
    // Covers playback with and without markers. In a 10-second sound with markers at 2 and 5
    // seconds, the text promises that the 3 seconds between them repeat; with no markers the whole
    // 10 seconds do.
    inline const juce::String LoopButtonDescription { "Loops the audio playback. This will cause the playback to automatically loop back to the beginning (or loop start marker) when it reaches the end of the sound (or a loop end marker)." };
    inline const juce::String GainSliderId { "03009" };
    inline const juce::String GainSliderTitle { "Gain Slider" };
    // Gain and speed are described as opposites. Gain affects monitoring only, so raising it by 6
    // dB leaves an exported file at its old level, whereas SpeedSliderDescription says a changed
    // speed goes into the export. Keep the two texts consistent when the export path changes.
    inline const juce::String GainSliderDescription { "Adjusts the gain of the output playback for monitoring purposes only. This will not be reflected in the output level meter, nor will changes in gain get added to exported audio. Double click to immediately reset to zero additional gain." };
    inline const juce::String SpeedSliderId { "03010" };
    inline const juce::String SpeedSliderTitle { "Speed Slider" };
    inline const juce::String SpeedSliderDescription { "Adjusts the speed and pitch of the audio playback. Any changes to speed will be included when exporting the audio. Slide right to increase speed and left to decrease. Double click to immediately reset it to zero." };
    inline const juce::String WaveformZoomId { "03011" };
    inline const juce::String WaveformZoomTitle { "Waveform Zoom Slider" };
    inline const juce::String WaveformZoomDescription { "Adjusts the vertical zoom of the waveform. This will remain set even when selecting other sounds. Double click to reset immediately back to no zoom." };
    inline const juce::String EnableClipSelectorsButtonId { "03012" };
    inline const juce::String EnableClipSelectorsButtonTitle { "Enable Clip Selectors" };
    inline const juce::String EnableClipSelectorsButtonDescription { "Enables the clip selectors, allowing you to set both the start and end clip selectors in addition to the position selector." };
} // namespace WaveformArea

namespace Export
{
    inline const juce::String SendPanelId { "04000" };
    inline const juce::String SendPanelTitle { "Send To Menu" };
    inline const juce::String SendPanelDescription { "Use this menu to set the export preferences. You can select a destination software, audio properties, and various other settings. When ready to export use the green arrow Send Button in order to export your file." };
} // namespace Export

namespace TopBar
{
    inline const juce::String SearchBarId { "05000" };
    inline const juce::String SearchBarTitle { "Search Bar" };
    // Documents the search syntax for users, so it must follow any change to how queries are read.
    // Terms join with AND unless grouped in parentheses with commas. In the closing example, a
    // sound with the words antique, cars and honking matches: antique is equal, cars contains car,
    // and honking starts with honk. With antiques in place of antique it fails, because quotes
    // demand an exact match. Inner quotes are escaped as \" to stay in the literal, and the text
    // ends in two line feeds, which belong to it.
    inline const juce::String SearchBarDescription {
        "Type in search terms here and press enter. Press the magnifying glass icon to access your search history.\n"
        "By default, Harkwell will search for sounds with metadata containing all search terms that are separated by spaces.  Use the following syntax for more advanced searching:\n"
        "\n"
        "SEARCH OPERATORS:\n"
        "dog == CONTAINS the string 'dog' (dog, dogs, bulldog, etc.) [default]\n"
        "\"dog\" == EQUALS the string 'dog' (only _exact_ match 'dog')\n"
        "dog* == STARTSWITH the string 'dog' (dog, dogs, but not bulldog) \n"
        "*dog == ENDSWITH the string 'dog' (dog, bulldog, but not dogs)\n"
        "\n"
        "LOGIC OPERATORS:\n"
        "-dog == NOT: NOT CONTAINS the string 'dog' (excludes any matches that contain 'dog')\n"
        "dog cat == AND: CONTAINS 'dog' AND CONTAINS 'cat' (must contain both terms) [default]\n"
        "(dog, cat) == OR: CONTAINS 'dog' OR CONTAINS 'cat' (matches either term)\n"
        "\n"
        "COMBINING TERMS and OPERATORS:\n"
        "All terms (operands) and operators can be combined, and used in a single query, e.g.:\n"
        "\"antique\" car (horn, honk*) -cartoon == EQUALS 'antique' AND CONTAINS 'car' AND (CONTAINS 'horn' OR STARTSWITH 'honk') AND NOT CONTAINS 'cartoon'\n"
        "...where each term, separated by space, appends the term to the search query with an (implied) AND operator.\n\n"
    };
} // namespace TopBar

namespace BottomBar
{
    inline const juce::String StatusBarId { "06000" };
    inline const juce::String StatusBarTitle { "Status Bar" };
    // Promises both an error message and a retry button in the same place, so the text depends on
    // the status bar offering the two together.
    inline const juce::String StatusBarDescription { "Shows the current state of cloud syncing within Harkwell. If any errors occur during syncing, you will see an error message and a retry button here." };
    inline const juce::String SelectedItemsCountId { "06001" };
    inline const juce::String SelectedItemsCountTitle { "Selected Items Count" };
    inline const juce::String SelectedItemsCountDescription { "Shows the number of files that are currently selected." };
    inline const juce::String FilePropertiesId { "06002" };
    inline const juce::String FilePropertiesTitle { "File Properties" };
    // The second sentence lists the properties as bit depth, sample rate and length. A property
    // added to or removed from that display has to be changed here as well.
    inline const juce::String FilePropertiesDescription { "Shows some basic properties of the selected audio file. Bit depth, sample rate, and file length in seconds." };
} // namespace BottomBar

namespace ImportPanel
{
    inline const juce::String ImportPanelId { "07000" };
    inline const juce::String ImportPanelTitle { "Import Panel" };
    // Names the Collections Panel and says it is on the left, so this text depends on the window
    // layout as well as on the title in the Collections namespace.
    inline const juce::String ImportPanelDescription { "To import your own sounds into Harkwell simply drag and drop files into the app. You can drop files either in the Import Panel, or directly into custom collections in the Collections Panel on the left. Alternatively, you can use a file browser by clicking the Browse button in the Import Panel." };
} // namespace ImportPanel

namespace HelpPanel
{
    inline const juce::String HelpPanelId { "08000" };
    inline const juce::String HelpPanelTitle { "" };
    // The word "here" makes sense only where the help text itself is displayed; shown in a tooltip
    // or a dialog, the sentence would mislead.
    inline const juce::String HelpPanelDescription { "Hover over elements in the UI to learn about their functionality here." };
} // namespace HelpPanel

namespace AccountPanel
{
    // Area 09 is the last one in use. A further area would start at "10000", which keeps the five
    // digits and the two-digit area prefix.
    inline const juce::String AccountPanelId { "09000" };
    inline const juce::String AccountPanelTitle { "Account Panel" };
    inline const juce::String AccountPanelDescription { "View your account info, manage your subscription, purchase credits or logout." };
} // namespace AccountPanel
} // namespace HelpInfoText
