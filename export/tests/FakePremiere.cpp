// fake-premiere: a stand-in for Premiere Pro with its import panel, for
// tests. It publishes the open project's folder in "PremiereProjectPath",
// watches "PremiereSpotFiles" below the application-data folder for spot
// files, records each one and removes it, as the panel does after importing.
//
//   fake-premiere [--project DIR] [--record FILE]
//
// Each spot is appended to FILE as one line: its lines (path, start, end,
// bin flag) joined by "|". Spot files that are not four CRLF-ended lines are
// recorded as "bad|" + their size and removed too.

#include "FileSystemWatcher.h"
#include "ResourceUtilities.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>

namespace
{
juce::File spotFolder() { return ResourceUtilities::getApplicationSupportDirectory().getChildFile ("PremiereSpotFiles"); }

/** Writes through a temporary and a rename, so the application never reads
    half a path. */
void publishProject (const juce::File& project)
{
    const auto target = ResourceUtilities::getApplicationSupportDirectory().getChildFile ("PremiereProjectPath");
    target.getParentDirectory().createDirectory();
    const auto temp = target.getSiblingFile (".PremiereProjectPath.tmp");
    temp.replaceWithText (project.getFullPathName());
    temp.moveFileTo (target);
}

class Importer : public FileSystemWatcher::Listener
{
public:
    explicit Importer (juce::File recordFile) : record (std::move (recordFile))
    {
        // The application removes and re-creates the spot folder, so the
        // folder above it is watched, and the spot folder looked at after
        // every change below it.
        const auto root = spotFolder().getParentDirectory();
        root.createDirectory();
        watcher.addListener (this);
        watcher.addFolder (root);
        drain();
    }

    ~Importer() override { watcher.removeListener (this); }

    void fileChanged (juce::File item, FileSystemWatcher::FileSystemEvent) override
    {
        if (item == spotFolder() || item.isAChildOf (spotFolder()))
            drain();
    }

    void watchError (const juce::String& message) override
    {
        std::fprintf (stderr, "fake-premiere: %s\n", message.toRawUTF8());
        drain();
    }

private:
    void drain()
    {
        auto spots = spotFolder().findChildFiles (juce::File::findFiles, false, "spot*");
        // Oldest first, as they were sent: "spot", "spot(2)", ...
        std::sort (spots.begin(), spots.end(), [] (const juce::File& a, const juce::File& b) {
            const auto ta = a.getLastModificationTime(), tb = b.getLastModificationTime();
            return ta != tb ? ta < tb : a.getFileName().length() != b.getFileName().length() ? a.getFileName().length() < b.getFileName().length()
                                                                                             : a.getFileName() < b.getFileName();
        });
        for (const auto& spot : spots)
        {
            const auto text = spot.loadFileAsString();
            const auto body = text.dropLastCharacters (2);
            const auto lines = juce::StringArray::fromTokens (body.replace ("\r\n", "\n"), "\n", "");
            const bool wellFormed = text.endsWith ("\r\n") && ! body.replace ("\r\n", "\n").containsChar ('\r') && lines.size() == 4;
            const auto line = wellFormed ? lines.joinIntoString ("|") : "bad|" + juce::String (spot.getSize());
            if (record != juce::File())
                record.appendText (line + "\n");
            spot.deleteFile();
        }
    }

    juce::File record;
    FileSystemWatcher watcher;
};
} // namespace

int main (int argc, char** argv)
{
    juce::File project, record;
    for (int i = 1; i + 1 < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--project")
            project = juce::File (juce::String::fromUTF8 (argv[++i]));
        else if (arg == "--record")
            record = juce::File (juce::String::fromUTF8 (argv[++i]));
    }

    juce::ScopedJuceInitialiser_GUI juce;
    if (project != juce::File())
        publishProject (project);
    Importer importer (record);

    // Ends on SIGTERM/SIGINT like the application it stands for.
    static std::atomic<bool> quit { false };
    std::signal (SIGTERM, [] (int) { quit = true; });
    std::signal (SIGINT, [] (int) { quit = true; });
    while (! quit)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    return 0;
}
