/*
 * Brings a sound's file into the preview cache and tells listeners about each stage, from start to
 * finish. loadFile clears the previous sound and then serves the file from the cache, starts a
 * copy on a loader thread, joins a copy of the same sound still under way, or waits for an
 * abandoned one to end. Calls from the loader thread are turned into steps on the message thread,
 * which run only while their loader is still the current one. Running copies are tracked by serial
 * until their threads are done with the file, so a part-written file is not taken for a cache hit.
 */
#include "MarlSoundLoader.h"

#include "DatabaseFieldNames.h"
#include "MarlLogger.h"

#include <utility>

MarlSoundLoader::MarlSoundLoader()
    : waitPool (juce::jmax (1, juce::SystemStats::getNumCpus())),
      self (std::make_shared<std::atomic<MarlSoundLoader*>> (this))
{
    state.setProperty (ids::soundloader::filepath, juce::String(), nullptr);
}

MarlSoundLoader::~MarlSoundLoader()
{
    // Emptied before anything is torn down, so steps and end-of-copy messages still in the queue
    // find null.
    self->store (nullptr);
    clip.reset();
    currentLoader.reset(); // a running URL loader is stopped by its destructor
    // Drops jobs that have not begun and waits without limit for those that have, so no job
    // outlives the loader.
    waitPool.removeAllJobs (false, -1);
}

juce::URL MarlSoundLoader::sourceFor (const MarlSound& sound)
{
    if (sound.isCloudSound())
        return juce::URL (sound.getProperty (metadata::previewUrl).toString());
    return juce::URL (juce::File (sound.getProperty (metadata::filePath).toString()));
}

// Names the cache file after the hash of the address plus a readable file name: an address ending
// in "a/kick%20one.wav?x=1" gives the hash in hex, then "_kick one.wav". The hash covers the whole
// address up to the "?", so files of the same name in different folders stay apart, while a
// changed query still finds the same entry.
juce::String MarlSoundLoader::entryNameFor (const juce::URL& source)
{
    const auto address = source.toString (false).upToFirstOccurrenceOf ("?", false, false);
    const auto decoded = juce::URL::removeEscapeChars (address);
    const auto name = decoded.containsChar ('/') ? decoded.fromLastOccurrenceOf ("/", false, false) : decoded;
    const auto key = juce::String::toHexString (address.hashCode64());
    return key + "_" + juce::File::createLegalFileName (name);
}

void MarlSoundLoader::loadFile (MarlSound sound, bool shouldSkipAutoplay)
{
    // The same sound again while its copy is still being made: the copy goes
    // on and the new load joins it, so clearing must not give it up.
    const auto entry = entryNameFor (sourceFor (sound));
    std::shared_ptr<URLSoundLoader> joined;
    // Only a copy still listed as running can be joined; once its finish step has removed it, the
    // sound is looked up in the cache instead. Moving the pointer out leaves currentLoader null,
    // which keeps clearLoadedFile from stopping the copy.
    if (currentLoader != nullptr)
        if (const auto it = copiesRunning.find (currentLoader->serial); it != copiesRunning.end() && it->second == entry)
            joined = std::move (currentLoader);

    // Comes before the members are filled because it resets them, along with any load still
    // waiting.
    clearLoadedFile();

    currentSound = sound;
    hasSound = true;
    skipAutoplay = shouldSkipAutoplay;

    const auto path = currentSound.getProperty (metadata::filePath).toString();
    sourceFile = ! currentSound.isCloudSound() && juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();

    if (joined != nullptr)
    {
        joinCopy (std::move (joined));
        return;
    }

    // A copy of this sound that is being given up has only part of the file:
    // it is no cache hit, and it deletes its file when it ends. The load goes
    // on once that copy has ended.
    if (isBeingCopied (entry))
    {
        // There is one waiting place, and copyEnded picks it up. A newer loadFile call clears it
        // first, so only the latest request goes on.
        waitingEntry = entry;
        return;
    }
    startLoad (entry);
}

void MarlSoundLoader::joinCopy (std::shared_ptr<URLSoundLoader> loader)
{
    // The stages the copy has passed are told again; the later ones come as
    // the copy reaches them.
    currentLoader = std::move (loader);
    // The flags belong to the copy, not to the load. A copy that has started but not loaded enough
    // gives the start call now, and the rest arrives through its usual steps.
    if (startStepDone)
        forEachMarlListener<MarlSoundLoaderListener> ([this] (auto& l) { l.soundLoadingHasStarted (this); });
    if (loadedEnoughStepDone)
        loadedEnoughStep();
}

void MarlSoundLoader::startLoad (const juce::String& entry)
{
    // contains() looks at the disk as well and forgets an entry whose file has vanished, so such a
    // sound is copied again.
    if (previewCache.contains (entry))
        serveFromCache (entry);
    else
        startTransfer (entry);
}

void MarlSoundLoader::serveFromCache (const juce::String& entry)
{
    const auto file = previewCache.getCacheFolder().getChildFile (entry);
    // Marked before listeners hear of the file, so a trim they might cause leaves it alone.
    previewCache.markFileInUse (entry, true);

    const double duration = currentSound.getProperty (metadata::durationSeconds);
    const double rate = currentSound.getProperty (metadata::sampleRate);
    // 2.5 s at 48000 Hz gives 120000 samples; 0 stands for an unknown length when the record lacks
    // either value.
    expectedLengthInSamples = duration > 0 && rate > 0 ? (juce::int64) (duration * rate) : 0;

    // The clip and path are in place before the first call, and all stages are then reported in
    // the order of a real transfer, before loadFile returns.
    updateClip (file.getFullPathName());
    forEachMarlListener<MarlSoundLoaderListener> ([this] (auto& l) { l.soundLoadingHasStarted (this); });
    currentSound.setProperty (metadata::filePath, file.getFullPathName());
    forEachMarlListener<MarlSoundLoaderListener> ([this] (auto& l) { l.soundLoaderProgress (this, 0.5); });
    forEachMarlListener<MarlSoundLoaderListener> ([this] (auto& l) { l.soundHasLoadedEnough (this); });
    forEachMarlListener<MarlSoundLoaderListener> ([this] (auto& l) { l.soundLoaderProgress (this, 1.0); });
    forEachMarlListener<MarlSoundLoaderListener> ([this] (auto& l) { l.soundLoaderFinished (this, completed); });
}

void MarlSoundLoader::startTransfer (const juce::String& entry)
{
    const auto source = sourceFor (currentSound);
    const auto target = previewCache.getCacheFolder().getChildFile (entry);
    MarlLogger::getInstance().logVerbose ("MarlSoundLoader::loadFile:",
                                          "Loading asset from " + juce::String (source.isLocalFile() ? "network/local: " : "cloud: ")
                                              + source.toString (false) + " cache: " + target.getFullPathName());
    // Reset before the thread starts, as its callbacks read loadedEnoughSent and its steps set the
    // other two.
    loadedEnoughSent = false;
    startStepDone = false;
    loadedEnoughStepDone = false;
    {
        const juce::ScopedLock sl (clipLock);
        const double duration = currentSound.getProperty (metadata::durationSeconds);
        const double rate = currentSound.getProperty (metadata::sampleRate);
        currentLoader = std::make_shared<URLSoundLoader> (source, target.getFullPathName(), this, juce::String(), duration, rate);
    }
    // Entered by serial before the thread starts, so even a copy that ends at once is found by its
    // finish step.
    copiesRunning[currentLoader->serial] = entry;
    currentLoader->startThread();
}

bool MarlSoundLoader::isBeingCopied (const juce::String& entry) const
{
    for (const auto& [serial, copied] : copiesRunning)
        if (copied == entry)
            return true;
    return false;
}

// Called once an abandoned copy's thread has ended. complete tells whether the copy had finished
// before it was given up, in which case its file and entry stay.
void MarlSoundLoader::copyEnded (juce::uint32 serial, const juce::File& target, bool complete)
{
    if (copiesRunning.erase (serial) == 0)
        return; // its finish step has already seen it end

    // A copy given up has deleted its file: its entry, made once it had
    // loaded enough, names nothing now.
    if (! complete && target != juce::File() && ! target.existsAsFile())
        previewCache.forgetCachedFile (target);

    // The exchange empties the waiting place before the load begins, so the same request cannot be
    // started twice. startLoad works on currentSound, which loadFile had already set.
    if (waitingEntry.isNotEmpty() && ! isBeingCopied (waitingEntry))
        startLoad (std::exchange (waitingEntry, juce::String()));
}

void MarlSoundLoader::clearLoadedFile()
{
    waitingEntry.clear();
    // Entries are named after their files, so the file name of the loaded path is the entry to
    // release.
    if (currentPath.isNotEmpty())
        previewCache.markFileInUse (juce::File (currentPath).getFileName(), false);

    if (currentLoader != nullptr)
    {
        // The copy is given up at once, and counts as running until its
        // thread has ended: until then it may still delete its file.
        currentLoader->stop();
        auto retired = std::move (currentLoader);
        currentLoader.reset();
        // Waiting for the thread happens on the pool so that the message thread is not held up.
        // The job shares ownership of the loader, reads its status only after the thread has
        // ended, and releases it before posting the news. The serial, target and status travel as
        // values, because the loader may be gone by then.
        waitPool.addJob ([retired, alive = self]() mutable {
            while (retired->isThreadRunning())
                juce::Thread::sleep (2);
            const auto serial = retired->serial;
            const auto target = retired->getTargetLocation();
            const bool complete = retired->getStatus() == completed;
            retired.reset();
            juce::MessageManager::callAsync ([alive, serial, target, complete] {
                if (auto* loader = alive->load())
                    loader->copyEnded (serial, target, complete);
            });
        });
    }

    // Listeners are told while the clip and the sound are still there, so one that uses them can
    // let go first.
    forEachMarlListener<MarlSoundLoaderListener> ([this] (auto& l) { l.soundHasBeenCleared (this); });

    {
        const juce::ScopedLock sl (clipLock);
        clip.reset();
    }
    currentPath.clear();
    sourceFile = juce::File();
    currentSound = MarlSound();
    hasSound = false;
    state.setProperty (ids::soundloader::filepath, juce::String(), nullptr);
}

void MarlSoundLoader::reloadCurrentFile()
{
    MarlSound copy = hasSound ? MarlSound (currentSound) : MarlSound();
    // Clears before loadFile does, so a copy that is still running is given up rather than joined.
    // The sound is copied beforehand because clearing resets currentSound.
    clearLoadedFile();
    loadFile (copy, false);
}

void MarlSoundLoader::updateClip (const juce::String& filePath)
{
    currentPath = filePath;
    // Set before the clip is built, so the clip is made from a record that points at the cached
    // file.
    currentSound.setProperty (metadata::filePath, filePath);
    {
        // The lock covers the moment without a clip between the reset and the new one.
        const juce::ScopedLock sl (clipLock);
        clip.reset();
        clip = std::make_unique<Clip> (currentSound);
        if (clip->isValid())
            clip->state.setProperty (ids::clip::sumToMono, monoSwitch, nullptr);
    }
    // Changed last, so whoever watches this property finds the new clip in place.
    state.setProperty (ids::soundloader::filepath, filePath, nullptr);
}

juce::String MarlSoundLoader::getLoadedUUID() const
{
    return currentSound.getProperty (metadata::uuid).toString();
}

juce::String MarlSoundLoader::getCurrentSoundUUID()
{
    return hasSound ? getLoadedUUID() : juce::String();
}

juce::int64 MarlSoundLoader::incrementPopularity()
{
    // Without a loaded path nothing is counted and 0 is returned; otherwise a stored 4 becomes 5,
    // which is also the result.
    if (currentPath.isEmpty())
        return 0;
    const auto count = (juce::int64) currentSound.getProperty (metadata::popularityLocal) + 1;
    currentSound.setProperty (metadata::popularityLocal, count);
    return count;
}

bool MarlSoundLoader::isCurrent (URLSoundLoader* loader, juce::uint32 serial) const
{
    // Both are compared because a new loader can be allocated at the address of a deleted one; the
    // serial tells them apart.
    return currentLoader != nullptr && currentLoader.get() == loader && currentLoader->serial == serial;
}

// Runs step on the message thread if the loader it came from is still current, so calls from an
// abandoned copy have no effect. The serial is read now, while the loader is certainly alive;
// afterwards the pointer is only compared, not followed, until isCurrent has confirmed it.
void MarlSoundLoader::postStep (URLSoundLoader* from, std::function<void (MarlSoundLoader&)> step)
{
    const auto serial = from->serial;
    juce::MessageManager::callAsync ([alive = self, from, serial, step = std::move (step)] {
        auto* loader = alive->load();
        if (loader != nullptr && loader->isCurrent (from, serial))
            step (*loader);
    });
}

void MarlSoundLoader::progress (juce::URL::DownloadTask* task, juce::int64 downloaded, juce::int64 total)
{
    auto* from = dynamic_cast<URLSoundLoader*> (task);
    if (from == nullptr)
        return;

    const double fraction = (double) downloaded / (double) total;
    expectedLengthInSamples = from->getExpectedLengthInSamples();
    readerPending = from->isReaderPending();

    // A fraction of 0 marks the beginning of the transfer: it resets the progress state and posts
    // the start step instead of a progress step.
    if (fraction <= 0.0)
    {
        expectedLengthInSamples = 0;
        loadedEnoughSent = false;
        lastProgressPosted = 0.0;
        postStep (from, [] (MarlSoundLoader& l) {
            l.startStepDone = true;
            l.forEachMarlListener<MarlSoundLoaderListener> ([&l] (auto& listener) { listener.soundLoadingHasStarted (&l); });
        });
        return;
    }

    // While the length is unknown no progress and no loaded-enough step is posted; the start and
    // finish steps do not depend on it.
    if (expectedLengthInSamples <= 0)
        return;

    // A local copy reports thousands of chunks a second: each would be a
    // message and a round of the listeners on the message thread. A progress
    // step is posted at most every few milliseconds, and always for the last
    // chunk and for the one that makes the sound loaded enough, so listeners
    // see every stage in order with a fraction at most that old.
    const bool enough = ! readerPending && fraction > loadedEnoughFraction && ! loadedEnoughSent.load();
    const auto now = juce::Time::getMillisecondCounterHiRes();
    if (fraction >= 1.0 || enough || now - lastProgressPosted.load() >= progressIntervalMs)
    {
        lastProgressPosted = now;
        postStep (from, [fraction] (MarlSoundLoader& l) {
            l.forEachMarlListener<MarlSoundLoaderListener> ([&l, fraction] (auto& listener) { listener.soundLoaderProgress (&l, fraction); });
        });
    }

    // Posted after the progress step of the same chunk, so listeners get the fraction first. The
    // exchange lets this step out only once per transfer.
    if (enough && ! loadedEnoughSent.exchange (true))
        postStep (from, [] (MarlSoundLoader& l) { l.loadedEnoughStep(); });
}

void MarlSoundLoader::finished (juce::URL::DownloadTask* task, bool success)
{
    auto* from = dynamic_cast<URLSoundLoader*> (task);
    if (from == nullptr)
        return;
    if (! success)
        MarlLogger::getInstance().logWarning ("MarlSoundLoader::finished:", "Warning: Sound loading failed for sound file: " + from->getTargetPath());
    postStep (from, [success] (MarlSoundLoader& l) { l.finishStep (success); });
}

// Makes the part-loaded file usable: records it as a cache entry, protects it from trimming and
// builds the clip on it. The target's file name is the entry name that startTransfer chose. It
// runs a second time when a load joins this copy, which only renews the entry and the mark.
void MarlSoundLoader::loadedEnoughStep()
{
    loadedEnoughStepDone = true;
    const auto target = currentLoader->getTargetLocation();
    const auto entry = target.getFileName();
    previewCache.addFileToCache (entry, entry);
    previewCache.markFileInUse (entry, true);
    currentSound.setProperty (metadata::filePath, target.getFullPathName());
    updateClip (target.getFullPathName());
    forEachMarlListener<MarlSoundLoaderListener> ([this] (auto& l) { l.soundHasLoadedEnough (this); });
}

void MarlSoundLoader::finishStep (bool success)
{
    const auto target = currentLoader->getTargetLocation();
    // A failed copy may already have an entry from the loaded-enough step. File and entry go
    // together, so a later load does not find half a file in the cache.
    if (! success && target != juce::File() && target.existsAsFile())
    {
        target.deleteFile();
        previewCache.forgetCachedFile (target);
    }
    copiesRunning.erase (currentLoader->serial); // it touches its file no more
    // Listeners get the loader's own status rather than the success flag. currentLoader stays set
    // until the next clear.
    const auto status = (CompletionStatus) currentLoader->getStatus();
    forEachMarlListener<MarlSoundLoaderListener> ([this, status] (auto& l) { l.soundLoaderFinished (this, status); });
}
