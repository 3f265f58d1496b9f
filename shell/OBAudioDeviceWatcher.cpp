/*
 * Polls the audio device manager once a second and gets a lost device playing again. Each round
 * first judges the current device: an open one ends the round, and one found closed is released
 * only after it has stayed closed for a full poll interval. With no device held, the round works
 * out which one is wanted, rescans for it and reopens it. Rounds share only the waiting flag and
 * the time of the first closed sighting.
 */
#include "shell/OBAudioDeviceWatcher.h"
#include "processor/OBLogger.h"

OBAudioDeviceWatcher::OBAudioDeviceWatcher (juce::AudioDeviceManager& managerToWatch, int numInputChannels, int numOutputChannels)
    : manager (managerToWatch), numInputs (numInputChannels), numOutputs (numOutputChannels)
{
    startTimer (pollMs);
}

OBAudioDeviceWatcher::~OBAudioDeviceWatcher()
{
    stopTimer();
}

bool OBAudioDeviceWatcher::isWantedDevicePresent (const juce::String& typeName, const juce::String& inputName,
                                                  const juce::String& outputName)
{
    for (auto* type : manager.getAvailableDeviceTypes())
    {
        if (type->getTypeName() != typeName)
            continue;
        // The name lists come from the last scan, so without this a device that has just returned
        // would not be found.
        type->scanForDevices();
        // An empty name asks for nothing and counts as present.
        return (inputName.isEmpty() || type->getDeviceNames (true).contains (inputName))
            && (outputName.isEmpty() || type->getDeviceNames (false).contains (outputName));
    }
    return false;
}

void OBAudioDeviceWatcher::check()
{
    if (auto* device = manager.getCurrentAudioDevice())
    {
        if (device->isOpen())
        {
            // Open: either it never went, or the user chose one meanwhile.
            waitingForDevice = false;
            closedSince = 0;
            return;
        }

        // Closed by itself: its own threads may still be telling it so.
        const auto now = juce::jmax ((juce::uint32) 1, juce::Time::getMillisecondCounter());
        if (closedSince == 0)
            closedSince = now;
        // Seen closed at 5000, a round at 5990 still waits (990 < 1000) and one at 6990 goes on.
        // The unsigned difference stays right when the counter wraps.
        if (now - closedSince < (juce::uint32) pollMs)
            return;
        closedSince = 0;

        OBLogger::logWarning ("The audio device \"" + device->getName() + "\" went away; waiting for it to come back");
        manager.closeAudioDevice();
        manager.sendChangeMessage();
    }

    // The user's choice: what they last chose (or the settings file gave at
    // the start), else the device that was last open.
    const auto chosen = manager.createStateXml();
    const auto setup = manager.getAudioDeviceSetup();
    const auto typeName = chosen != nullptr ? chosen->getStringAttribute ("deviceType") : manager.getCurrentAudioDeviceType();
    auto inputName = setup.inputDeviceName, outputName = setup.outputDeviceName;
    if (chosen != nullptr)
    {
        const auto both = chosen->getStringAttribute ("audioDeviceName");
        inputName = both.isNotEmpty() ? both : chosen->getStringAttribute ("audioInputDeviceName");
        outputName = both.isNotEmpty() ? both : chosen->getStringAttribute ("audioOutputDeviceName");
    }
    if (typeName.isEmpty() || (inputName.isEmpty() && outputName.isEmpty()))
    {
        waitingForDevice = false;
        return;
    }

    waitingForDevice = true;
    // A program without inputs passes an empty input name, so a missing input cannot hold back the
    // output.
    if (! isWantedDevicePresent (typeName, numInputs > 0 ? inputName : juce::String(), outputName))
        return;

    if (chosen != nullptr)
        manager.initialise (numInputs, numOutputs, chosen.get(), false);
    else
        manager.restartLastAudioDevice();

    // A failed reopening leaves the waiting flag set, and the next round tries again.
    if (auto* device = manager.getCurrentAudioDevice(); device != nullptr && device->isOpen())
    {
        waitingForDevice = false;
        OBLogger::logInfo ("The audio device \"" + device->getName() + "\" plays again at "
                           + juce::String (device->getCurrentSampleRate()) + " Hz");
    }
}
