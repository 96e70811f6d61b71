/*
 * Checks that a compressed sound can be opened and played while its download is still running. The
 * test makes a noisy Ogg file, decodes it whole as the reference, and serves it slowly from a
 * local server to the loader, which writes it to the target file. A reader opened on the first
 * part, but told the final length, is then compared with the reference, both directly and through
 * the transport. The order matters: the opening must happen while less than half of the file is
 * there, and the late reads only after the listener has reported the end.
 */
#include "LocalHttpServer.h"
#include "MarlAudio.h"
#include "TempFolder.h"
#include "URLSoundLoader.h"
#include "formats/MetadataFormats.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
constexpr double rate = 48000.0;
constexpr int seconds = 10;
// Samples per channel: 10 * 48000 = 480000.
constexpr int totalSamples = seconds * (int) rate;

/** A stereo Ogg Vorbis file whose pitch rises every second, so that a
    sample read from the wrong place does not match. */
juce::MemoryBlock makeOgg()
{
    juce::MemoryBlock bytes;
    {
        // The inner scope destroys the writer before the block is returned, because the encoder
        // writes its last packets on destruction and the stream then trims the block to its final
        // size.
        juce::OggVorbisAudioFormat ogg;
        // Once created, the writer owns this stream and deletes it.
        auto* stream = new juce::MemoryOutputStream (bytes, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (ogg.createWriterFor (stream, rate, 2, 16, {}, 5));
        if (writer == nullptr)
            return {};
        // Noise keeps the bit rate up, so the file spans several chunks of
        // the loader.
        juce::Random random (7);
        juce::AudioBuffer<float> buffer (2, totalSamples);
        for (int i = 0; i < totalSamples; ++i)
        {
            // The integer division gives the current second: sample 100000 lies in second 2, so
            // its pitch is 220 * 3 = 660 Hz.
            const double frequency = 220.0 * (1 + i / (int) rate);
            // The noise adds at most 0.1 either way, so the left channel stays within 0.5 and the
            // right within 0.4, and nothing clips. The fixed seed gives the same noise in each
            // run.
            buffer.setSample (0, i, (float) (0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / rate)) + 0.2f * (random.nextFloat() - 0.5f));
            buffer.setSample (1, i, (float) (0.3 * std::cos (2.0 * juce::MathConstants<double>::pi * frequency * 1.5 * i / rate)) + 0.2f * (random.nextFloat() - 0.5f));
        }
        writer->writeFromAudioSampleBuffer (buffer, 0, totalSamples);
    }
    return bytes;
}

/** The whole file decoded from the start. */
juce::AudioBuffer<float> decodeWhole (const juce::File& file)
{
    juce::AudioFormatManager formats;
    chunked::registerBasicFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    // A file that cannot be read gives a buffer of zero samples, which the length check in the
    // test then catches.
    juce::AudioBuffer<float> all (2, reader != nullptr ? (int) reader->lengthInSamples : 0);
    if (reader != nullptr)
        reader->read (&all, 0, all.getNumSamples(), 0, true, true);
    return all;
}

// Gives the largest absolute difference over the first two channels. Both buffers must hold count
// samples from their start offsets, as the ranges are not checked here.
float largestDifference (const juce::AudioBuffer<float>& a, int aStart, const juce::AudioBuffer<float>& b, int bStart, int count)
{
    float worst = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < count; ++i)
            worst = std::max (worst, std::abs (a.getSample (c, aStart + i) - b.getSample (c, bStart + i)));
    return worst;
}

struct Finished : juce::URL::DownloadTaskListener
{
    void finished (juce::URL::DownloadTask*, bool ok) override
    {
        // The result is stored before the signal, so a thread woken by the wait reads the final
        // value.
        success = ok;
        done.signal();
    }
    std::atomic<bool> success { false };
    juce::WaitableEvent done;
};
} // namespace

TEST (GrowingOggPreview, PlaysAndSeeksIntoThePartThatArrivedAfterOpening)
{
    audiotest::TempFolder folder;
    const auto bytes = makeOgg();
    // With more than four chunks in the file, the quarter that is awaited below is longer than one
    // chunk.
    ASSERT_GT (bytes.getSize(), 4u * (size_t) URLSoundLoader::chunkSize);
    const auto complete = folder.getChildFile ("complete.ogg");
    ASSERT_TRUE (complete.replaceWithData (bytes.getData(), bytes.getSize()));
    const auto reference = decodeWhole (complete);
    ASSERT_EQ (reference.getNumSamples(), totalSamples);

    // The server sends the file slowly: about a second for the whole.
    std::atomic<bool> stop { false };
    // The route below captures bytes and stop by reference. Both are declared before the server,
    // whose destructor joins its thread, so they outlive every request.
    audiotest::LocalHttpServer server;
    server.server().Get ("/preview.ogg", [&] (const httplib::Request&, httplib::Response& res) {
        res.set_header ("Content-Type", "audio/ogg");
        res.set_chunked_content_provider ("audio/ogg", [&] (size_t offset, httplib::DataSink& sink) {
            // The offset counts the bytes sent so far. Each call waits 20 ms and then sends at
            // most 4096 bytes, so the rate stays below about 205 kB per second.
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
            if (offset >= bytes.getSize() || stop)
            {
                sink.done();
                return true;
            }
            sink.write (static_cast<const char*> (bytes.getData()) + offset, std::min<size_t> (4096, bytes.getSize() - offset));
            return true;
        });
    });
    server.start();

    Finished listener;
    const auto target = folder.getChildFile ("cache").getChildFile ("preview.ogg");
    ASSERT_TRUE (target.getParentDirectory().createDirectory());
    // Declared after the listener and the server, so it is destroyed before both.
    URLSoundLoader loader (juce::URL (juce::String (server.url ("/preview.ogg"))), target.getFullPathName(), &listener, {}, (double) seconds, rate);
    // A quarter of the file is about 2.5 seconds of sound, well past the early read, which ends at
    // sample 28096. The upper limit of a half makes sure that the later positions are still
    // missing when the file is opened.
    const auto enough = (juce::int64) bytes.getSize() / 4;
    // Waits for at most about 4 seconds, so a stalled download fails the check below and does not
    // hang the test.
    for (int i = 0; i < 2000 && target.getSize() < enough; ++i)
        juce::Thread::sleep (2);
    ASSERT_GE (target.getSize(), enough);
    ASSERT_LT (target.getSize(), (juce::int64) bytes.getSize() / 2) << "still far from complete";

    // Opened while only the start is there, with the length it will have.
    MarlAudio audio;
    ASSERT_TRUE (audio.loadFiles ({ target }, totalSamples));
    auto reader = audio.collection.readers.front();
    EXPECT_EQ (reader->lengthInSamples, totalSamples);

    // A reader opened on the same part knows only the part's length.
    {
        juce::AudioFormatManager formats;
        chunked::registerBasicFormats (formats);
        std::unique_ptr<juce::AudioFormatReader> partial (formats.createReaderFor (target));
        ASSERT_NE (partial, nullptr);
        EXPECT_LT (partial->lengthInSamples, totalSamples / 2);
    }

    // What has arrived plays at once.
    juce::AudioBuffer<float> early (2, 4096);
    reader->read (&early, 0, 4096, 24000, true, true);
    // The limit of 1.0e-4 is -80 dB, far below the noise of up to 0.1, so samples from a wrong
    // place cannot pass.
    EXPECT_LT (largestDifference (early, 0, reference, 24000, 4096), 1.0e-4f);

    // From here on the file is complete; the late reads below depend on this wait.
    ASSERT_TRUE (listener.done.wait (20000));
    EXPECT_TRUE (listener.success);
    // Sample 385234, a little after 8 seconds, lies far beyond the half that bounded the file when
    // it was opened.
    const int lateStart = 8 * (int) rate + 1234;

    // Seek into the part that arrived after opening, then play on from there
    // through the audition chain.
    juce::AudioBuffer<float> late (2, 1024);
    reader->read (&late, 0, 1024, lateStart, true, true);
    EXPECT_LT (largestDifference (late, 0, reference, lateStart, 1024), 1.0e-4f);

    audio.transport->prepareToPlay (512, rate);
    // Outside loop mode the looping source is silent until it has a region, so the region is set
    // to the whole file before the first block.
    audio.loopingSource->setLoopTimes (0.0, (double) seconds);
    const int playFrom = 7 * (int) rate;
    // The division is done in doubles and gives 7.0 seconds. The four blocks then cover samples
    // 336000 to 338047.
    audio.transport->setPosition (playFrom / rate);
    audio.transport->start();
    juce::AudioBuffer<float> played (2, 512);
    for (int block = 0; block < 4; ++block)
    {
        audio.transport->getNextAudioBlock ({ &played, 0, 512 });
        EXPECT_LT (largestDifference (played, 0, reference, playFrom + block * 512, 512), 1.0e-4f) << "block " << block;
    }

    // The very end, and back to an early part.
    juce::AudioBuffer<float> tail (2, 512);
    reader->read (&tail, 0, 512, totalSamples - 512, true, true);
    EXPECT_LT (largestDifference (tail, 0, reference, totalSamples - 512, 512), 1.0e-4f);
    reader->read (&early, 0, 4096, 1000, true, true);
    EXPECT_LT (largestDifference (early, 0, reference, 1000, 4096), 1.0e-4f);

    audio.transport->stop();
}
