#pragma once

#include <JuceHeader.h>

// Brings the standalone program's audio back when its device is missing:
// absent at the start (a JACK server started after the program), or gone
// while playing. JUCE's JACK device closes itself when the server stops and
// tells nobody: the device manager goes on holding a dead device, the audio
// settings dialog goes on showing it, and choosing the same device again
// reopens the dead object ("No JACK client running"). The watcher closes such
// a device and tells the manager's listeners (the dialog); while no device is
// open it looks for the one the user chose, and once that is there it is
// opened again, at whatever rate and buffer size it now runs. The user's
// device choice is kept as it was. A device that closed itself is let go a
// poll after it was first seen closed: JACK tells of its server's end on two
// of its threads one after the other, and both calls reach the device, so one
// deleted between them was used after it was gone (a crash when the server
// stopped while the program played). Message thread.
class OBAudioDeviceWatcher : private juce::Timer
{
public:
    static constexpr int pollMs = 1000;

    // The channel counts are those the program opens its devices with.
    OBAudioDeviceWatcher (juce::AudioDeviceManager& manager, int numInputChannels, int numOutputChannels);
    ~OBAudioDeviceWatcher() override;

    // One round of the timer's work; tests call it directly.
    void check();

    bool isWaitingForDevice() const noexcept { return waitingForDevice; }

private:
    void timerCallback() override { check(); }
    bool isWantedDevicePresent (const juce::String& typeName, const juce::String& inputName, const juce::String& outputName);

    juce::AudioDeviceManager& manager;
    const int numInputs, numOutputs;
    bool waitingForDevice = false;
    // When the current device was first seen closed (0: it was not).
    juce::uint32 closedSince = 0;

    JUCE_DECLARE_NON_COPYABLE (OBAudioDeviceWatcher)
};
