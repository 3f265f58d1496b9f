#include <JuceHeader.h>
#include <gtest/gtest.h>
#include "processor/OBAudioProcessor.h"
#include "support/OBMessagePump.h"
#include "support/OBProcessorTestSupport.h"
#include <atomic>
#include <cstdlib>
#include <unistd.h>

// The standalone program plays through the framework's device manager and
// processor player, as its plug-in holder sets them up; these tests drive the
// same pair against a JACK server that comes and goes.
namespace
{
    juce::StringArray deviceTypeNames (juce::AudioDeviceManager& manager)
    {
        juce::StringArray names;
        for (auto* type : manager.getAvailableDeviceTypes())
            names.add (type->getTypeName());
        return names;
    }

    juce::File findJackd()
    {
        for (auto folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
        {
            auto candidate = juce::File (folder).getChildFile ("jackd");
            if (folder.isNotEmpty() && candidate.existsAsFile())
                return candidate;
        }
        return {};
    }

    // A JACK server with a dummy driver under a name of its own, so that
    // parallel tests and a user's server never meet.
    class DummyJackServer
    {
    public:
        explicit DummyJackServer (juce::File jackdToUse) : jackd (jackdToUse)
        {
            name = "ob-test-" + juce::String (getpid()) + "-" + juce::String (juce::Random::getSystemRandom().nextInt (1 << 20));
            setenv ("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);
            setenv ("JACK_NO_START_SERVER", "1", 1);
        }

        ~DummyJackServer() { stop(); }

        bool start (int rate, int period)
        {
            stop();
            process = std::make_unique<juce::ChildProcess>();
            return process->start (juce::StringArray { jackd.getFullPathName(), "-n", name, "--no-realtime",
                                                       "-d", "dummy", "-r", juce::String (rate), "-p", juce::String (period) },
                                   0);
        }

        void stop()
        {
            if (process == nullptr)
                return;
            process->kill();
            process->waitForProcessToFinish (5000);
            process = nullptr;
            // The server's socket folder outlives a killed server; the next
            // start takes it over.
            juce::Thread::sleep (200);
        }

        juce::String name;

    private:
        juce::File jackd;
        std::unique_ptr<juce::ChildProcess> process;
    };

    struct BlockCounter : juce::AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const*, int, int numSamples,
                                               const juce::AudioIODeviceCallbackContext&) override
        {
            blocks.fetch_add (1);
            lastBlockSize.store (numSamples);
        }
        void audioDeviceAboutToStart (juce::AudioIODevice* device) override { rate.store (device->getCurrentSampleRate()); }
        void audioDeviceStopped() override {}

        std::atomic<int> blocks { 0 }, lastBlockSize { 0 };
        std::atomic<double> rate { 0.0 };
    };

    bool waitFor (std::function<bool()> condition, int milliseconds = 8000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
        while (juce::Time::getMillisecondCounter() < end)
        {
            obDispatchPendingMessages (2);
            if (condition())
                return true;
            juce::Thread::sleep (20);
        }
        return condition();
    }

    // Opens the JACK device the way the audio settings dialog does: scan,
    // then apply a setup naming the device, rate and buffer size.
    juce::String openJackDevice (juce::AudioDeviceManager& manager, double rate, int bufferSize)
    {
        manager.setCurrentAudioDeviceType ("JACK", true);
        auto* type = manager.getCurrentDeviceTypeObject();
        if (type == nullptr)
            return "no JACK device type";
        type->scanForDevices();
        auto outputs = type->getDeviceNames (false);
        if (outputs.isEmpty())
            return "no JACK device";
        auto setup = manager.getAudioDeviceSetup();
        setup.outputDeviceName = outputs[0];
        setup.inputDeviceName = type->getDeviceNames (true)[0];
        setup.sampleRate = rate;
        setup.bufferSize = bufferSize;
        setup.useDefaultOutputChannels = true;
        setup.useDefaultInputChannels = true;
        return manager.setAudioDeviceSetup (setup, true);
    }
}

TEST (OBStandaloneAudioDevice, OffersAlsaAndJack)
{
    juce::AudioDeviceManager manager;
    const auto names = deviceTypeNames (manager);
    EXPECT_TRUE (names.contains ("ALSA")) << names.joinIntoString (", ").toStdString();
    EXPECT_TRUE (names.contains ("JACK")) << names.joinIntoString (", ").toStdString();
}

TEST (OBStandaloneAudioDeviceThread, PlaysAgainAfterTheJackServerStopsAndComesBackAtAnotherRate)
{
    const auto jackd = findJackd();
    if (! jackd.existsAsFile())
        GTEST_SKIP() << "jackd is not installed";

    obtest::removeGlobalSettings();
    DummyJackServer server (jackd);

    juce::AudioDeviceManager manager;
    if (! deviceTypeNames (manager).contains ("JACK"))
        FAIL() << "this build offers no JACK device";

    // The program starts before the server: nothing to open yet, no crash.
    manager.initialise (0, 2, nullptr, false);
    EXPECT_NE (openJackDevice (manager, 48000, 256), juce::String());

    OBAudioProcessor processor;
    juce::AudioProcessorPlayer player;
    player.setProcessor (&processor);
    BlockCounter counter;
    manager.addAudioCallback (&player);
    manager.addAudioCallback (&counter);

    struct Case { int rate, period; };
    for (auto c : { Case { 48000, 256 }, Case { 44100, 32 }, Case { 96000, 2048 } })
    {
        SCOPED_TRACE ("rate " + std::to_string (c.rate) + ", period " + std::to_string (c.period));
        ASSERT_TRUE (server.start (c.rate, c.period));
        ASSERT_TRUE (waitFor ([&] { return openJackDevice (manager, c.rate, c.period).isEmpty(); }))
            << openJackDevice (manager, c.rate, c.period).toStdString();

        const auto before = counter.blocks.load();
        ASSERT_TRUE (waitFor ([&] { return counter.blocks.load() > before + 10; }));
        EXPECT_EQ (counter.lastBlockSize.load(), c.period);
        EXPECT_DOUBLE_EQ (processor.getSampleRate(), (double) c.rate);
        EXPECT_EQ (processor.getBlockSize(), c.period);

        auto* device = manager.getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);
        EXPECT_DOUBLE_EQ (device->getCurrentSampleRate(), (double) c.rate);

        // The server goes away while the program plays.
        server.stop();
        const auto afterStop = counter.blocks.load();
        juce::Thread::sleep (300);
        obDispatchPendingMessages();
        EXPECT_LE (counter.blocks.load(), afterStop + 2);
    }

    manager.removeAudioCallback (&counter);
    manager.removeAudioCallback (&player);
    player.setProcessor (nullptr);
    manager.closeAudioDevice();
}
