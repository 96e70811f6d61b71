#pragma once

#include "BuySoundController.h"
#include "ExportController.h"
#include "ListenerRegistrations.h"
#include "WaveformExportController.h"

class MarlComponent;

/** The Send as the application connects it: the export engine's notices (a
    send stops playback and logs "Spotted Sound", the delivered sound's
    popularity grows, a purchase updates the rows and the account's
    credits), its change of target (the spotting target, the mono switch),
    what it asks of the program (the session, the sound's sample rate and
    bit depth, the reveal of a sent file, the store's purchases) and the
    waveform's commands (export enabled, the command table).

    The controller makes it before the waveform (whose host it is) and
    connects it after the audition; it goes before the audition. Message
    thread only. */
class SendWiring : public ExportController::Listener,
                   public WaveformHost,
                   private juce::ChangeListener
{
public:
    explicit SendWiring (MarlComponent& owner);
    ~SendWiring() override;

    /** Listens to the export engine (its change message and its notices)
        and gives it the program's answers and the store. */
    void connect();

    // ExportController::Listener
    /** A send starts: playback stops and "Spotted Sound" is logged. */
    void willStartExport (const juce::String& target) override;
    /** The loaded sound is about to be delivered: its popularity grows. */
    void soundWillBeExported (bool highQuality) override;
    void soundPurchased (MarlSound sound, int creditCost, int creditsRemaining) override;

    // WaveformHost: the controller's commands
    void setExportEnabled (bool enabled) override;
    bool isExportEnabled() const override;
    bool perform (int commandId) override;

private:
    /** The export engine's target changed. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    MarlComponent& owner;
    /** The purchase results the Send follows (credits, rows). */
    std::unique_ptr<BuySoundControllerListener> purchaseSubscription;
    ListenerRegistrations registrations;

    JUCE_DECLARE_NON_COPYABLE (SendWiring)
};
