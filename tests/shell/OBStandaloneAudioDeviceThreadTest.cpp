#include <JuceHeader.h>
#include <gtest/gtest.h>
#include "processor/OBAudioProcessor.h"
#include "shell/OBAudioDeviceWatcher.h"
#include "support/OBMessagePump.h"
#include "support/OBProcessorTestSupport.h"
#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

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

        ~DummyJackServer()
        {
            stop();
            // A client whose server went away leaves its semaphore behind.
            for (auto& f : juce::File ("/dev/shm").findChildFiles (juce::File::findFiles, false, "jack_sem.*" + name + "_*"))
                f.deleteFile();
        }

        bool start (int rate, int period)
        {
            stop();
            const std::string path = jackd.getFullPathName().toStdString(), serverName = name.toStdString(),
                              rateText = std::to_string (rate), periodText = std::to_string (period);
            std::vector<const char*> args { path.c_str(), "-n", serverName.c_str(), "--no-realtime", "-d", "dummy",
                                            "-r", rateText.c_str(), "-p", periodText.c_str(), nullptr };
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
            const auto spawned = posix_spawn (&pid, path.c_str(), &actions, nullptr, const_cast<char* const*> (args.data()), environ);
            posix_spawn_file_actions_destroy (&actions);
            if (spawned != 0)
            {
                pid = -1;
                return false;
            }

            // Up once a client sees its ports.
            juce::AudioDeviceManager probe;
            for (auto* type : probe.getAvailableDeviceTypes())
                if (type->getTypeName() == "JACK")
                    for (int i = 0; i < 250; ++i)
                    {
                        type->scanForDevices();
                        if (! type->getDeviceNames().isEmpty())
                            return true;
                        juce::Thread::sleep (20);
                    }
            return false;
        }

        // SIGTERM, as a user stops the server: a killed server would leave
        // its entry in JACK's shared registry, which holds only a few.
        void stop()
        {
            if (pid <= 0)
                return;
            ::kill (pid, SIGTERM);
            int status = 0;
            waitpid (pid, &status, 0);
            pid = -1;
        }

        juce::String name;

    private:
        juce::File jackd;
        pid_t pid = -1;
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
    // Taken off the device on every way out of the test (an assertion that
    // fails returns at once): the device's thread must not call them once
    // they are gone.
    struct Detach
    {
        juce::AudioDeviceManager& manager;
        juce::AudioProcessorPlayer& player;
        BlockCounter& counter;
        ~Detach()
        {
            manager.removeAudioCallback (&counter);
            manager.removeAudioCallback (&player);
            player.setProcessor (nullptr);
            manager.closeAudioDevice();
        }
    } detach { manager, player, counter };

    OBAudioDeviceWatcher watcher (manager, 0, 2);

    struct Case { int rate, period; };
    bool first = true;
    for (auto c : { Case { 48000, 256 }, Case { 44100, 32 }, Case { 96000, 2048 } })
    {
        SCOPED_TRACE ("rate " + std::to_string (c.rate) + ", period " + std::to_string (c.period));
        ASSERT_TRUE (server.start (c.rate, c.period));
        if (first)
            EXPECT_EQ (openJackDevice (manager, c.rate, c.period), juce::String());
        else // the program finds the device again by itself, at the server's new rate
            ASSERT_TRUE (waitFor ([&] { watcher.check(); return ! watcher.isWaitingForDevice(); }));
        first = false;

        const auto before = counter.blocks.load();
        ASSERT_TRUE (waitFor ([&] { return counter.blocks.load() > before + 10; }));
        EXPECT_EQ (counter.lastBlockSize.load(), c.period);
        EXPECT_DOUBLE_EQ (processor.getSampleRate(), (double) c.rate);
        EXPECT_EQ (processor.getBlockSize(), c.period);
        auto* device = manager.getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);
        EXPECT_DOUBLE_EQ (device->getCurrentSampleRate(), (double) c.rate);

        // Choosing the device in the settings dialog again plays on at once.
        EXPECT_EQ (openJackDevice (manager, c.rate, c.period), juce::String());
        const auto again = counter.blocks.load();
        ASSERT_TRUE (waitFor ([&] { return counter.blocks.load() > again + 10; }));

        // The server goes away while the program plays: the dead device is
        // let go, and the dialog is told.
        server.stop();
        juce::ChangeBroadcaster* told = nullptr;
        struct Listener : juce::ChangeListener
        {
            juce::ChangeBroadcaster*& told;
            explicit Listener (juce::ChangeBroadcaster*& t) : told (t) {}
            void changeListenerCallback (juce::ChangeBroadcaster* b) override { told = b; }
        } listener (told);
        manager.addChangeListener (&listener);
        ASSERT_TRUE (waitFor ([&] { watcher.check(); return watcher.isWaitingForDevice() && told != nullptr; }));
        manager.removeChangeListener (&listener);
        EXPECT_EQ (manager.getCurrentAudioDevice(), nullptr);
        const auto afterStop = counter.blocks.load();
        juce::Thread::sleep (200);
        EXPECT_EQ (counter.blocks.load(), afterStop);
    }
}

// The device the user chose last time is absent at the start (the server is
// started after the program): the choice is kept for the settings file, and
// the device is opened once it is there, at the rate the server runs.
TEST (OBStandaloneAudioDeviceThread, OpensTheChosenJackDeviceOnceItsServerStartsAfterTheProgram)
{
    const auto jackd = findJackd();
    if (! jackd.existsAsFile())
        GTEST_SKIP() << "jackd is not installed";

    DummyJackServer server (jackd);
    juce::XmlElement saved ("DEVICESETUP");
    saved.setAttribute ("deviceType", "JACK");
    saved.setAttribute ("audioOutputDeviceName", "system");
    saved.setAttribute ("audioInputDeviceName", "system");
    saved.setAttribute ("audioDeviceRate", 96000.0);
    saved.setAttribute ("audioDeviceBufferSize", 2048);

    juce::AudioDeviceManager manager;
    manager.initialise (0, 2, &saved, true);
    OBAudioDeviceWatcher watcher (manager, 0, 2);
    watcher.check();
    EXPECT_TRUE (watcher.isWaitingForDevice());
    EXPECT_EQ (manager.getCurrentAudioDevice(), nullptr);

    auto kept = manager.createStateXml();
    ASSERT_NE (kept, nullptr);
    EXPECT_EQ (kept->getStringAttribute ("deviceType"), "JACK");
    EXPECT_EQ (kept->getStringAttribute ("audioOutputDeviceName"), "system");
    EXPECT_EQ (kept->getIntAttribute ("audioDeviceBufferSize"), 2048);

    ASSERT_TRUE (server.start (48000, 256));
    ASSERT_TRUE (waitFor ([&] { watcher.check(); return ! watcher.isWaitingForDevice(); }));
    auto* device = manager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (manager.getCurrentAudioDeviceType(), "JACK");
    EXPECT_EQ (device->getName(), "system");
    EXPECT_DOUBLE_EQ (device->getCurrentSampleRate(), 48000.0);
    EXPECT_EQ (device->getCurrentBufferSizeSamples(), 256);
    manager.closeAudioDevice();
}
