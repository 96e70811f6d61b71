/*
 * Checks how theme files turn into colours, from a single hex text up to the finished looks. The
 * first tests pass JSON straight to SkinController's static functions and need no files. The later
 * ones write themes into a ScopedBundle first and only then create a SkinController or an
 * ApplicationLook, because the themes are read from the bundle. The last one compares the shipped
 * theme with the colour map, so that names cannot drift apart.
 */
#include "ApplicationLook.h"
#include "ColourIds.h"
#include "LookTestSupport.h"

using harkwell::test::LookTest;
using harkwell::test::ScopedBundle;

namespace
{
// The elements are pasted in as they are, so they must already be valid JSON separated by commas;
// an empty text gives an empty colour array.
juce::String themeWith (const juce::String& elements)
{
    return "{ \"data\": { \"colours\": [" + elements + "] } }";
}

std::map<juce::String, juce::Colour> coloursOf (const juce::String& json)
{
    // Starting from an empty map, whatever comes back was stored by this JSON alone.
    std::map<juce::String, juce::Colour> colours;
    SkinController::readColours (juce::JSON::parse (json), colours);
    return colours;
}

juce::uint32 argbOf (const std::map<juce::String, juce::Colour>& colours, const juce::String& name)
{
    const auto found = colours.find (name);
    // The marker 0xdeadbeef stands for "not stored". It keeps a missing name apart from a stored
    // transparent black, and no theme text here may use it as a colour.
    return found == colours.end() ? 0xdeadbeef : found->second.getARGB();
}
} // namespace

TEST (SkinColours, HexTextsAsTheThemeWritesThem)
{
    // Eight digits include the alpha and fewer are made opaque. Short forms are not doubled:
    // "#FFF" is the number 0xfff, thus 0xff000fff. Characters such as '#' and spaces are passed
    // over, so "1 2 3" reads as 0x123.
    const std::pair<const char*, juce::uint32> cases[] = {
        { "#FF8800", 0xffff8800 },
        { "FF8800", 0xffff8800 },
        { "80FF8800", 0x80ff8800 },
        { "#FFF", 0xff000fff },
        { "#123456", 0xff123456 },
        { "0x80ff8800", 0x80ff8800 },
        { "#80FF8800", 0x80ff8800 },
        { "1 2 3", 0xff000123 },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ (SkinController::parseHexColour (text).getARGB(), expected) << text;
}

TEST (SkinColours, ElementsAsTheTableDecides)
{
    struct Case
    {
        const char* elements;
        const char* name;
        juce::uint32 expected; // 0xdeadbeef: not stored
    };
    // Red, green and blue wrap at 256 (300 - 256 = 44 = 0x2c, -1 gives 0xff), while alpha is
    // limited to 0 to 1 and 0.5 becomes 0x80. A hex text wins over rgba and link. An rgba with too
    // few values is dropped unless a link is present, in which case missing channels are 0 (200 =
    // 0xc8). Links see only earlier elements: a forward link stores transparent black. Of two
    // equal names the later wins, and elements without a name or that are no object are skipped.
    const Case cases[] = {
        { R"({"name":"textA","rgba":[255,0,0]})", "textA", 0xffff0000 },
        { R"({"name":"textA","rgba":[255,0,0,0.5]})", "textA", 0x80ff0000 },
        { R"({"name":"textA","rgba":[300,0,0]})", "textA", 0xff2c0000 },
        { R"({"name":"textA","rgba":[-1,0,0]})", "textA", 0xffff0000 },
        { R"({"name":"textA","rgba":[255,0,0,2]})", "textA", 0xffff0000 },
        { R"({"name":"textA","rgba":[255,0,0,-1]})", "textA", 0x00ff0000 },
        { R"({"name":"textA","rgba":[200]})", "textA", 0xdeadbeef },
        { R"({"name":"textB","hex":"#00FF00"},{"name":"textA","rgba":[200],"linkedColour":"textB"})", "textA", 0xffc80000 },
        { R"({"name":"textA","hex":"#010203","rgba":[255,0,0],"linkedColour":"x"})", "textA", 0xff010203 },
        { R"({"name":"textA","hex":"#123456"},{"name":"textB","linkedColour":"textA"})", "textB", 0xff123456 },
        { R"({"name":"textB","linkedColour":"textA"},{"name":"textA","hex":"#123456"})", "textB", 0x00000000 },
        { R"({"name":"textA","hex":"#111111"},{"name":"textA","hex":"#222222"})", "textA", 0xff222222 },
        { R"({"name":"","hex":"#111111"},{"hex":"#222222"})", "", 0xdeadbeef },
        { R"({"name":"textA","rgba":"255,0,0"})", "textA", 0xdeadbeef },
        { R"(7,{"name":"textA","hex":"#ABCDEF"})", "textA", 0xffabcdef },
    };
    for (const auto& c : cases)
        EXPECT_EQ (argbOf (coloursOf (themeWith (c.elements)), c.name), c.expected) << c.elements;
}

TEST (SkinColours, FilesWithoutColoursLeaveTheMapAlone)
{
    // The map starts with one entry, so that a rejected file can be told from one that cleared it.
    std::map<juce::String, juce::Colour> colours { { "textA", juce::Colour (0xff010101) } };
    for (const char* json : { "", "{", "[]", "{\"data\":5}", "{\"data\":{\"colour\":[]}}" })
    {
        EXPECT_FALSE (SkinController::readColours (juce::JSON::parse (json), colours)) << json;
        EXPECT_EQ (colours.size(), 1u);
    }
    // Here the colours entry exists but is no array. That counts as a theme with no colours: the
    // call succeeds and the old entry is removed.
    EXPECT_TRUE (SkinController::readColours (juce::JSON::parse ("{\"data\":{\"colours\":5}}"), colours));
    EXPECT_TRUE (colours.empty());
}

TEST_F (LookTest, ThemesAreListedAndBrokenOnesReported)
{
    ScopedBundle bundle;
    bundle.writeTheme ("Dark Mode", themeWith (R"({"name":"textA","hex":"#123456"})"));
    // A theme in a subfolder must be found as well and is listed by its file name alone, without
    // "Extra".
    bundle.themesFolder().getChildFile ("Extra").createDirectory();
    bundle.themesFolder().getChildFile ("Extra/Light.json").replaceWithText (themeWith (""));
    bundle.writeTheme ("Broken", "{ \"data\": ");

    SkinController skin;
    auto names = skin.getThemeNames();
    // Sorted first, because the order in which a folder lists its files is not fixed.
    names.sort (false);
    EXPECT_EQ (names.joinIntoString (","), "Dark Mode,Light");
    EXPECT_TRUE (skin.getLastError().isNotEmpty());
    // No theme was chosen by the test, yet the colours of "Dark Mode" are loaded, even with a
    // broken file beside it.
    EXPECT_EQ (argbOf (skin.getSkinColours(), "textA"), 0xff123456u);
}

TEST_F (LookTest, ThemeColoursReachEveryLookExceptWhereAVariantOverridesThem)
{
    ScopedBundle bundle;
    // Names are case-sensitive: "TextA" comes after "textA" but must not replace it, and a name
    // outside the map is ignored.
    bundle.writeTheme ("Dark Mode", themeWith (R"({"name":"textA","hex":"#123456"},
                                                  {"name":"textEditorText","hex":"#654321"},
                                                  {"name":"TextA","hex":"#FFFFFF"},
                                                  {"name":"notAColour","hex":"#FFFFFF"},
                                                  {"name":"textB","hex":"#0000FF"})"));
    auto look = ApplicationLook::create();
    // The loop relies on the enumerators from main to sharing following each other without a gap,
    // each having a look.
    for (int type = LookAndFeelCache::main; type <= LookAndFeelCache::sharing; ++type)
    {
        auto* lookAndFeel = look.cache->findLookAndFeel (static_cast<LookAndFeelCache::Type> (type));
        ASSERT_NE (lookAndFeel, nullptr) << type;
        EXPECT_EQ (lookAndFeel->findColour (ColourIds::textA).getARGB(), 0xff123456u) << type;
        EXPECT_EQ (lookAndFeel->findColour (ColourIds::textB).getARGB(), 0xff0000ffu) << type;
        const auto editorText = lookAndFeel->findColour (juce::TextEditor::textColourId).getARGB();
        // The sharing look sets its own editor text, white with alpha 0x59 (about 35 %), which
        // must win over the theme's colour.
        if (type == LookAndFeelCache::sharing)
            EXPECT_EQ (editorText, 0x59ffffffu);
        else
            EXPECT_EQ (editorText, 0xff654321u) << type;
    }
    // Creating the looks also makes the main one JUCE's default, so components without a look of
    // their own use it.
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), look.cache->findLookAndFeel (LookAndFeelCache::main));
    EXPECT_EQ (look.cache->findLookAndFeel (static_cast<LookAndFeelCache::Type> (10)), nullptr);
    // Releases the looks while the bundle and the fixture are still there.
    look.reset();
}

TEST_F (LookTest, WithoutADarkModeThemeTheLooksKeepTheirDefaultsAndDeriveOnce)
{
    // The bundle stays empty, so there is no theme file to find.
    ScopedBundle bundle;
    auto look = ApplicationLook::create();
    EXPECT_TRUE (look.skin->getSkinColours().empty());
    auto* main = look.cache->findLookAndFeel (LookAndFeelCache::main);
    EXPECT_EQ (main->findColour (ColourIds::shade2).getARGB(), 0xff222d34u);
    // Derived from backgroundA, which no theme set: black.
    EXPECT_EQ (main->findColour (ColourIds::shade3).getARGB(), 0xff000000u);
    EXPECT_EQ (look.cache->findLookAndFeel (LookAndFeelCache::splash)->findColour (ColourIds::loadingBarBackground).getARGB(),
               0xff0e1b22u);
    look.reset();
}

TEST_F (LookTest, ShippedDarkModeThemeNamesEveryColourOfTheMap)
{
    const auto file = harkwell::test::sourceDirectory().getChildFile ("resources/Themes/Dark Mode.json");
    std::map<juce::String, juce::Colour> colours;
    ASSERT_TRUE (SkinController::readColours (juce::JSON::parse (file.loadFileAsString()), colours));
    // Equal counts together with every name of the map being present mean that both sets of names
    // are the same, so a name in the theme that the map lacks is caught too.
    EXPECT_EQ (colours.size(), SkinController::colourIdMap.size());
    for (const auto& [name, id] : SkinController::colourIdMap)
        EXPECT_EQ (colours.count (name), 1u) << name;
}
