/*
 * Serves binary and plain content: previews, downloads, artwork, the version text and simple web
 * pages. Audio comes from a small pool of generated files chosen by channel count and format, so
 * many sounds share one file. preview and download look up the sound under the state's lock, take
 * a pool file and pass it to sendFile. Artwork is drawn from its path alone and, like the pages,
 * needs no lock.
 */
#include "Handlers.h"

#include <juce_graphics/juce_graphics.h>

#include <mutex>

namespace holtapi::handlers
{
namespace
{
    /** The pool of real preview files, made once with sox: 1 to 6 channels in
    MP3, Ogg, WAV and FLAC. Shared between runs (and processes) through a
    folder in the temporary directory; files appear there by rename only. */
    juce::File previewPoolFile (int channels, const juce::String& extension)
    {
        // Keeps two threads of this process from making the same file at once. Other processes are
        // not held by it, which is why the file is made under a unique name and then moved.
        static std::mutex mutex;
        const std::lock_guard<std::mutex> sl (mutex);
        auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("harkwell-holtapi-previews");
        // The environment variable replaces the temporary folder as the pool's place.
        if (auto* env = std::getenv ("HARKWELL_HOLTAPI_POOL"))
            folder = juce::File (juce::String (env));
        folder.createDirectory();
        // MP3 carries at most two channels.
        if (extension == "mp3")
            channels = juce::jmin (channels, 2);
        // The name uses the reduced count, so a sound with 6 channels asks for "2ch.mp3" as MP3
        // but "6ch.wav" as WAV.
        auto file = folder.getChildFile (juce::String (channels) + "ch." + extension);
        // An empty file counts as missing and is made again.
        if (! file.existsAsFile() || file.getSize() == 0)
        {
            // The temporary file sits in the pool folder itself, so the move stays on one volume.
            // Its name keeps the extension because sox picks the output format from it.
            auto temp = folder.getChildFile ("making-" + juce::Uuid().toString() + "." + extension);
            juce::ChildProcess sox;
            juce::StringArray args { "sox", "-q", "-n", "-r", "48000", "-c", juce::String (channels), temp.getFullPathName(),
                                     "synth", "1.5", "pinknoise", "vol", "0.3" };
            // The file joins the pool only if sox starts, ends within 30 seconds with exit code 0
            // and has written something.
            if (sox.start (args) && sox.waitForProcessToFinish (30000) && sox.getExitCode() == 0 && temp.getSize() > 0)
                temp.moveFileTo (file);
            // Clears what a failed run left behind; after a successful move nothing has this name
            // any more.
            temp.deleteFile();
        }
        // Returned even when making it failed; sendFile then finds no data and answers with status
        // 500.
        return file;
    }

    // Gives a pointer into the state's array, not a copy, so callers must hold the state's mutex
    // for as long as they use it. Null means an unknown id.
    const juce::var* soundFor (Exchange& x, const juce::String& id)
    {
        auto found = x.state.soundIndex.find (id);
        return found == x.state.soundIndex.end() ? nullptr : &x.state.sounds.getReference (found->second);
    }

    // Any extension not named here is called WAV.
    std::string contentTypeFor (const juce::String& extension)
    {
        if (extension == "mp3")
            return "audio/mpeg";
        if (extension == "ogg")
            return "audio/ogg";
        if (extension == "flac")
            return "audio/flac";
        return "audio/wav";
    }

    // Loads the whole file into the response. An empty contentType is a request to leave the
    // header out, which preview uses for some sounds.
    void sendFile (Exchange& x, const juce::File& file, const std::string& contentType)
    {
        juce::MemoryBlock data;
        if (! file.loadFileAsData (data) || data.getSize() == 0)
        {
            x.reply (makeObject ({ { "code", 13 }, { "type", "ServerError" }, { "message", "Preview pool missing (is sox installed?)" } }), 500);
            return;
        }
        x.response.status = 200;
        // The length is given because audio data contains zero bytes, which would otherwise end
        // the text early.
        x.response.body.assign ((const char*) data.getData(), data.getSize());
        if (! contentType.empty())
            x.response.set_header ("Content-Type", contentType);
        else
            omitContentType (x.response);
    }

    juce::MemoryBlock drawPicture (juce::Colour colour, bool jpeg, const juce::String& label)
    {
        // A software image keeps its pixels in ordinary memory, whatever image type the platform
        // prefers.
        juce::Image image (juce::Image::RGB, 64, 64, true, juce::SoftwareImageType());
        {
            // The inner block ends the drawing context before the picture is encoded.
            juce::Graphics g (image);
            g.fillAll (colour);
            g.setColour (juce::Colours::white);
            g.fillEllipse (12.0f, 12.0f, 40.0f, 40.0f);
            g.setColour (colour.contrasting());
            // The bar's width follows the label's length, from 8 to 47 pixels: the ten characters
            // of "a/icon.png" give 18.
            g.fillRect (0, 0, 8 + label.length() % 40, 8);
        }
        juce::MemoryOutputStream out;
        if (jpeg)
            juce::JPEGImageFormat().writeImageToStream (image, out);
        else
            juce::PNGImageFormat().writeImageToStream (image, out);
        return out.getMemoryBlock();
    }

    // A 1x1 GIF.
    const unsigned char gifBytes[] = { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xff, 0xff, 0xff, 0, 0, 0,
                                       '!', 0xf9, 4, 1, 0, 0, 0, 0, ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 'D', 1, 0, ';' };
} // namespace

// /previews/<id>[.<ext>]: a real audio file of the sound's channel count.
void preview (Exchange& x)
{
    const juce::String name (x.request.matches[1].str());
    // Only the last dot separates the extension, so an id may contain dots itself. A name without
    // a dot is the id, and is served as WAV.
    const auto id = name.containsChar ('.') ? name.upToLastOccurrenceOf (".", false, false) : name;
    const std::lock_guard<std::recursive_mutex> sl (x.state.mutex);
    const auto* sound = soundFor (x, id);
    if (sound == nullptr)
        return x.notFound();
    // The digits after the last "_" choose the content type, in steps of 50: ids ending in _1 or
    // _51 get extra parameters, _2 or _52 no header, and _3 or _53 an XML type. The audio data is
    // the same in each case, so clients can be tested against odd headers.
    const auto number = id.fromLastOccurrenceOf ("_", false, false).getIntValue();
    auto extension = name.containsChar ('.') ? name.fromLastOccurrenceOf (".", false, false) : juce::String ("wav");
    auto type = contentTypeFor (extension);
    if (number % 50 == 1)
        type += "; charset=binary; name=\"preview\"";
    else if (number % 50 == 2)
        type.clear();
    else if (number % 50 == 3)
        type = "application/xml";
    sendFile (x, previewPoolFile ((int) (*sound)["channelNumber"], extension), type);
}

// Answers with a temporary redirect to the same name under /previews/, without checking that the
// sound exists; preview does that when the client follows.
void movedPreview (Exchange& x)
{
    x.response.set_redirect (("/previews/" + x.request.matches[1].str()), 302);
}

// /downloads/<id>.wav: the sound's file; needs the header that the sound
// information reply named.
void download (Exchange& x)
{
    const auto id = juce::String (x.request.matches[1].str()).upToLastOccurrenceOf (".", false, false);
    const std::lock_guard<std::recursive_mutex> sl (x.state.mutex);
    const auto* sound = soundFor (x, id);
    if (sound == nullptr)
        return x.notFound();
    // The expected value is "dl-" followed by the id, so a token for one sound does not open
    // another. An unknown id has already been answered as not found, whatever the header says.
    if (juce::String (x.request.get_header_value ("X-Holt-Download-Token")) != "dl-" + id)
        return x.refuse();
    sendFile (x, previewPoolFile ((int) (*sound)["channelNumber"], "wav"), "audio/wav");
}

// /artwork/...: PNG and JPEG pictures drawn here, two different pictures
// sharing the name "icon.png", a GIF and a picture without extension.
void artwork (Exchange& x)
{
    const juce::String path (x.request.matches[1].str());
    // The size comes from the array, as the picture contains zero bytes.
    if (path == "anim.gif")
        return x.replyText (std::string ((const char*) gifBytes, sizeof (gifBytes)), "image/gif");
    if (path.startsWith ("missing"))
        return x.notFound();

    const bool jpeg = path.endsWithIgnoreCase (".jpg") || path.endsWithIgnoreCase (".jpeg");
    // The low 24 bits of the path's hash give the colour and the top byte makes it opaque, so a
    // path has the same colour at each request.
    auto colour = juce::Colour ((juce::uint32) (0xff000000u | ((juce::uint32) path.hashCode() & 0xffffffu)));
    // Fixed colours make the two pictures named "icon.png" clearly different, so a cache that goes
    // by file name alone shows up.
    if (path == "a/icon.png")
        colour = juce::Colours::red;
    else if (path == "b/icon.png")
        colour = juce::Colours::blue;
    const auto data = drawPicture (colour, jpeg, path);
    x.replyText (std::string ((const char*) data.getData(), data.getSize()), jpeg ? "image/jpeg" : "image/png");
}

// Sends the text as stored, including the line break at the end of its default value. The lock is
// needed because the text is part of the shared state.
void versionText (Exchange& x)
{
    const std::lock_guard<std::recursive_mutex> sl (x.state.mutex);
    x.replyText (x.state.versionText.toStdString(), "text/plain");
}

// The web pages the application opens: checkout, download, account and help.
void page (Exchange& x)
{
    // The title is made from the path: "/help/a/b" becomes "help a b", with the space from the
    // leading slash trimmed.
    const auto title = juce::String (x.request.path).replace ("/", " ").trim();
    x.replyText (("<!doctype html><html><head><title>" + title + "</title></head><body><h1>" + title
                  + "</h1><p>Local stand-in page.</p></body></html>")
                     .toStdString(),
                 "text/html");
}
} // namespace holtapi::handlers
