/*
 * Checks the path that writes a changed sound's metadata into its WAV file and then clears the
 * dirty flag in the catalogue. Each test stores a record with dirty set to 1, calls
 * writeSoundToDiskIfDirty, and then looks at the stored document and at the file or the record in
 * memory. The catalogue is updated at once for a call on the message thread, but through a posted
 * message for a call from a worker, so some checks first have to run the message loop.
 */
#include "StoreTestFixture.h"
#include "TemporaryFolder.h"

#include <formats/MetadataFormats.h>
#include <metadata/MarlMetadata.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <thread>

using bsoncxx::builder::basic::kvp;
using bsoncxx::builder::basic::make_document;
using harkwell::test::StoreTest;

namespace
{
/** A short 16-bit stereo WAV file with only "fmt " and "data". */
void writeWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    // The file should not exist yet: JUCE opens an existing file for output at its end and does
    // not truncate it.
    std::unique_ptr<juce::OutputStream> out (file.createOutputStream().release());
    // The ASSERT macros need a void function and leave just this helper, so the calling test goes
    // on after a failure here.
    ASSERT_NE (out, nullptr);
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), 48000.0, 2, 16, {}, 0));
    ASSERT_NE (writer, nullptr);
    // A writer that was created owns the stream, while a failed createWriterFor leaves it with the
    // caller. The release therefore has to come after the check.
    out.release();
    // 4800 frames at 48 kHz are a tenth of a second.
    juce::AudioBuffer<float> buffer (2, 4800);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.setSample (0, i, std::sin ((float) i * 0.05f) * 0.5f), buffer.setSample (1, i, 0.25f);
    // Leaving the function destroys the writer, which completes the WAV header and closes the
    // stream, so the file can be read once this returns.
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
}

// Opens the file anew, so the values come from disk and not from a record. A file that no
// registered format can read gives an empty array, in which a lookup yields an empty string.
juce::StringPairArray readValues (const juce::File& file)
{
    juce::AudioFormatManager formats;
    chunked::registerBasicFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    return reader != nullptr ? reader->metadataValues : juce::StringPairArray();
}

// Asks the server directly. A record that is not there gives -1, so it can't pass for a clean one
// with 0.
int storedDirty (mongocxx::collection sounds, const std::string& uuid)
{
    auto doc = sounds.find_one (make_document (kvp ("marlUUID", uuid)));
    return doc ? (int) (*doc)["dirty"].get_int32() : -1;
}

class StoreWriteBackTest : public StoreTest
{
protected:
    /** A dirty sound in the catalogue whose file is a real WAV file. */
    MarlSound storeDirtySound (const juce::String& uuid, const juce::File& file)
    {
        writeWav (file);
        auto s = localSound (uuid, file.getFullPathName());
        s.setProperty (metadata::description, "Door Slam " + uuid);
        s.setProperty (metadata::dirty, 1);
        db().addQueuedSound (s);
        // EXPECT is used because ASSERT can't be used in a function that returns a value. Without
        // the flush the sound would still be queued and the lookup below could miss it.
        EXPECT_TRUE (db().flushToMongo (db().getCurrentDatabaseName()));
        return db().findDocument (uuid, {});
    }

    harkwell::test::TemporaryFolder temp;
};
} // namespace

TEST_F (StoreWriteBackTest, WritingADirtySoundRewritesItsFileAndCleansTheCatalogue)
{
    // JUCE takes the thread that creates the message manager as the message thread. That is the
    // test's own thread, so the direct calls below count as calls from it.
    juce::MessageManager::getInstance();
    auto record = storeDirtySound ("w-1", temp.getChildFile ("door.wav"));
    // Shows that the flag starts at 1, so the 0 found later is the work of the write-back.
    ASSERT_EQ (storedDirty (sounds(), "w-1"), 1);

    const auto values = db().getMetadataValuesToWrite (&record);
    EXPECT_EQ (values["bwav description"], "Door Slam w-1");
    EXPECT_EQ (values["BWAV ORIGINATOR"], "Harkwell");
    EXPECT_TRUE (values["iXML"].contains ("Door Slam w-1"));

    // On the message thread the catalogue is updated at once.
    db().writeSoundToDiskIfDirty (record);
    EXPECT_EQ ((int) record.getProperty (metadata::dirty), 0);
    EXPECT_EQ (storedDirty (sounds(), "w-1"), 0);
    const auto written = readValues (temp.getChildFile ("door.wav"));
    EXPECT_EQ (written["bwav description"], "Door Slam w-1");
    EXPECT_EQ (written["bwav originator"], "Harkwell");
    EXPECT_TRUE (written["iXML"].contains ("Door Slam w-1"));

    // From a worker thread the update is posted to the message thread.
    auto second = storeDirtySound ("w-2", temp.getChildFile ("second.wav"));
    std::thread worker ([this, &second] { db().writeSoundToDiskIfDirty (second); });
    // The worker uses the record by reference, so it must have ended before the record is read
    // here.
    worker.join();
    EXPECT_EQ ((int) second.getProperty (metadata::dirty), 0);
    // No message loop has run since the worker's call, so the posted update is still waiting: the
    // record already says 0, the catalogue still 1.
    EXPECT_EQ (storedDirty (sounds(), "w-2"), 1);
    // Up to 100 turns of 10 ms, about a second in all, ending as soon as the flag is 0.
    for (int i = 0; i < 100 && storedDirty (sounds(), "w-2") != 0; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_EQ (storedDirty (sounds(), "w-2"), 0);
    EXPECT_EQ (readValues (temp.getChildFile ("second.wav"))["bwav description"], "Door Slam w-2");
}

TEST_F (StoreWriteBackTest, AFileThatCannotBeWrittenLeavesTheSoundDirty)
{
    juce::MessageManager::getInstance();

    // The file is gone.
    auto missing = storeDirtySound ("w-3", temp.getChildFile ("gone.wav"));
    // Deleted after the record was stored, so the catalogue still points at this path.
    ASSERT_TRUE (temp.getChildFile ("gone.wav").deleteFile());
    db().writeSoundToDiskIfDirty (missing);
    EXPECT_EQ ((int) missing.getProperty (metadata::dirty), 1);

    // Not an audio file the write-back takes.
    auto text = storeDirtySound ("w-4", temp.getChildFile ("notes.wav"));
    temp.getChildFile ("notes.wav").replaceWithText ("not audio");
    EXPECT_FALSE (db().doMetadataReplacement (temp.getChildFile ("notes.wav"), &text, {}));
    db().writeSoundToDiskIfDirty (text);
    EXPECT_EQ ((int) text.getProperty (metadata::dirty), 1);
    EXPECT_EQ (temp.getChildFile ("notes.wav").loadFileAsString(), "not audio");

    // Gives an update that was posted by mistake time to arrive; without this the two checks below
    // could pass too early.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (storedDirty (sounds(), "w-3"), 1);
    EXPECT_EQ (storedDirty (sounds(), "w-4"), 1);
    EXPECT_FALSE (db().doMetadataReplacement (temp.getChildFile ("door.wav"), nullptr, {}));
}

TEST_F (StoreWriteBackTest, AnEditMadeWhileTheFileWasWrittenKeepsTheSoundDirty)
{
    juce::MessageManager::getInstance();
    // updateMetadataField takes the field's number, which is looked up here by identifier; -1
    // means that no field matched.
    const auto descriptionField = [] {
        for (const auto& entry : MarlMetadata::getAllFields())
            if (entry.identifier == metadata::description)
                return entry.id;
        return -1;
    }();
    const auto file = temp.getChildFile ("edited.wav");
    writeWav (file);
    auto s = localSound ("w-5", file.getFullPathName());
    s.setProperty (metadata::description, "Door Slam");
    s.setProperty (metadata::dirty, 1);
    s.setProperty (metadata::timeModified, (juce::int64) 1600000000000); // as the scanner stored it
    db().addQueuedSound (s);
    ASSERT_TRUE (db().flushToMongo (db().getCurrentDatabaseName()));
    // Fetches the document anew on each call, so each check sees the present state. The document
    // must exist, since the result is dereferenced unchecked.
    auto stored = [this] { return *sounds().find_one (make_document (kvp ("marlUUID", "w-5"))); };

    // The write-back's copy is read; then the user edits the sound before
    // the write-back has marked it clean.
    auto writeBackCopy = db().findDocument ("w-5", {});
    auto editorCopy = db().findDocument ("w-5", {});
    // The edit goes through editorCopy, so writeBackCopy keeps the text "Door Slam" and is out of
    // date from here on.
    ASSERT_TRUE (db().updateMetadataField (editorCopy, descriptionField, "Door Slam Edited", false));
    const auto searchableAfterEdit = std::string (stored()["searchable"].get_string());

    db().writeSoundToDiskIfDirty (writeBackCopy);
    EXPECT_EQ (readValues (file)["bwav description"], "Door Slam") << "the file has the older text";
    auto doc = stored();
    EXPECT_EQ (doc["dirty"].get_int32(), 1) << "still to be written";
    EXPECT_EQ (doc["description"].get_string(), "Door Slam Edited");
    EXPECT_EQ (std::string (doc["searchable"].get_string()), searchableAfterEdit) << "the edit's search text stays";

    // Written again from the edited record, the sound is clean.
    auto again = db().findDocument ("w-5", {});
    // This copy was read after the edit and nothing changes the sound in between, so this time the
    // flag may go to 0.
    db().writeSoundToDiskIfDirty (again);
    EXPECT_EQ (stored()["dirty"].get_int32(), 0);
    EXPECT_EQ (readValues (file)["bwav description"], "Door Slam Edited");
}
