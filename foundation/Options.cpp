/*
 * Keeps the application's settings as one XML tree, held in memory and in options.xml, and hands
 * them out as text, numbers, flags, lists and pairs. A typed read goes through readStringOption to
 * readGlobalOption, which loads the file when nothing is loaded and returns a copy of the option's
 * element. A typed write turns its value into text and ends in writeGlobalOption, which takes in
 * the file's current content, replaces the element, writes the file and then posts the change to
 * the listeners. The tree and the file share one lock, while the key constants and per-target key
 * maps further down decide the element names.
 */
#include "Options.h"

#include "ExportConstants.h"
#include "ApiConstants.h"
#include "ResourceUtilities.h"

#include <cstdlib>

JUCE_IMPLEMENT_SINGLETON (Options)

namespace
{
/** The process-wide options tree and the lock that guards it and the file.
    Readers run on worker threads too, while writes run on the message thread. */
struct OptionStore
{
    // Writers hold it from parsing the file until the changed file is written, so two threads of
    // this process cannot each start from the same old content and lose one of the changes.
    juce::CriticalSection lock;
    // An invalid tree means that nothing is loaded. The loading, unloading and removing code all
    // test or set that state, so no separate flag is needed.
    juce::ValueTree globalOptions;
};

OptionStore& store()
{
    // A function-local static is constructed on the first call, even when several threads arrive
    // together, so the lock exists before anyone can take it. It also outlives any single Options
    // object.
    static OptionStore instance;
    return instance;
}

juce::ValueTree parseOptionsFile()
{
    const auto file = Options::getOptionsFile();
    if (! file.existsAsFile())
        return {};

    if (auto xml = juce::XmlDocument::parse (file))
        return juce::ValueTree::fromXml (*xml);

    // Malformed XML ends up here and looks the same to callers as a missing file. For
    // writeGlobalOption this means that the tree in memory stays the basis of the next write.
    return {};
}

/** Loads the file when nothing is loaded yet. Call with the lock held. */
void loadIfNeeded (OptionStore& s)
{
    // Once a tree is loaded, reads do not look at the file again; outside changes come in with the
    // next write or after unloadOptions. While there is no readable file the tree stays invalid,
    // so each read tries to load it again.
    if (! s.globalOptions.isValid())
        s.globalOptions = parseOptionsFile();
}

/** Writes the loaded tree to the file. Call with the lock held. Failures are
    not reported: the tree in memory keeps the values. */
void writeTreeToFile (OptionStore& s)
{
    const auto xml = s.globalOptions.createXml();
    // An invalid tree yields no XML, so an existing file is left alone instead of being replaced
    // by an empty one.
    if (xml == nullptr)
        return;

    const auto file = Options::getOptionsFile();
    const auto folder = file.getParentDirectory();
    // On a first run the Settings folder does not exist yet, and the file could not be created
    // without it.
    if (! folder.isDirectory())
        folder.createDirectory();

    juce::XmlElement::TextFormat format;
    format.dtd = {};
    format.customEncoding = "UTF-8";
    format.lineWrapLength = 60;
    xml->writeTo (file, format);
}

/** The standard atoi conversion (leading blanks, optional sign, digits;
    0 when the text does not start with a number), truncated to 32 bits. */
int atoiTruncated (const juce::String& text)
{
    // Parsing in 64 bits and then keeping the low 32 gives a defined result for large numbers:
    // "4294967297" becomes 1. Text beyond the 64-bit range is first clamped to the largest value,
    // so "99999999999999999999" becomes -1. "12abc" gives 12.
    const auto value = std::strtoll (text.toRawUTF8(), nullptr, 10);
    return static_cast<int> (static_cast<juce::uint32> (static_cast<juce::uint64> (value)));
}

juce::String intText (int value)
{
    return juce::String (value);
}

juce::String doubleText (double value)
{
    // "%f" keeps six decimals, so 0.1234567 is stored as "0.123457" and anything smaller than half
    // a millionth is stored as zero.
    return juce::String::formatted ("%f", value);
}
} // namespace

//==============================================================================
Options::Options() = default;

Options::~Options()
{
    {
        // The store is static and survives this object, so its tree is emptied here; the next read
        // loads the file again. The inner block gives the lock back before the singleton pointer
        // is cleared.
        const juce::ScopedLock sl (store().lock);
        store().globalOptions = {};
    }

    // JUCE's singleton macro needs this call in the destructor; otherwise getInstance would keep
    // returning a pointer to the destroyed object.
    clearSingletonInstance();
}

//==============================================================================
juce::File Options::getOptionsFile()
{
    return ResourceUtilities::getApplicationSupportDirectory().getChildFile ("Settings").getChildFile ("options.xml");
}

juce::File Options::getWindowStatePath()
{
    return ResourceUtilities::getApplicationSupportDirectory().getChildFile ("Settings").getChildFile ("window.state");
}

void Options::unloadOptions()
{
    // Nothing is saved here, because each write already goes to the file at once. A value whose
    // write to the file failed exists only in this tree and is lost with it.
    const juce::ScopedLock sl (store().lock);
    store().globalOptions = {};
}

juce::ValueTree Options::readGlobalOption (juce::String key)
{
    auto& s = store();
    const juce::ScopedLock sl (s.lock);
    loadIfNeeded (s);

    // The key is tested before it becomes a juce::Identifier, which must not be built from empty
    // text.
    if (! s.globalOptions.isValid() || key.isEmpty())
        return {};

    // A ValueTree is a reference to shared data, so returning the child itself would let callers
    // read and change the store without the lock. The copy is detached; for an unknown key it is
    // simply an invalid tree.
    return s.globalOptions.getChildWithName (key).createCopy();
}

// The child's type is the name it is stored under, possibly scoped to a user, while key is only
// the name reported to listeners. An invalid child changes no option but still has the file
// written, and a null key suppresses the notification.
void Options::writeGlobalOption (juce::ValueTree child, const juce::Identifier& key)
{
    {
        auto& s = store();
        const juce::ScopedLock sl (s.lock);

        // Take in what another writer changed in the file meanwhile.
        if (auto parsed = parseOptionsFile(); parsed.isValid())
            s.globalOptions = parsed;

        // Reached when neither the file nor memory holds any options, as on a first launch; the
        // root element is then created here.
        if (! s.globalOptions.isValid())
            s.globalOptions = juce::ValueTree ("Options");

        if (child.isValid())
        {
            const auto existing = s.globalOptions.getChildWithName (child.getType());
            // Lookups return the first child with a given name. If the old element stayed, the new
            // one appended behind it would never be found.
            if (existing.isValid())
                s.globalOptions.removeChild (existing, nullptr);

            // The store takes the caller's tree itself, not a copy, so the caller must not change
            // it after this call.
            s.globalOptions.appendChild (child, nullptr);
        }

        writeTreeToFile (s);
    }

    // The lock has been released and the new value is in the tree, so a listener that reads the
    // option again gets the new value. The key sent is the plain one even when the value was
    // stored for a single user.
    if (key.isValid())
        sendOptionChanged (key);
}

// Unlike writeGlobalOption, this posts no change to the listeners. An empty key removes nothing,
// but a loaded tree is still written to the file.
void Options::removeGlobalOption (juce::String key)
{
    auto& s = store();
    const juce::ScopedLock sl (s.lock);

    if (! s.globalOptions.isValid())
        return;

    if (key.isNotEmpty())
    {
        const auto existing = s.globalOptions.getChildWithName (key);
        if (existing.isValid())
            s.globalOptions.removeChild (existing, nullptr);
    }

    writeTreeToFile (s);
}

juce::String Options::getUserScopedOptionKey (const juce::Identifier& key, const juce::String& userId)
{
    // Without a user id the setting is stored under the plain key.
    if (userId.isEmpty())
        return key.toString();

    // Only characters that are legal in an XML element name keep the plain
    // form; anything else ("#", "@", "$", "%", ".", spaces, non-ASCII) would
    // make the file unreadable, so such ids are stored in hexadecimal.
    const auto candidate = key.toString() + "_" + userId;
    // The test covers key and id together, but only the id is converted below. The key itself must
    // therefore already be legal as an XML element name.
    if (candidate.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-:"))
        return candidate;

    // The length is counted in UTF-8 bytes, not characters, and group size 0 leaves out the spaces
    // between bytes. With key "ExportTarget", the id "a@b" gives "ExportTarget_UserIdHex_614062",
    // while "anna_1" keeps the plain form "ExportTarget_anna_1".
    const auto* bytes = userId.toRawUTF8();
    return key.toString() + "_UserIdHex_" + juce::String::toHexString (bytes, (int) std::strlen (bytes), 0);
}

//==============================================================================
juce::String Options::readStringOption (const juce::Identifier& key, juce::String defaultValue, const juce::String& userId)
{
    const auto child = readGlobalOption (getUserScopedOptionKey (key, userId));

    // The default applies only when the element or its property is missing. A stored empty text is
    // returned as empty, which is why the typed readers test for empty text themselves.
    if (child.isValid() && child.hasProperty ("value"))
        return child.getProperty ("value").toString();

    return defaultValue;
}

void Options::writeStringOption (const juce::Identifier& key, const juce::String& value, const juce::String& userId)
{
    // The element carries the scoped name, while the plain key is passed on separately for the
    // notification.
    juce::ValueTree child { juce::Identifier (getUserScopedOptionKey (key, userId)) };
    child.setProperty ("value", value, nullptr);
    writeGlobalOption (child, key);
}

bool Options::readBoolOption (const juce::Identifier& key, bool defaultValue, const juce::String& userId)
{
    // An empty default makes a missing option and a stored empty text look alike, and both give
    // defaultValue. Other text counts as a number: "1" and "7" are true, "0" is false, and so is
    // the word "true", because it does not start with a digit.
    const auto text = readStringOption (key, {}, userId);
    if (text.isEmpty())
        return defaultValue;

    return atoiTruncated (text) != 0;
}

void Options::writeBoolOption (const juce::Identifier& key, bool value, const juce::String& userId)
{
    writeStringOption (key, value ? "1" : "0", userId);
}

int Options::readIntOption (const juce::Identifier& key, int defaultValue, const juce::String& userId)
{
    const auto defaultText = intText (defaultValue);
    auto text = readStringOption (key, defaultText, userId);
    // The caller's default covers missing and empty text only. Text that is not a number, such as
    // "abc", gives 0.
    if (text.isEmpty())
        text = defaultText;

    return atoiTruncated (text);
}

void Options::writeIntOption (const juce::Identifier& key, int value, const juce::String& userId)
{
    writeStringOption (key, intText (value), userId);
}

double Options::readDoubleOption (const juce::Identifier& key, double defaultValue, const juce::String& userId)
{
    // The default takes the same route through text as a stored value, so it too is rounded to six
    // decimals: a default of 0.1234567 comes back as 0.123457.
    const auto defaultText = doubleText (defaultValue);
    auto text = readStringOption (key, defaultText, userId);
    if (text.isEmpty())
        text = defaultText;

    return text.getDoubleValue();
}

void Options::writeDoubleOption (const juce::Identifier& key, double value, const juce::String& userId)
{
    writeStringOption (key, doubleText (value), userId);
}

juce::StringArray Options::readStringArrayOption (const juce::Identifier& key, juce::StringArray defaultValue,
                                                  const juce::String& userId, const juce::String& separator)
{
    const auto text = readStringOption (key, {}, userId);
    // An empty list is stored as empty text, so reading it back gives defaultValue and not an
    // empty list.
    if (text.isEmpty())
        return defaultValue;

    juce::StringArray items;
    // Every character of separator splits the text on its own, and with no quote characters given,
    // quotes are ordinary text. Empty items are kept: "a,,b" split at "," gives three items.
    items.addTokens (text, separator, {});
    return items;
}

void Options::writeStringArrayOption (const juce::Identifier& key, const juce::StringArray& values,
                                      const juce::String& userId, const juce::String& separator)
{
    // Nothing is escaped, so an item that contains a separator character comes back as several
    // items.
    writeStringOption (key, values.joinIntoString (separator), userId);
}

juce::StringPairArray Options::readStringPairArrayOption (const juce::Identifier& key, juce::StringPairArray defaultValue,
                                                          const juce::String& userId, const juce::String& separator)
{
    // The pairs are stored as two parallel lists under the key with "_keys" and "_vals" appended.
    // Position i in one belongs to position i in the other, so both must be read with the same
    // user id and separator.
    const auto keys = readStringArrayOption (key.toString() + "_keys", {}, userId, separator);
    if (keys.isEmpty())
        return defaultValue;

    const auto values = readStringArrayOption (key.toString() + "_vals", {}, userId, separator);

    // True makes key comparison ignore case, and a later duplicate overwrites the earlier value.
    // Keys "a,b,A" with values "1,2,3" give a=3 and b=2.
    juce::StringPairArray pairs (true);
    // When there are fewer values than keys, StringArray returns empty text for the indexes past
    // its end, so those keys get an empty value.
    for (int i = 0; i < keys.size(); ++i)
        pairs.set (keys[i], values[i]);

    return pairs;
}

void Options::removeOption (const juce::Identifier& key, const juce::String& userId)
{
    removeGlobalOption (getUserScopedOptionKey (key, userId));
}

void Options::writeAudioSettings (juce::AudioDeviceManager& manager)
{
    const auto state = manager.createStateXml();
    // The device manager returns null when no set-up was chosen explicitly; the state stored
    // earlier then stays as it is.
    if (state == nullptr)
        return;

    juce::ValueTree child (optionAudioSetup);
    // The device state is nested as a child element, not put in a "value" property. It has to be
    // read with readGlobalOption, since readStringOption would find no value and return its
    // default.
    child.appendChild (juce::ValueTree::fromXml (*state), nullptr);
    // The null key means that listeners are not told about this write.
    writeGlobalOption (child, {});
}

//==============================================================================
bool Options::autoplayEnabled() { return readBoolOption (optionAutoplayEnabled, true); }
// Nothing is cached in these getters: each call looks the option up again, so a change takes
// effect at the next call. The literal passed along is the answer until a value is stored.
bool Options::stopPlaybackOnSearch() { return readBoolOption (optionStopPlaybackOnSearch, true); }
bool Options::followSystemOutputDevice() { return readBoolOption (optionFollowSystemOutputDevice, true); }
bool Options::enableClipSelectors() { return readBoolOption (optionEnableClipSelectors, true); }

bool Options::autocompleteEnabled() { return readBoolOption (optionAutocompleteEnabled, true); }
bool Options::thesaurusEnabled() { return readBoolOption (optionThesaurusEnabled, true); }
bool Options::translateEnabled() { return readBoolOption (optionTranslateEnabled, false); }
juce::String Options::translationSourceLanguage() { return readStringOption (optionTranslationSourceLanguage, defaultTranslationSourceLanguage); }
bool Options::scoreTextSearchResults() { return readBoolOption (optionScoreTextSearchResults, false); }
bool Options::highlightTermBackground() { return readBoolOption (optionHighlightTermBackground, true); }
bool Options::highlightTermText() { return readBoolOption (optionHighlightTermText, true); }

juce::String Options::getExportTarget()
{
    // A fresh settings file starts with a target this platform always has:
    // the editing applications of the other platforms have no build here.
    const auto target = readStringOption (optionCurrentExportTarget, {});
    // Testing the result covers a stored empty text as well as a missing option; a default passed
    // to readStringOption would cover only the second.
    return target.isEmpty() ? ExportLocations::Folder : target;
}

int Options::transferFormat() { return readIntOption (optionTransferFormat, 1); }
bool Options::autoHideDuringDragDrop() { return readBoolOption (optionAutoHideDuringDragDrop, false); }
bool Options::focusDAWAfterExport() { return readBoolOption (optionFocusDAWAfterExport, true); }
bool Options::focusFolderAfterExport() { return readBoolOption (optionFocusFolderAfterExport, true); }

bool Options::importFolderStructure() { return readBoolOption (optionImportFolderStructure, true); }
bool Options::automaticallyScanWatchedFolders() { return readBoolOption (optionAutomaticallyScanWatchedFolders, true); }
bool Options::logScanFailures() { return readBoolOption (optionLogScanFailures, true); }
bool Options::remapMissingFilesOnly() { return readBoolOption (optionRemapperRemapMissingFilesOnly, false); }

juce::File Options::getRelinkFolder()
{
    const auto path = readStringOption (optionRelinkFolder, {});
    // A juce::File must be built from an absolute path, so a stored relative one such as "Sounds"
    // falls back to the documents folder. Whether the folder exists is not checked.
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);

    return juce::File (path);
}

juce::File Options::getDefaultExportFolder()
{
    // This only composes the path under the user's home folder; the folder is not created here.
    return juce::File (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName()
                       + "/" + "Downloads" + "/" + "Harkwell Audio");
}

juce::String Options::getDefaultRenderer() { return readStringOption (optionDefaultRenderer, defaultRenderer); }

bool Options::offLineModeEnabled() { return readBoolOption (optionOfflineModeEnabled, false); }
bool Options::autoLogoutOnShutdown() { return readBoolOption (optionAutoLogoutOnShutdown, false); }
bool Options::propagatePermissions() { return readBoolOption (optionPropagatePermissions, true); }
bool Options::skipSubscriptionWelcomeDialog() { return readBoolOption (optionSkipSubscriptionWelcomeDialog, false); }
bool Options::hideBuySoundPopup() { return readBoolOption (optionPurchaseSoundHidePopup, false); }
void Options::setHideBuySoundPopup (bool hide) { writeBoolOption (optionPurchaseSoundHidePopup, hide); }
bool Options::checkForUpdatesEnabled() { return readBoolOption (optionCheckForUpdatesEnabled, true); }

// The default 1 is MarlLogger::Warnings.
int Options::getDefaultLogLevel() { return readIntOption (optionDefaultLogLevel, 1); }
juce::String Options::interalApiHostUrl() { return readStringOption (optionInteralApiHostUrl, HOLT::APIClient::Constants::defaultApiUrl.get()); }
juce::String Options::internalCheckoutUrl() { return readStringOption (optionInternalCheckoutUrl, HOLT::APIClient::Constants::defaultCheckoutUrl.get()); }

namespace
{
// Looks up the target's own key in the family and reads that option. A target that is not in the
// family gets the default without any access to the store.
bool readTargetBool (const std::map<juce::String, juce::Identifier>& family, const juce::String& target, bool defaultValue)
{
    const auto found = family.find (target);
    if (found == family.end())
        return defaultValue;

    return Options::readBoolOption (found->second, defaultValue);
}
} // namespace

bool Options::wholeFileEnabled (const juce::String& target)
{
    // These two targets have keys in the family as well, but this test comes first, so a value
    // stored for them has no effect here.
    if (target == ExportLocations::DragNDrop || target == ExportLocations::Folder)
        return false;

    return readTargetBool (optionWholeFileEnabled, target, true);
}

bool Options::sendToBinOnly (const juce::String& target) { return readTargetBool (optionSendToBinOnly, target, false); }
bool Options::exportInMonoEnabled (const juce::String& target) { return readTargetBool (optionExportInMonoEnabled, target, false); }

double Options::handleSize (const juce::String& target)
{
    // The map holds only Premiere, Pro Tools and Reaper, so any other target ends in the fixed
    // 10.0.
    const auto found = optionHandleSize.find (target);
    if (found == optionHandleSize.end())
        return 10.0;

    return readDoubleOption (found->second, 10.0);
}

bool Options::autoHideTargetColumn()
{
    // The setting is kept separately for each view preset: preset 3 reads
    // "AutoHideTargetColumn_3". Until a preset is stored, -1 gives the key
    // "AutoHideTargetColumn_-1".
    const auto preset = readIntOption (optionCurrentViewPreset, -1);
    return readBoolOption (juce::Identifier (optionAutoHideTargetColumn.toString() + "_" + juce::String (preset)), true);
}

bool Options::isCategoryEnabled (MarlLogger::MarlLogCategory category, juce::String userId)
{
    // The category's number becomes part of the key, so Search reads "MarlLogCategory_4", and user
    // "anna" has "MarlLogCategory_4_anna". Renumbering the enum would attach stored switches to
    // other categories.
    return readBoolOption (juce::Identifier (optionMarlLogCategory.toString() + juce::String (static_cast<int> (category))),
                           false, userId);
}

void Options::setCategoryEnabled (MarlLogger::MarlLogCategory category, bool enabled, juce::String userId)
{
    // The key must be composed exactly as in isCategoryEnabled, or the switch written here would
    // not be the one read there.
    writeBoolOption (juce::Identifier (optionMarlLogCategory.toString() + juce::String (static_cast<int> (category))),
                     enabled, userId);
}

//==============================================================================
const juce::Identifier Options::optionAutoplayEnabled { "AutoplayEnabled" };
// The quoted texts are the element names in the options file, compared with case. Changing one
// makes the values stored under the old name unreachable, while the C++ names can change freely.
const juce::Identifier Options::optionStopPlaybackOnSearch { "StopPlaybackOnSearch" };
const juce::Identifier Options::optionFollowSystemOutputDevice { "FollowSystemOutputDevice" };
const juce::Identifier Options::optionEnableClipSelectors { "EnableClipSelectors" };

const juce::Identifier Options::optionAutocompleteEnabled { "AutocompleteEnabled" };
const juce::Identifier Options::optionThesaurusEnabled { "ThesaurusEnabled" };
const juce::Identifier Options::optionTranslateEnabled { "TranslateEnabled" };
const juce::Identifier Options::optionTranslationSourceLanguage { "TranslationSourceLanguage" };
const juce::Identifier Options::optionScoreTextSearchResults { "ScoreTextSearchResults" };
const juce::Identifier Options::optionHighlightTermBackground { "highlightTermBackground" };
const juce::Identifier Options::optionHighlightTermText { "highlightTermText" };
const juce::Identifier Options::optionUseRegexLookAhead { "useRegexLookAhead" };
const juce::Identifier Options::optionUseRegexWordBoundaries { "useRegexWordBoundaries" };

const juce::Identifier Options::optionCurrentExportTarget { "ExportTarget" };
const juce::Identifier Options::optionTransferFormat { "TransferFormat" };
const juce::Identifier Options::optionDragActivationSize { "DragActivationSize" };
const juce::Identifier Options::optionAutoHideDuringDragDrop { "AutoHideDuringDragDrop" };
const juce::Identifier Options::optionFocusDAWAfterExport { "focusDAWAfterExport" };
const juce::Identifier Options::optionFocusFolderAfterExport { "focusFolderAfterExport" };
const juce::Identifier Options::optionUseCreditAutomatically { "UseCreditAutomatically" };
const juce::Identifier Options::optionSendTipSeen { "SendTipSeen" };

const juce::Identifier Options::optionImportFolderStructure { "importFolderStructure" };
const juce::Identifier Options::optionImportFolderStructureSkipEmpty { "importFolderStructureSkipEmpty" };
const juce::Identifier Options::optionAutomaticallyScanWatchedFolders { "automaticallyScanWatchedFolders" };
// The stored name begins with "Option", unlike most of its neighbours, and has to stay that way to
// match existing files.
const juce::Identifier Options::optionLogScanFailures { "OptionLogScanFailures" };
const juce::Identifier Options::optionRemapperRemapMissingFilesOnly { "RemapperRemapMissingFilesOnly" };
const juce::Identifier Options::optionRelinkFolder { "optionRelinkFolder" };
const juce::Identifier Options::optionExportCSVFolder { "ExportCSVFolder" };
const juce::Identifier Options::optionImageFolder { "ImageFolder" };
const juce::Identifier Options::optionCurrentDatabase { "CurrentDatabase" };

const juce::Identifier Options::optionLeftDockWidth { "LeftDockWidth" };
const juce::Identifier Options::optionRightDockWidth { "RightDockWidth" };
const juce::Identifier Options::optionWaveformHeight { "WaveformHeight" };
const juce::Identifier Options::optionCurrentViewPreset { "CurrentViewPreset" };
const juce::Identifier Options::optionUIScaleFactor { "optionUIScaleFactor" };
const juce::Identifier Options::optionDefaultRenderer { "DefaultRenderer" };

const juce::Identifier Options::optionOfflineModeEnabled { "OfflineModeEnabled" };
const juce::Identifier Options::optionAutoLogoutOnShutdown { "AutoLogoutOnShutdown" };
const juce::Identifier Options::optionPropagatePermissions { "PropagatePermissions" };
const juce::Identifier Options::optionSkipSubscriptionWelcomeDialog { "skipSubscriptionWelcomeDialog" };
const juce::Identifier Options::optionPurchaseSoundHidePopup { "purchaseSoundHidePopup" };
const juce::Identifier Options::optionIsFirstLaunch { "IsFirstLaunch" };
const juce::Identifier Options::optionCheckForUpdatesEnabled { "CheckForUpdatesEnabled" };

const juce::Identifier Options::optionDefaultLogLevel { "DefaultLogLevel" };
const juce::Identifier Options::optionUseStreamsForExternalDrives { "UseStreamsForExternalDrives" };
const juce::Identifier Options::optionEnableTreeParityCheck { "enableTreeParityCheck" };
const juce::Identifier Options::optionEnableTreeNodeDebugInfo { "enableTreeNodeDebugInfo" };
// The member's spelling differs from the stored name; only the quoted text matters to the file.
const juce::Identifier Options::optionInteralApiHostUrl { "InternalApiHostUrl" };
const juce::Identifier Options::optionInternalCheckoutUrl { "InternalCheckoutUrl" };

const juce::Identifier Options::optionExpandedItemIds { "ExpandedItemIds" };
const juce::Identifier Options::optionSelectedItemIds { "SelectedItemIds" };
const juce::Identifier Options::optionUnsearchedItemIds { "UnsearchedItemIds" };
const juce::Identifier Options::optionCollectionsViewPosition { "CollectionsViewPosition" };
const juce::Identifier Options::optionRemapperMap { "RemapperMap" };
const juce::Identifier Options::optionMapsConverted { "mapsConverted" };

const juce::Identifier Options::optionAutoHideTargetColumn { "AutoHideTargetColumn" };
const juce::Identifier Options::optionResultsRowHeight { "ResultsRowHeight" };
// This is a prefix, not a complete key. It already ends in the underscore, so the category number
// is appended directly, whereas autoHideTargetColumn adds its own underscore.
const juce::Identifier Options::optionMarlLogCategory { "MarlLogCategory_" };
const juce::Identifier Options::optionAudioSetup { "audioSetup" };

namespace
{
using TargetFamily = std::map<juce::String, juce::Identifier>;

/** One key per target: prefix + the target's key suffix + postfix. */
TargetFamily makeFamily (const juce::String& prefix, const juce::String& postfix = {}, bool handleTargetsOnly = false)
{
    // Maps each export target to the suffix used in option keys. The two can differ, so a target's
    // own text may change without touching the keys in the file.
    const std::pair<juce::String, juce::String> suffixes[] = {
        { ExportLocations::Premiere, "Premiere" },
        { ExportLocations::ProTools, "ProTools" },
        { ExportLocations::Reaper, "Reaper" },
        { ExportLocations::DragNDrop, "DragDrop" },
        { ExportLocations::Folder, "Folder" },
        { ExportLocations::MediaComposer, "MediaComposer" },
    };

    TargetFamily family;
    for (const auto& [target, suffix] : suffixes)
    {
        // Leaves just the three editing applications for which a handle size is kept; looking up
        // another target in such a family finds nothing.
        if (handleTargetsOnly && suffix != "Premiere" && suffix != "ProTools" && suffix != "Reaper")
            continue;

        // For example, prefix "AutoFind", suffix "ProTools" and postfix "Path" give
        // "AutoFindProToolsPath".
        family.emplace (target, juce::Identifier (prefix + suffix + postfix));
    }

    return family;
}
} // namespace

// The families are filled once during static initialisation and are constant afterwards, so
// threads can search them without taking the store's lock.
const TargetFamily Options::optionWholeFileEnabled = makeFamily ("WholeFileEnabled");
const TargetFamily Options::optionAutoFindPath = makeFamily ("AutoFind", "Path");
const TargetFamily Options::optionSendToBinOnly = makeFamily ("SendToBinOnly");
const TargetFamily Options::optionExportHighQuality = makeFamily ("ExportHighQuality");
const TargetFamily Options::optionTransferSampleRate = makeFamily ("TransferSampleRate");
const TargetFamily Options::optionTransferBitDepth = makeFamily ("TransferBitDepth");
const TargetFamily Options::optionExportPath = makeFamily ("ExportPath");
const TargetFamily Options::optionHandleSize = makeFamily ("HandleSize", {}, true);
// The key prefix differs from the member's name: for Reaper the stored name is
// "sumToMonoOnExportEnabledReaper".
const TargetFamily Options::optionExportInMonoEnabled = makeFamily ("sumToMonoOnExportEnabled");

const juce::String Options::defaultTranslationSourceLanguage { "auto" };
const juce::String Options::defaultDragActivationSize { "normal" };
// The platform's own engine: there is no "CoreGraphics Renderer" here.
const juce::String Options::defaultRenderer { "Software Renderer" };
