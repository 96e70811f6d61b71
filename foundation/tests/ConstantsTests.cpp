/*
 * Pins the exact texts behind the shared constants: field names, list contents, URLs, request
 * headers and the sign-in file path. Many comparisons use literals, so a changed constant fails
 * here even when the code using it still compiles. Values that depend on the build or the machine,
 * such as the API base and the version, are checked against each other or against the utility that
 * supplies them.
 */
#include "ResourceUtilities.h"
#include "SharedConstants.h"
#include "VersionUtilities.h"

#include <gtest/gtest.h>

TEST (DatabaseFieldNames, ConstantsStoredUnderOtherNames)
{
    // These texts differ from the C++ names, so a key cannot be derived from its identifier:
    // bwavOriginiatorRef, for one, holds "bwavOriginatorRef".
    EXPECT_EQ (metadata::uuid.toString(), "marlUUID");
    EXPECT_EQ (metadata::iXMLDump.toString(), "iXML");
    EXPECT_EQ (metadata::documentVersion.toString(), "version");
    EXPECT_EQ (metadata::bwavOriginiatorRef.toString(), "bwavOriginatorRef");
}

TEST (DatabaseFieldNames, TwinsAndSharedTexts)
{
    // Both arrays share one order: entry i of twins must be the partner of entry i of fields. A
    // new pair goes at the same position in both, and the count 23 then has to change in the
    // assertion and in the loop.
    const juce::Identifier fields[] = { metadata::filename, metadata::category, metadata::description, metadata::filePath,
                                        metadata::library, metadata::artist, metadata::keywords, metadata::publisher,
                                        metadata::location, metadata::notes, metadata::url, metadata::album,
                                        metadata::genre, metadata::originalFilename, metadata::key, metadata::microphone,
                                        metadata::scene, metadata::project, metadata::soundID, metadata::subcategory,
                                        metadata::take, metadata::userComments, metadata::bpm };
    const juce::Identifier twins[] = { metadata::filename_normalized, metadata::category_normalized,
                                       metadata::description_normalized, metadata::filePath_normalized,
                                       metadata::library_normalized, metadata::artist_normalized,
                                       metadata::keywords_normalized, metadata::publisher_normalized,
                                       metadata::location_normalized, metadata::notes_normalized,
                                       metadata::url_normalized, metadata::album_normalized, metadata::genre_normalized,
                                       metadata::originalFilename_normalized, metadata::key_normalized,
                                       metadata::microphone_normalized, metadata::scene_normalized,
                                       metadata::project_normalized, metadata::soundID_normalized,
                                       metadata::subcategory_normalized, metadata::take_normalized,
                                       metadata::userComments_normalized, metadata::bpm_normalized };
    static_assert (std::size (fields) == 23 && std::size (twins) == 23);

    for (size_t i = 0; i < 23; ++i)
        EXPECT_EQ (twins[i].toString(), fields[i].toString() + "_normalized");

    // Interned: equal text is the same identifier.
    EXPECT_EQ (metadata::key, misc::key);
    EXPECT_EQ (metadata::soundID.toString(), "soundID");
    // The two differ as keys, so a value stored under one is not found under the other.
    EXPECT_NE (metadata::soundID.toString(), HistoryInfoFields::soundId);
    EXPECT_EQ (misc::searchHistory.toString(), "searchHistory");
}

TEST (SharedConstants, NamesThatDifferFromTheirConstant)
{
    EXPECT_EQ (CollectionInfoFields::collectionId, "userLibId");
    // The current and the legacy group use different texts for the same member name, so the group
    // has to match the data being read.
    EXPECT_EQ (CollectionInfoFields::sourceId, "source");
    EXPECT_EQ (CollectionInfoFieldsLegacy::sourceId, "sourceId");
    EXPECT_EQ (CollectionInfoFields::iconColour, "iconColor");
    EXPECT_EQ (CollectionInfoFieldsLegacy::imageUrl, "artworkUrl");
    EXPECT_EQ (HistoryInfoFields::Action::remove, "rem");
    EXPECT_EQ (HistoryInfoFields::localSound, "LocalSound");
    EXPECT_EQ (SourceInfoFields::sourceType, "sources");
    EXPECT_EQ (UserCollectionsResponseInfoFields::responseType, "response");
    // Ties constants from separate groups to one text; changing only one of them breaks the pair.
    EXPECT_EQ (CollectionInfoFields::collectionType, UserCollectionsResponseInfoFields::collections);
    EXPECT_EQ (SourceInfoFields::sourceType, UserCollectionsResponseInfoFields::sources);
    EXPECT_EQ (UrlSoundLoaderConstants::ContentType::Default, UrlSoundLoaderConstants::ContentType::Wav);
    EXPECT_EQ (ids::fade::duration.toString(), "fadeDuration");
    EXPECT_EQ (ids::clip::baseTransposition.toString(), "base_transposition");
    EXPECT_EQ (ExportLocations::DragNDrop, "Drag & Drop");
    EXPECT_EQ (Dockable::PanelNames::FileInfo, "File Info");
    // getARGB puts alpha in the top byte, so this colour is almost transparent yet still differs
    // from the all-zero value of a default-constructed juce::Colour.
    EXPECT_EQ (CollectionLayoutConstants::defaultColour.getARGB(), 0x10000001u);
}

TEST (SharedConstants, Lists)
{
    // The count together with the first and last entry catches a word lost or added at either end;
    // 173 is the last index of 174 entries.
    EXPECT_EQ (StopWordsEnglish::stopwords.size(), 174);
    EXPECT_EQ (StopWordsEnglish::stopwords[0], "a");
    EXPECT_EQ (StopWordsEnglish::stopwords[173], "yourselves");
    // StringArray equality also compares the order of the entries.
    EXPECT_EQ (UrlSoundLoaderConstants::AudioExtensions, juce::StringArray ({ ".wav", ".flac", ".aif", ".aiff", ".ogg", ".mp3" }));
    // Asserted rather than expected, so a wrong count ends the test before the fixed indexes are
    // read.
    ASSERT_EQ (HOLT::APIClient::internalURLs.size(), 5);
    EXPECT_EQ (HOLT::APIClient::internalURLs[0], "https://api.holtmark.com");
    EXPECT_EQ (HOLT::APIClient::internalURLs[4], "https://localhost:44316");
    ASSERT_EQ (HOLT::APIClient::internalCheckoutURLs.size(), 2);
    EXPECT_TRUE (HOLT::APIClient::internalCheckoutURLs[0].endsWith ("/harkwell/sound-checkout"));
    // The build's default base (overridable by HARKWELL_API_URL) and the pages below it.
    const auto base = HOLT::APIClient::Constants::defaultApiUrl.get();
    EXPECT_TRUE (base.startsWith ("https://"));
    // The page paths bring their own leading slash, so a base ending in one would produce a double
    // slash.
    EXPECT_EQ (HOLT::APIClient::Constants::defaultCheckoutUrl.get(), base + "/harkwell/sound-checkout");
    EXPECT_EQ (HOLT::APIClient::Constants::versionFileUrl.get(), base + "/software-updates/Harkwell/version.txt");
    EXPECT_TRUE (HOLT::MCPClient::Constants::BaseUrl.startsWith ("http://"));
    EXPECT_TRUE (HOLT::MCPClient::Constants::BaseUrl.endsWith (":52847"));
}

TEST (SharedConstants, RequestHeadersCarryTheVersion)
{
    // Without a readable version in the bundle, getVersionString returns an empty text and the
    // expected header simply ends in "hk/".
    const juce::String expected = "Content-Type: application/json\r\nUser-Agent: hk/" + VersionUtilities::getVersionString();
    EXPECT_EQ (HOLT::APIClient::Constants::requestHeader.get(), expected);
    EXPECT_EQ (HOLT::MCPClient::Constants::RequestHeader.get(), expected);
    // The text ends without a line break, so code that appends another header has to add "\r\n"
    // first.
    EXPECT_FALSE (HOLT::APIClient::Constants::requestHeader.get().endsWithChar ('\n'));

    // Binding to a string reference needs an implicit conversion, so this line also proves at
    // compile time that the constant can be passed as a juce::String.
    const juce::String& asText = HOLT::APIClient::Constants::requestHeader;
    EXPECT_EQ (asText, expected);
}

TEST (SharedConstants, SignInFileLiesInTheApplicationDataFolder)
{
    const juce::File authFile (Auth::Constants::AuthFilePath.get());
    EXPECT_EQ (authFile.getFileName(), "holt-auth.json");
    EXPECT_EQ (authFile.getParentDirectory(), ResourceUtilities::getApplicationSupportDirectory());
}
