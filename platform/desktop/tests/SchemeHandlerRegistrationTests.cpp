// The desktop entry that makes the program the handler of its URL scheme,
// written into private XDG folders with the real xdg-mime.

#include "SchemeHandlerRegistration.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace
{
/** HOME and the XDG data and config folders pointed at a fresh folder. */
struct PrivateDesktop : ::testing::Test
{
    void SetUp() override
    {
        root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("harkwell-desktop-" + juce::Uuid().toString());
        // When this fails, gtest skips the test body but still calls TearDown, which finds saved
        // empty and leaves the environment alone.
        ASSERT_TRUE (root.getChildFile ("config").createDirectory());
        // Values are copied into strings because setenv may invalidate what getenv returned;
        // nullopt records a variable that was unset.
        for (const char* name : { "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CURRENT_DESKTOP" })
            saved.emplace_back (name, std::getenv (name) != nullptr ? std::optional<std::string> (std::getenv (name)) : std::nullopt);
        setenv ("HOME", root.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_DATA_HOME", root.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", root.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
        // No test creates this folder, so entries installed on the machine can't turn up as
        // handlers.
        setenv ("XDG_DATA_DIRS", root.getChildFile ("system").getFullPathName().toRawUTF8(), 1);
        unsetenv ("XDG_CURRENT_DESKTOP");
    }

    void TearDown() override
    {
        // A variable that was unset before is unset again, since an empty value is not the same as
        // none.
        for (const auto& [name, value] : saved)
            value ? setenv (name, value->c_str(), 1) : unsetenv (name);
        root.deleteRecursively();
    }

    juce::File entry() const { return root.getChildFile ("data/applications/harkwell.desktop"); }

    juce::File root;
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
};
} // namespace

TEST_F (PrivateDesktop, WithoutAHandlerTheEntryIsWrittenAndMadeTheDefault)
{
    const juce::File app ("/opt/harkwell/Harkwell");
    ASSERT_TRUE (SchemeHandlerRegistration::currentHandler ("Harkwell").isEmpty());

    EXPECT_TRUE (SchemeHandlerRegistration::ensureHandler ("Harkwell", app));
    ASSERT_TRUE (entry().existsAsFile());
    EXPECT_EQ (entry().loadFileAsString(), SchemeHandlerRegistration::desktopEntryFor (app));
    // Asked in lower case although ensureHandler got "Harkwell": both spellings must lead to the
    // one x-scheme-handler/harkwell type.
    EXPECT_EQ (SchemeHandlerRegistration::currentHandler ("harkwell"), "harkwell.desktop");
    EXPECT_TRUE (root.getChildFile ("config/mimeapps.list").loadFileAsString().contains ("x-scheme-handler/harkwell=harkwell.desktop"));
    // The status is 0 only when the validator is installed and accepts the entry; a missing tool
    // makes the shell return 127, which fails the test too.
    EXPECT_EQ (std::system (("desktop-file-validate '" + entry().getFullPathName() + "' >/dev/null 2>&1").toRawUTF8()), 0);
}

TEST_F (PrivateDesktop, AnyHandlerTheDesktopNamesIsLeftAlone)
{
    // Another program's entry handles the scheme: nothing is written.
    const auto other = root.getChildFile ("data/applications/other.desktop");
    ASSERT_TRUE (other.getParentDirectory().createDirectory());
    ASSERT_TRUE (other.replaceWithText ("[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %u\nMimeType=x-scheme-handler/harkwell;\n", false, false, "\n"));
    ASSERT_EQ (std::system ("xdg-mime default other.desktop x-scheme-handler/harkwell"), 0);

    // True means that the scheme has a handler, even when it is another program's.
    EXPECT_TRUE (SchemeHandlerRegistration::ensureHandler ("Harkwell", juce::File ("/opt/harkwell/Harkwell")));
    EXPECT_FALSE (entry().exists());
    EXPECT_EQ (SchemeHandlerRegistration::currentHandler ("Harkwell"), "other.desktop");

    // A handler whose entry is gone counts as none.
    ASSERT_TRUE (other.deleteFile());
    // The default set above still names other.desktop, but its file no longer exists, so
    // ensureHandler has to write its own entry and take over.
    EXPECT_TRUE (SchemeHandlerRegistration::ensureHandler ("Harkwell", juce::File ("/opt/harkwell/Harkwell")));
    EXPECT_TRUE (entry().existsAsFile());
    EXPECT_EQ (SchemeHandlerRegistration::currentHandler ("Harkwell"), "harkwell.desktop");
}

TEST (SchemeHandlerEntry, ExecPathsAreQuotedAsTheEntryFormatWants)
{
    struct Row
    {
        const char* path;
        const char* exec;
    };
    // Two layers of escaping meet here. Inside the quotes a dollar sign, backquote or double quote
    // takes a backslash, and the entry's string format doubles that backslash, so /x/$(id)/H
    // becomes "/x/\\$(id)/H". A percent sign is doubled because a single one starts a field code
    // such as %u. A path without special characters stays unquoted.
    const Row rows[] = {
        { "/opt/harkwell/Harkwell", "/opt/harkwell/Harkwell" },
        { "/home/a b/Harkwell", "\"/home/a b/Harkwell\"" },
        { "/x/$(id)/H", "\"/x/\\\\$(id)/H\"" },
        { "/x/q\"uote`s/H", "\"/x/q\\\\\"uote\\\\`s/H\"" },
        { "/x/100%/H", "\"/x/100%%/H\"" },
    };
    for (const auto& row : rows)
        EXPECT_EQ (SchemeHandlerRegistration::execPathFor (juce::File (row.path)), row.exec) << row.path;
}

// The entry written at run time is the one the install script writes.
TEST (SchemeHandlerEntry, MatchesTheInstalledTemplate)
{
    const auto templateFile = juce::File (HARKWELL_SOURCE_DIR).getChildFile ("resources/harkwell.desktop");
    ASSERT_TRUE (templateFile.existsAsFile());
    // This path needs no quoting or escaping, so a plain text replacement is enough to fill in the
    // template.
    EXPECT_EQ (SchemeHandlerRegistration::desktopEntryFor (juce::File ("/opt/h/Harkwell")),
               templateFile.loadFileAsString().replace ("@HARKWELL_EXECUTABLE@", "/opt/h/Harkwell"));
}
