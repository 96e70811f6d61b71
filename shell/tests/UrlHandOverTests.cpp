#include "MarlLogger.h"
#include "UrlHandOver.h"

#include <gtest/gtest.h>

TEST (UrlHandOver, LogFormsNeverHoldMoreThanTheHost)
{
    const struct { const char* commandLine; const char* logged; } cases[] = {
        { "Harkwell://auth/SECRETKEY", "Harkwell://auth" },
        { "harkwell://auth/SECRETKEY?x=1", "harkwell://auth" },
        { "\"harkwell://auth/KEY WITH SPACE\"", "\"harkwell://auth" },
        { "harkwell://auth?key=SECRET", "harkwell://auth" },
        { "harkwell://auth#SECRET", "harkwell://auth" },
        { "harkwell://auth SECRET", "harkwell://auth" },
        { "/tmp/a file.wav", "/tmp/a file.wav" },
        { "", "" },
        { "\"/tmp/odd://name/SECRET\"", "\"/tmp/odd://name" },
    };
    for (auto& c : cases)
        EXPECT_EQ (UrlHandOver::logForm (c.commandLine), c.logged) << c.commandLine;
}

TEST (UrlHandOver, UnquotingAndQuoting)
{
    EXPECT_EQ (UrlHandOver::unquote ("\"harkwell://auth/a b\""), "harkwell://auth/a b");
    EXPECT_EQ (UrlHandOver::unquote ("  'harkwell://auth/k'"), "harkwell://auth/k");
    EXPECT_EQ (UrlHandOver::unquote ("harkwell://auth/k"), "harkwell://auth/k");

    EXPECT_EQ (UrlHandOver::quoteArgument ("harkwell://auth/k"), "harkwell://auth/k");
    EXPECT_EQ (UrlHandOver::quoteArgument ("/tmp/a file.wav"), "\"/tmp/a file.wav\"");
    EXPECT_EQ (UrlHandOver::quoteArgument ("say\"hi\" there"), "\"say\\\"hi\\\" there\"");
}

TEST (UrlHandOver, DispatchesOnlyUrlsAndLogsNoKey)
{
    MarlLogger::getInstance().setCurrentLevel (3);
    const auto logFile = MarlLogger::getInstance().getLogFile();

    juce::StringArray dispatched;
    const auto listener = [&] (const juce::String& url) {
        dispatched.add (url);
        return url.startsWithIgnoreCase ("harkwell://");
    };

    EXPECT_TRUE (UrlHandOver::handOver ("\"harkwell://auth/KEY1 KEY1\"", listener));
    EXPECT_FALSE (UrlHandOver::handOver ("other://host/KEY2", listener));
    EXPECT_FALSE (UrlHandOver::handOver ("/tmp/file.wav --flag", listener));
    EXPECT_EQ (dispatched, juce::StringArray ("harkwell://auth/KEY1 KEY1", "other://host/KEY2"));

    const auto log = logFile.loadFileAsString();
    EXPECT_TRUE (log.contains ("MarlApplication:anotherInstanceStarted:\tForwarded url: \"harkwell://auth"));
    EXPECT_TRUE (log.contains ("New Instance started with cmd: other://host"));
    EXPECT_TRUE (log.contains ("New Instance started with cmd: /tmp/file.wav --flag"));
    EXPECT_FALSE (log.contains ("KEY1"));
    EXPECT_FALSE (log.contains ("KEY2"));
}
