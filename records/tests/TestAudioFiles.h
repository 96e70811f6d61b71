#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace records::test
{
/** One chunk of a RIFF or AIFF file as the tests build and inspect it. */
struct RawChunk
{
    juce::String id;
    juce::MemoryBlock body;
    juce::uint32 sizeField = 0; ///< as stored in the file (may differ from body size when inspecting)
};

juce::MemoryBlock bytes (std::initializer_list<int> values);
juce::MemoryBlock text (const juce::String& s);

/** A "fmt " body for integer PCM (or float with formatTag 3). */
juce::MemoryBlock wavFormat (int channels, int rate, int bits, int formatTag = 1);
/** An extensible "fmt " body. */
juce::MemoryBlock wavFormatExtensible (int channels, int rate, int bits, juce::uint32 mask, bool isFloat);
/** Deterministic non-trivial sample bytes. */
juce::MemoryBlock noise (size_t numBytes, juce::uint32 seed = 1);

/** A whole RIFF WAVE file from chunks (sizes from the bodies, pad bytes added). */
juce::MemoryBlock makeWav (const std::vector<RawChunk>& chunks);
/** A whole FORM file ("AIFF" or "AIFC") from chunks. */
juce::MemoryBlock makeAiff (const std::vector<RawChunk>& chunks, const char* formType = "AIFF");
/** A "COMM" body; AIFC adds the compression type and an empty name. */
juce::MemoryBlock aiffCommon (int channels, juce::uint32 frames, int bits, double rate, const char* compression = nullptr);

/** The chunks of a RIFF/RF64 (little-endian sizes) or FORM (big-endian sizes) file. */
std::vector<RawChunk> listWavChunks (const juce::File& file);
std::vector<RawChunk> listAiffChunks (const juce::File& file);
juce::StringArray idsOf (const std::vector<RawChunk>& chunks);
const RawChunk* findChunk (const std::vector<RawChunk>& chunks, const juce::String& id, int occurrence = 0);

juce::File writeFile (const juce::File& file, const juce::MemoryBlock& data);

/** Runs a tool; the exit code, and its standard output in `output`. -1 when it cannot start. */
int runTool (const juce::StringArray& command, juce::String* output = nullptr, int timeoutMs = 30000);
bool toolAvailable (const juce::String& name);

/** A scratch folder with a unique name below the system's temporary folder,
    removed with its contents on destruction. Unlike a folder picked by
    "first free name", two test processes running side by side never share it. */
class ScratchFolder
{
public:
    ScratchFolder();
    ~ScratchFolder();
    const juce::File& get() const noexcept { return folder; }
    juce::File getChildFile (const juce::String& path) const { return folder.getChildFile (path); }

private:
    juce::File folder;
    JUCE_DECLARE_NON_COPYABLE (ScratchFolder)
};

/** Every file of a folder (non-recursive), to check no temporary file was left. */
juce::StringArray fileNamesIn (const juce::File& folder);
} // namespace records::test
