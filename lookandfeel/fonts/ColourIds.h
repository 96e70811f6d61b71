/*
 * Names the integers under which colours are stored in and read from a look-and-feel, so that
 * painting code, the theme loader and the main look agree on them. A theme replaces skin colours,
 * setDependentColours computes the derived group from them, and the remaining ids start from the
 * main look's defaults. JUCE keeps a look's colours in one table, with its own ids in the same
 * space, so two names with one value would overwrite each other. The groups follow where a colour
 * comes from, not numeric order, so check the whole namespace before taking a free value.
 */
#pragma once

/** The program's own colour ids (0x2000000 upward) and the level-meter kit's
    gradient ids, by name. Their defaults are set by MainLookAndFeel's
    constructor, the derived ones by MainLookAndFeel::setDependentColours;
    the 31 ids a theme can name are listed in SkinController::colourIdMap.
    An id that was never set reads as opaque black. */
namespace ColourIds
{
// Skin colours (a theme sets these by name).
constexpr int backgroundA = 0x2000000;
constexpr int backgroundB = 0x2000001;
constexpr int backgroundC = 0x2000002;
constexpr int textA = 0x2000003;
constexpr int textB = 0x2000004;
constexpr int textC = 0x2000005;
constexpr int dimText = 0x2000006;
constexpr int selectedText = 0x2000007;
// Fills a text button that is toggled on, unless the button carries a colour of its own in its
// properties.
constexpr int selectedItem = 0x2000008;
constexpr int hintIcons = 0x2000009;
// Counting goes from 0x2000009 straight to 0x2000010: the values are hexadecimal, but those
// written out in the 0x2000000 block avoid letter digits. Only the colour tags, whose ids are
// computed, reach values such as 0x200017a.
constexpr int iconButtonOn = 0x2000010;
constexpr int iconButtonOff = 0x2000011;
constexpr int iconButtonHover = 0x2000012;
constexpr int iconButtonDisabled = 0x2000013;
constexpr int waveform = 0x2000017;
constexpr int separator = 0x2000018;
constexpr int resultsRowHighlight = 0x2000020;
constexpr int resultsTextHighlight = 0x2000021;
constexpr int resultsSeparator = 0x2000022;
constexpr int browserMissingFileText = 0x2000023;
constexpr int mainBackground = 0x2000040;
constexpr int dragGrip = 0x2000044;
constexpr int panelBackground = 0x2000046;
constexpr int waveformCropHandle = 0x2000047;
constexpr int waveformFadeHandle = 0x2000048;
constexpr int searchIcon = 0x2000113;
constexpr int checkboxBorder = 0x2000137;

// Defaults of the main look.
constexpr int loadingScreenA = 0x2000157;
constexpr int loadingScreenB = 0x2000158;
constexpr int loadingScreenC = 0x2000159;
constexpr int errorText = 0x2000014;
constexpr int clearButtonBackground = 0x2000042;
constexpr int buttonHoverBackground = 0x2000043;
constexpr int multilineLabelText = 0x2000109;
constexpr int loadingBarBackground = 0x2000100;
constexpr int spinnerInner = 0x2000105;
constexpr int spinnerOuter = 0x2000104;
constexpr int thumbnailWaveformMuted = 0x2000154;
constexpr int accountNotificationAlert = 0x2000123;
constexpr int importArrow = 0x2000116;
constexpr int importArrowStrong = 0x2000117;
constexpr int exportTargetPremiere = 0x2000130;
constexpr int exportTargetProTools = 0x2000131;
constexpr int exportTargetReaper = 0x2000132;
constexpr int exportTargetFolder = 0x2000133;
constexpr int exportTargetDragAndDrop = 0x2000134;
constexpr int exportTargetMediaComposer = 0x2000135;
constexpr int popupOutline = 0x2000150;
constexpr int secondaryButtonBackground = 0x2000151;
constexpr int modalOverlay = 0x2000124;
constexpr int collectionCountIcon = 0x2000121;
constexpr int importTreeItemHover = 0x2000119;
constexpr int customizerButtonHover = 0x2000136;
constexpr int customizerOutline = 0x2000143;
constexpr int customizerIconHover = 0x2000144;
constexpr int customizerIcon = 0x2000145;
constexpr int checkboxOn = 0x2000146;
constexpr int checkboxOff = 0x2000147;
constexpr int dragOverlay = 0x2000156;
constexpr int shade1 = 0x2000052;
// The usual fill of a text button; a disabled button gets it even when toggled on. shade3 is
// absent from this run because it is derived, and its id 0x2000054 is taken further down.
constexpr int shade2 = 0x2000053;
constexpr int shade4 = 0x2000055;
// Also paints the centre mark of a slider drawn from its centre.
constexpr int shade5 = 0x2000056;
constexpr int shade6 = 0x2000057;
constexpr int shade7 = 0x2000058;
constexpr int shade8 = 0x2000059;
constexpr int accent2 = 0x2000061;
constexpr int accent6 = 0x2000065;
constexpr int amber = 0x2000066;
constexpr int actionButton = 0x2000200;
constexpr int actionButtonIcon = 0x2000201;
constexpr int actionButtonHover = 0x2000202;
constexpr int actionButtonIconHover = 0x2000203;
constexpr int colourPickerNoColourIcon = 0x2000169;
// The sum is hexadecimal: tag 9 is 0x2000179, tag 10 is 0x200017a and tag 17 is 0x2000181. Every
// value from 0x2000170 to 0x2000181 is therefore taken, though only the first is written out.
constexpr int colourTag0 = 0x2000170; // colour tag n uses colourTag0 + n (0 to 17)
// Raising this claims ids from 0x2000182 upward, which are unused here until 0x2000200. Each new
// tag also needs a default colour, or it reads as black.
constexpr int numColourTags = 18;
constexpr int callToActionPrimaryBackground = 0x2000217;
constexpr int callToActionPrimaryContent = 0x2000218;
constexpr int callToActionSecondaryBackground = 0x2000219;
constexpr int callToActionSecondaryContent = 0x2000220;
constexpr int callToActionTertiaryBackground = 0x2000221;
constexpr int callToActionTertiaryContent = 0x2000222;
constexpr int dropDownItemIcon = 0x2000223;
constexpr int dropDownItemText = 0x2000224;
constexpr int dropDownItemBackground = 0x2000225;
constexpr int dropDownItemHover = 0x2000226;
constexpr int flatButtonPrimaryText = 0x2000227;
constexpr int flatButtonBackground = 0x2000230;
constexpr int webViewErrorIcon = 0x2000067;
constexpr int webViewErrorText = 0x2000068;

// Derived from the skin by setDependentColours.
constexpr int resultsCellText = 0x2000210;
// Changing a skin colour with setColour does not reach this group by itself: run
// setDependentColours after the last setColour, as ButtonLook does in the button tests.
constexpr int resultsCellTextSelected = 0x2000211;
constexpr int resultsCellTextDim = 0x2000212;
constexpr int resultsCellTextMissing = 0x2000213;
constexpr int searchTermText = 0x2000214;
constexpr int searchTermBackground = 0x2000215;
constexpr int colourTagOutlineSelected = 0x2000024;
constexpr int colourTagOutlineHover = 0x2000025;
constexpr int colourTagOutline = 0x2000026;
constexpr int overlayBackground = 0x2000051;
constexpr int shade3 = 0x2000054;
constexpr int accent5 = 0x2000064;
constexpr int popupBackground = 0x2000149;
constexpr int primaryButtonBackground = 0x2000152;
constexpr int loadingBar = 0x2000101;
constexpr int separatorBackground = 0x2000108;
constexpr int thumbnailBackground = 0x2000153;
constexpr int thumbnailErrorText = 0x2000155;
constexpr int missingFileTitleText = 0x2000111;
constexpr int missingFileDetailText = 0x2000112;
constexpr int linkText = 0x2000129;
constexpr int accountNotification = 0x2000110;
constexpr int importTreeItem = 0x2000118;
constexpr int dropTargetValid = 0x2000127;
constexpr int dropTargetInvalid = 0x2000128;
constexpr int labelText = 0x2000126;
constexpr int filterTagText = 0x2000138;
constexpr int filterTagSegmentClose = 0x2000139;
constexpr int filterTagClose = 0x2000140;
constexpr int filterTagCloseDim = 0x2000141;
constexpr int checkmark = 0x2000148;

// The level-meter kit's gradient colours (a theme sets these by name).
constexpr int levelMeterGradientLow = 0x220000e;
// The kit looks its gradient up under its own numbers, so these three cannot be renumbered to fit
// the block above.
constexpr int levelMeterGradientMid = 0x220000f;
constexpr int levelMeterGradientMax = 0x2200010;
} // namespace ColourIds
