/*
 * Finds out whether the editing application named by target is running with a project, and hands
 * rendered clips to it. One target is asked directly, through its process: its window documents
 * reveal the session and an event carries the clip. The other two communicate through files: a
 * project-path file tells where the project is, and a new file in a spot folder carries the clip.
 * For those, spotToTarget() turns the sample range into fractions, encodes them with the path,
 * picks a free name and publishes the bytes with writeAtomically(). The target field steers the
 * instance methods, so it must be set before they are called.
 */
#include "MarlSpotting.h"

#include "ExportConstants.h"
#include "MarlLogger.h"
#include "Options.h"
#include "ProToolsEvent.h"
#include "ProToolsLink.h"
#include "ResourceUtilities.h"
#include "RunningApplications.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace
{
const juce::String spotSource { "MarlSpotting::spotToTarget:" };
constexpr int proToolsQueryTimeoutMs = 2000;
} // namespace

MarlSpotting::MarlSpotting() : proToolsEventTimeoutMs (ProToolsLink::spotEventTimeoutMs)
{
    // Only the spot folders go. The project-path files lie beside them and survive, as
    // isTargetRunning() and getSessionPath() read them. spotToTarget() creates its folder again
    // when needed.
    getReaperSpotFolder().deleteRecursively();
    getPremiereSpotFolder().deleteRecursively();
}

MarlSpotting::~MarlSpotting()
{
    getReaperSpotFolder().deleteRecursively();
    getPremiereSpotFolder().deleteRecursively();
}

juce::File MarlSpotting::getReaperSpotFolder() { return ResourceUtilities::getApplicationSupportDirectory().getChildFile ("REAPERSpotFiles"); }
juce::File MarlSpotting::getPremiereSpotFolder() { return ResourceUtilities::getApplicationSupportDirectory().getChildFile ("PremiereSpotFiles"); }
juce::File MarlSpotting::getReaperPathFile() { return ResourceUtilities::getApplicationSupportDirectory().getChildFile ("ReaperProjectPath"); }
juce::File MarlSpotting::getPremierePathFile() { return ResourceUtilities::getApplicationSupportDirectory().getChildFile ("PremiereProjectPath"); }

juce::String MarlSpotting::bundlePrefixFor (int t)
{
    // These are prefixes, so an identifier with more text after them still matches in
    // firstWithPrefix(). The empty default makes isTargetRunning() give up early.
    switch (t)
    {
        case proTools: return "com.avid.ProTools";
        case reaper: return "com.cockos.reaper";
        case premiere: return "com.adobe.PremierePro";
        default: return {};
    }
}

juce::String MarlSpotting::nameFor (int t)
{
    switch (t)
    {
        case none: return ExportLocations::Session;
        case proTools: return ExportLocations::ProTools;
        case reaper: return ExportLocations::Reaper;
        case premiere: return ExportLocations::Premiere;
        default: return {};
    }
}

juce::String MarlSpotting::pathFromDocumentUrl (const juce::String& url)
{
    if (! url.startsWith ("file://"))
        return {};
    auto rest = url.substring (7);
    if (rest.startsWith ("localhost/"))
        rest = rest.substring (9);
    // Another host name leaves text that does not begin with a slash, and such a URL is rejected.
    if (! rest.startsWithChar ('/'))
        return {};
    // removeEscapeChars() turns a plus into a space, so a literal plus is escaped first:
    // "/a/My%20Mix+1" becomes "/a/My Mix+1".
    return juce::URL::removeEscapeChars (rest.replace ("+", "%2B"));
}

juce::File MarlSpotting::checkForProTools (bool* hasPermission, bool* isRunning)
{
    // Both pointers are written unconditionally just below, so null is not allowed even where the
    // assertion is compiled out.
    jassert (hasPermission != nullptr && isRunning != nullptr);
    *hasPermission = false;
    *isRunning = false;

    if (const auto app = RunningApplications::firstWithPrefix (bundlePrefixFor (proTools)))
    {
        *isRunning = true;
        // An empty result means the windows could not be read and leaves hasPermission false. A
        // list without a usable document still sets it to true. The first document that yields a
        // path wins.
        if (const auto documents = ProToolsLink::readWindowDocuments (app->pid, proToolsQueryTimeoutMs))
        {
            *hasPermission = true;
            for (const auto& document : *documents)
            {
                if (document.startsWith ("file://"))
                {
                    MarlLogger::getInstance().logVerbose ("MarlSpotting::checkForProTools:", "Attribute: " + document);
                    const auto path = pathFromDocumentUrl (document);
                    if (path.isNotEmpty())
                        return juce::File (path);
                }
            }
        }
    }

    // Reached when the application is not running, when its windows could not be read, and when no
    // window names a file; the two flags in the message tell these cases apart.
    MarlLogger::getInstance().logError ("MarlSpotting::checkForProTools:",
                                        "checkForProTools: Could not find Pro Tools/Project: hasPermission: " + juce::String (*hasPermission ? 1 : 0)
                                            + " isRunning: " + juce::String (*isRunning ? 1 : 0));
    return {};
}

bool MarlSpotting::isTargetRunning (bool* permission)
{
    const auto prefix = bundlePrefixFor (target);
    if (prefix.isEmpty())
        return false;
    // True is the default because only the proTools branch examines permission; there
    // checkForProTools() resets it before looking. With no target the method has already returned
    // and the caller's value is untouched.
    if (permission != nullptr)
        *permission = true;

    if (RunningApplications::firstWithPrefix (prefix).has_value())
    {
        if (target == proTools)
        {
            // checkForProTools() needs a real flag, so a local one is passed when the caller gave
            // none.
            bool localPermission = true, running = false;
            const auto session = checkForProTools (permission != nullptr ? permission : &localPermission, &running);
            return session != juce::File() && session.exists() && running;
        }
        // For the file-based targets the presence of the path file counts as an open project; its
        // contents are not read here.
        const auto pathFile = target == reaper ? getReaperPathFile() : getPremierePathFile();
        return pathFile.existsAsFile();
    }

    MarlLogger::getInstance().logWarning ("MarlSpotting::isTargetRunning:",
                                          "isTargetRunning: Could not find target app: " + prefix + " permission: "
                                              + juce::String (permission != nullptr ? 1 : 0) + " running: 0");
    return false;
}

juce::String MarlSpotting::readProjectPathFile (const juce::File& file)
{
    juce::MemoryBlock block;
    if (! file.existsAsFile() || ! file.loadFileAsData (block) || block.getSize() == 0)
        return {};
    const auto* data = static_cast<const char*> (block.getData());
    // The length is bounded by the block, so a file without a NUL is read to its end. Cutting at
    // the NUL comes before trimming, so line breaks just ahead of it are removed too.
    const auto length = strnlen (data, block.getSize());
    const auto text = juce::String::fromUTF8 (data, (int) length).trimCharactersAtEnd ("\r\n");
    if (text.isEmpty())
        return {};
    // An absolute text replaces the working directory, and a relative one is resolved against it.
    return juce::File::getCurrentWorkingDirectory().getChildFile (text).getFullPathName();
}

juce::String MarlSpotting::getSessionPath()
{
    if (target == proTools)
    {
        bool permission = false, running = false;
        const auto session = checkForProTools (&permission, &running);
        // The session must exist on disk, but the audio folder is not checked: "/a/Mix.ptx" gives
        // "/a/Audio Files" either way.
        if (session != juce::File() && session.exists())
            return session.getSiblingFile ("Audio Files").getFullPathName();
        return {};
    }
    if (target == reaper)
        return readProjectPathFile (getReaperPathFile());
    if (target == premiere)
        return readProjectPathFile (getPremierePathFile());
    return {};
}

std::pair<double, double> MarlSpotting::fractions (juce::int64 startSample, juce::int64 endSample, juce::int64 outNumSamples)
{
    // Converted to double first, as an integer division would drop the fraction. Samples 48000 to
    // 96000 of 192000 give 0.25 and 0.5. A length of zero or less gives 0 and 1, the whole file,
    // and a negative start counts as 0.
    const auto length = (double) outNumSamples;
    const double start = startSample > 0 && outNumSamples > 0 ? (double) startSample / length : 0.0;
    const double end = outNumSamples > 0 ? (double) endSample / length : 1.0;
    return { start, end };
}

juce::MemoryBlock MarlSpotting::reaperSpotBytes (const juce::String& path, double startFraction, double endFraction)
{
    // The NUL marks where the path ends, since no length is stored. The 6 bytes of "/a.wav" put
    // the two 8-byte numbers at offsets 7 and 15, 23 bytes in all.
    juce::MemoryOutputStream out;
    const auto utf8 = path.toStdString();
    out.write (utf8.data(), utf8.size());
    out.writeByte (0);
    out.writeDouble (startFraction); // little-endian, as the stream writes every number
    out.writeDouble (endFraction);
    return out.getMemoryBlock();
}

juce::String MarlSpotting::premiereSpotText (const juce::String& path, double startFraction, double endFraction, bool binOnly)
{
    // Four lines, each ended by CR LF: path, start, end and the bin flag. Existing CR LF pairs are
    // reduced to LF first, or the second replacement would double their CR. The fractions have
    // eight decimals, so 0.25 is written as 0.25000000.
    juce::String text;
    text << path.replace ("\r\n", "\n").replace ("\n", "\r\n") << "\r\n"
         << juce::String (startFraction, 8) << "\r\n"
         << juce::String (endFraction, 8) << "\r\n"
         << (binOnly ? "1" : "0") << "\r\n";
    return text;
}

juce::File MarlSpotting::nextSpotFile (const juce::File& folder)
{
    // The name is only found, not reserved: asking twice before a file is written returns the same
    // name. Each spot must therefore be written before the next name is requested.
    return folder.getNonexistentChildFile ("spot", "", true);
}

bool MarlSpotting::writeAtomically (const juce::File& target, const juce::MemoryBlock& bytes)
{
    auto folder = target.getParentDirectory();
    if (! folder.isDirectory() && folder.createDirectory().failed())
        return false;

    // The temporary is written with plain system calls: a spot is a message
    // to a program on this machine, and the rename alone makes it appear
    // whole. (A flush of juce::FileOutputStream syncs the file to the disk,
    // which took 5 to 15 ms per spot on a busy machine.)
    juce::File temp;
    int fd = -1;
    // Each attempt draws a new random name, so a clash with an existing temporary is resolved by
    // trying again, up to ten times.
    for (int attempt = 0; attempt < 10 && fd < 0; ++attempt)
    {
        temp = folder.getChildFile ("." + target.getFileName() + "_temp"
                                    + juce::String::toHexString ((int) juce::Random::getSystemRandom().nextInt()).toLowerCase());
        // O_EXCL makes the call fail if the name exists, so another file's contents are not
        // overwritten. O_CLOEXEC keeps the descriptor out of programs this process starts.
        fd = ::open (temp.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        // The editor's side removes the folder once it has taken every spot
        // in it, and may have done so since the folder was looked at: it is
        // made again for this spot. Its temporary keeps it from then on.
        if (fd < 0 && errno == ENOENT)
            folder.createDirectory();
    }
    if (fd < 0)
        return false;

    bool written = true;
    const auto* data = static_cast<const char*> (bytes.getData());
    size_t left = bytes.getSize();
    // write() may accept only part of the data, so the pointer and the remaining count advance by
    // what it took. An interrupted call is repeated; any other error, or zero bytes, ends the loop
    // as a failure. Empty input skips the loop and yields an empty file.
    while (left > 0 && written)
    {
        const auto n = ::write (fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        if (written)
        {
            data += n;
            left -= (size_t) n;
        }
    }
    // close() stands first so that it runs even after a failed write; the other way round, &&
    // would skip it and leak the descriptor. An error on closing counts as a failed write.
    written = (::close (fd) == 0) && written;

    bool moved = false;
    if (written)
    {
        // Up to five tries with 100 ms before each repeat, so a failing move blocks the caller for
        // about 400 ms. The temporary shares the target's folder, which keeps the rename within
        // one file system.
        for (int attempt = 0; attempt < 5 && ! moved; ++attempt)
        {
            if (attempt > 0)
                juce::Thread::sleep (100);
            moved = ::rename (temp.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
        }
    }
    // Covers a failed write as well as a failed move, so no temporary is left to keep the folder
    // occupied.
    if (! moved)
        ::unlink (temp.getFullPathName().toRawUTF8());
    return moved;
}

bool MarlSpotting::spotToProTools (const juce::File& sourceFile, const juce::String& destName, juce::int64 startSample, juce::int64 endSample)
{
    // Looks for the exact identifier, unlike the prefix search in the query methods. The process
    // id is needed both to build the event and to address it.
    const auto app = RunningApplications::firstWithIdentifier (bundlePrefixFor (proTools));
    if (! app.has_value())
        return false;
    const auto pid = app->pid;
    const auto event = ProToolsEvent::build (pid, sourceFile, destName, startSample, endSample);
    const auto result = ProToolsLink::sendEvent (pid, event, proToolsEventTimeoutMs);
    // No value means no answer came, and a nonzero value is an error code from the other side;
    // both count as not handed over.
    if (! result.has_value() || *result != 0)
    {
        std::fputs ("Unable to spot.", stdout);
        std::fflush (stdout);
        MarlLogger::getInstance().logWarning ("MarlSpotting::spotToTarget:",
                                              result.has_value() ? "Pro Tools refused the spot event: " + juce::String (*result)
                                                                 : juce::String ("Pro Tools did not answer the spot event"));
        return false;
    }
    return true;
}

bool MarlSpotting::spotToTarget (juce::File sourceFile, juce::String destName, juce::int64 startSample, juce::int64 endSample,
                                 juce::int64 outNumSamples)
{
    auto& log = MarlLogger::getInstance();
    log.logVerbose (spotSource, "Spotting File with Info: ");
    log.logVerbose ("...Source File:", sourceFile.getFullPathName());
    log.logVerbose ("...Dest Name:", destName);
    log.logVerbose ("...StartSample:", juce::String (startSample));
    log.logVerbose ("...EndSample:", juce::String (endSample));
    log.logVerbose ("...Track Offset:", "0");
    log.logVerbose ("...Cursor Post Offset:", "0");
    log.logVerbose ("...Out num Samples:", juce::String (outNumSamples));

    // The event takes the sample positions as they are, so outNumSamples matters only to the
    // file-based targets below. They in turn do not pass on destName.
    if (target == proTools)
        return spotToProTools (sourceFile, destName, startSample, endSample);

    if (target != reaper && target != premiere)
        return false;

    const auto [start, end] = fractions (startSample, endSample, outNumSamples);
    const auto folder = target == reaper ? getReaperSpotFolder() : getPremiereSpotFolder();
    folder.createDirectory();
    const auto spotFile = nextSpotFile (folder);

    juce::MemoryBlock bytes;
    if (target == reaper)
    {
        bytes = reaperSpotBytes (sourceFile.getFullPathName(), start, end);
    }
    else
    {
        const auto text = premiereSpotText (sourceFile.getFullPathName(), start, end, Options::sendToBinOnly (ExportLocations::Premiere));
        // The byte count excludes the terminating NUL, so the file ends with the last CR LF.
        bytes.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    // A spot that could not be written is not handed over: the export
    // reports it instead of claiming success.
    const bool written = writeAtomically (spotFile, bytes);
    if (! written)
        log.logError (spotSource, "Could not write the spot file " + spotFile.getFullPathName());
    return written;
}
