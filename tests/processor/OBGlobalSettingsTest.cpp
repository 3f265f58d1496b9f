/*
 * Checks how the audio processor loads its global settings from one XML file, limits them, hands
 * them to the sampler, logger and velocity stage, and writes changes back. Most tests write a
 * crafted file, construct a processor and then compare its getters and its sampler with the
 * expected values, or call a setter and parse the file afresh. The file must exist before the
 * processor is built, since construction reads it. Instances alive together share one settings
 * store, and the last settings test follows a change from one to the other. The remaining tests
 * cover the sensitivity exponent, the velocity curves and the memory estimate.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>
#include "processor/OBAudioProcessor.h"
#include "processor/OBLogger.h"
#include "model/OBIdentifiers.h"
#include "support/OBMessagePump.h"
#include "support/OBProcessorTestSupport.h"

namespace
{
    using Settings = std::initializer_list<std::pair<const char*, const char*>>;

    // Writes the file first and constructs second; the other way round the processor would come up
    // with defaults.
    std::unique_ptr<OBAudioProcessor> processorWith (Settings settings)
    {
        obtest::writeGlobalSettings (settings);
        return std::make_unique<OBAudioProcessor>();
    }

    // What is on disk right now, read without the processor's store.
    juce::String onDisk (const char* key)
    {
        // Parsing gives null when the file is missing or malformed, which ends in the same
        // "<absent>" as a missing key.
        auto xml = juce::XmlDocument::parse (obtest::globalSettingsFile());
        if (xml != nullptr)
            for (auto* e : xml->getChildIterator())
                if (e->getStringAttribute ("name").equalsIgnoreCase (key))
                    return e->getStringAttribute ("val");
        // A marker rather than an empty string, so that a key stored with an empty value can be
        // told from one never written.
        return "<absent>";
    }

    // Starts and ends each test without a settings file. Processors made in a test body are
    // locals, already destroyed when TearDown runs, so none of them can write the file again after
    // its removal.
    struct GlobalSettings : ::testing::Test
    {
        void SetUp() override    { obtest::removeGlobalSettings(); }
        // The logger's level belongs to the process, not to a processor. A test that turns
        // detailed logging on leaves it at 200, so it is put back to 300 for the next one.
        void TearDown() override { obtest::removeGlobalSettings(); OBLogger::setMinimumLevel (300); }
    };
}

// The store, the user settings and the common settings must all name the same file, so a value
// cannot end up in two places.
TEST_F (GlobalSettings, LivesInTheUserConfigFolder)
{
    const auto expected = juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {}))
                              .getChildFile ("Quorvane/Ombrellophone/Ombrellophone.xml");
    auto p = processorWith ({});
    EXPECT_EQ (p->getGlobalSettings().getFilePath(), expected);
    EXPECT_EQ (p->getUserSettings()->getFile(), expected);
    EXPECT_EQ (p->getGlobalSettings().getCommonSettings()->getFile(), expected);

    p->setForceBarebonesLayout (true); // setters save at once
    // The processor is still alive here, so the file comes from the setter itself and not from a
    // save on destruction.
    EXPECT_TRUE (expected.existsAsFile());
    EXPECT_EQ (onDisk ("forceBarebonesLayout"), "1");
}

// The folder is worked out from the environment at each call, so changing the variable within the
// process takes effect at once.
TEST_F (GlobalSettings, FolderFollowsXdgConfigHome)
{
    // Kept for the end of the test: setenv changes the whole process, and the later tests find
    // their settings folder through this variable.
    const auto saved = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    const auto other = juce::File (saved).getSiblingFile ("other-config");

    setenv ("XDG_CONFIG_HOME", other.getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ (OBApplicationProperties::getSettingsFolder(), other.getChildFile ("Quorvane/Ombrellophone"));
    {
        // Scoped so that the store is gone before its folder is examined and deleted.
        OBApplicationProperties store ("Probe.xml");
        store.getUserSettings()->setValue ("probe", 1);
        EXPECT_TRUE (store.saveIfNeeded());
    }
    EXPECT_TRUE (other.getChildFile ("Quorvane/Ombrellophone/Probe.xml").existsAsFile());

    setenv ("XDG_CONFIG_HOME", "relative/path", 1); // not absolute: ignored
    // A relative value falls back to JUCE's own application data folder.
    EXPECT_EQ (OBApplicationProperties::getSettingsFolder(),
               juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Quorvane/Ombrellophone"));

    // Must run before the test ends, or later tests would look for their settings under the
    // relative path. The checks above are EXPECTs, which carry on after a failure and so always
    // reach this line.
    setenv ("XDG_CONFIG_HOME", saved.toRawUTF8(), 1);
    other.deleteRecursively();
}

// With no file each getter reports its built-in default, and the sampler must already agree with
// the processor when construction ends.
TEST_F (GlobalSettings, DefaultsWithoutAFile)
{
    auto p = processorWith ({});
    auto& s = p->getSampler();

    EXPECT_EQ (s.engineMode, 2);
    // Auto mode is on by default and picks the buffer sizes itself, hence autoBufferSize here and
    // not the 44000 that manual mode starts from.
    EXPECT_TRUE (s.autoMode);
    EXPECT_EQ (s.readBufferSize, OBMPESampler::autoBufferSize);
    EXPECT_EQ (s.preloadSize, OBMPESampler::autoBufferSize);
    EXPECT_EQ (s.getMaxVoices(), 100);
    EXPECT_FALSE (s.buffersNeedInitialising);
    EXPECT_EQ (p->getMaxVoices(), 100);
    EXPECT_FALSE (p->getDisableEffectsWhenNotInUse());
    EXPECT_FALSE (p->isDetailedLoggingEnabled());
    EXPECT_EQ (OBLogger::getMinimumLevel(), 300);
    EXPECT_FALSE (p->isMpeEnabled());
    EXPECT_EQ (p->getNumMPEChannels(), 15);
    EXPECT_EQ (p->getNotePitchBendRange(), 48);
    EXPECT_EQ (p->getMasterPitchBendRange(), 2);
    EXPECT_EQ (p->getMidiInputChannel(), 0);
    EXPECT_FALSE (p->getForceBarebonesLayout());
    EXPECT_FALSE (p->getSelectSamplesBasedOnAdjustedTuning());
    EXPECT_FALSE (p->isMidiOutputEnabled());
    EXPECT_TRUE (p->getOnscreenKeyboardRespondsToComputerKeyboard());
    EXPECT_TRUE (p->isQueryForUpdateEnabled());
    EXPECT_EQ (p->getMpePressureSensitivity(), 0.0f);
    EXPECT_EQ (p->getMpeTimbreSensitivity(), 0.0f);

    auto& v = p->getVelocityPreprocessor();
    EXPECT_EQ (v.outLow.load(), 0);
    EXPECT_EQ (v.outHigh.load(), 127);
    EXPECT_EQ (v.drive.load(), 0.0f);
    EXPECT_EQ (v.compression.load(), 0.0f);
    EXPECT_EQ (v.randomisation.load(), 0);

    // MPE is off by default, which puts the sampler in JUCE's legacy mode. It takes its bend range
    // from the master setting, not from the per-note range of 48.
    EXPECT_TRUE (s.isLegacyModeEnabled());
    EXPECT_EQ (s.getLegacyModePitchbendRange(), 2);
    // The end of a juce::Range is exclusive, so 1 to 17 means channels 1..16. That is what input
    // channel 0 stands for.
    EXPECT_EQ (s.getLegacyModeChannelRange(), juce::Range<int> (1, 17));
}

// Except for the last case, each one switches auto mode off, because a missing key means on and
// would override the mode and sizes under test. Voices are held within 1..500 and sizes within
// 4096..262144; text that is not a number counts as 0 and so ends at 4096. Only mode 1 selects
// memory, any other number tried gives 2, and keys match in any case.
TEST_F (GlobalSettings, EngineKeysReadFromCraftedFiles)
{
    struct Case
    {
        const char* name;
        Settings settings;
        // Preload comes before read here, while setEngineSettings takes the read size first.
        int mode, preload, read, voices;
    };
    const Case cases[] = {
        { "manual, no size keys: sampler defaults", { { "sampleEngineAutoMode", "0" } }, 2, 44000, 44000, 100 },
        { "mode 1 is memory",   { { "sampleEngineAutoMode", "0" }, { "sampleEngineMode", "1" } }, 1, 44000, 44000, 100 },
        { "mode 7 is streaming", { { "sampleEngineAutoMode", "0" }, { "sampleEngineMode", "7" } }, 2, 44000, 44000, 100 },
        { "sizes and voices", { { "sampleEngineAutoMode", "0" }, { "diskStreamingPreloadBufferSize", "65536" },
                                { "diskStreamingReadBufferSize", "32768" }, { "maxVoices", "250" } }, 2, 65536, 32768, 250 },
        { "keys in other capitals", { { "SAMPLEENGINEAUTOMODE", "0" }, { "SampleEngineMode", "1" },
                                      { "DISKSTREAMINGPRELOADBUFFERSIZE", "8192" }, { "maxvoices", "7" } }, 1, 8192, 44000, 7 },
        { "voices clamped up",   { { "sampleEngineAutoMode", "0" }, { "maxVoices", "0" } }, 2, 44000, 44000, 1 },
        { "voices clamped down", { { "sampleEngineAutoMode", "0" }, { "maxVoices", "1000000" } }, 2, 44000, 44000, 500 },
        { "negative voices",     { { "sampleEngineAutoMode", "0" }, { "maxVoices", "-40" } }, 2, 44000, 44000, 1 },
        { "sizes clamped", { { "sampleEngineAutoMode", "0" }, { "diskStreamingPreloadBufferSize", "10" },
                             { "diskStreamingReadBufferSize", "999999999" } }, 2, 4096, 262144, 100 },
        { "sizes that are not numbers", { { "sampleEngineAutoMode", "0" }, { "diskStreamingPreloadBufferSize", "lots" },
                                          { "diskStreamingReadBufferSize", "-1" } }, 2, 4096, 4096, 100 },
        { "auto mode wins over the file's sizes", { { "sampleEngineMode", "1" }, { "diskStreamingReadBufferSize", "65536" } },
          2, 16384, 16384, 100 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = processorWith (c.settings);
        const auto& s = p->getSampler();
        EXPECT_EQ (s.engineMode, c.mode);
        EXPECT_EQ (s.preloadSize, c.preload);
        EXPECT_EQ (s.readBufferSize, c.read);
        // The limit is held both in the sampler and in the processor, and the two must not drift
        // apart.
        EXPECT_EQ (s.getMaxVoices(), c.voices);
        EXPECT_EQ (p->getMaxVoices(), c.voices);
        EXPECT_FALSE (s.buffersNeedInitialising);
    }
}

// A file may be edited by hand, so values are limited when read and not only in the setters.
// Examples: a drive of 5 becomes 1, a compression of -3 becomes -1, and 40 MPE channels become 15.
TEST_F (GlobalSettings, RangedKeysAreClampedOnRead)
{
    auto p = processorWith ({ { "velocityPreprocessorOutLow", "-20" }, { "velocityPreprocessorOutHigh", "300" },
                              { "velocityPreprocessorDrive", "5" }, { "VELOCITYPREPROCESSORCOMPRESSION", "-3" },
                              { "velocityPreprocessorRandom", "12.9" }, { "mpePressureSensitivity", "250" },
                              { "mpeTimbreSensitivity", "-300" }, { "numMPEChannels", "40" },
                              { "notePitchBendRange", "-1" }, { "masterPitchBendRange", "200" },
                              { "midiInputChannel", "99" }, { "selectSamplesBasedOnAdjustedTuning", "2" },
                              { "detailedLoggingEnabled", "1" }, { "dontQueryForUpdate", "1" },
                              { "disableEffectsWhenNotInUse", "1" } });
    auto& v = p->getVelocityPreprocessor();
    EXPECT_EQ (v.outLow.load(), 0);
    EXPECT_EQ (v.outHigh.load(), 127);
    EXPECT_EQ (v.drive.load(), 1.0f);
    EXPECT_EQ (v.compression.load(), -1.0f);
    // Read as a whole number, so 12.9 loses its fraction instead of rounding to 13.
    EXPECT_EQ (v.randomisation.load(), 12);
    EXPECT_EQ (p->getMpePressureSensitivity(), 100.0f);
    EXPECT_EQ (p->getMpeTimbreSensitivity(), -100.0f);
    EXPECT_EQ (p->getNumMPEChannels(), 15);
    EXPECT_EQ (p->getNotePitchBendRange(), 0);
    EXPECT_EQ (p->getMasterPitchBendRange(), 96);
    EXPECT_EQ (p->getMidiInputChannel(), 16);
    // Any non-zero number counts as true, here a 2.
    EXPECT_TRUE (p->getSelectSamplesBasedOnAdjustedTuning());
    EXPECT_EQ (OBLogger::getMinimumLevel(), 200);
    // The stored key is the negative of the getter: dontQueryForUpdate at 1 turns the query off.
    EXPECT_FALSE (p->isQueryForUpdateEnabled());
    EXPECT_TRUE (p->getSampler().getDisableEffectsWhenNotInUse());
    // Input channel 99 is limited to 16, which as a half-open range is 16 to 17, that single
    // channel.
    EXPECT_EQ (p->getSampler().getLegacyModeChannelRange(), juce::Range<int> (16, 17));
    EXPECT_EQ (p->getSampler().getLegacyModePitchbendRange(), 96);

    // The processors of a process share one settings file: the next one
    // reads a file written afresh only once the first has gone.
    p.reset();
    auto q = processorWith ({ { "velocityPreprocessorRandom", "-4" } });
    EXPECT_EQ (q->getVelocityPreprocessor().randomisation.load(), 0);
}

// Each check reads the file while the processor is alive, which shows both that the limited value
// was stored and that it was saved without waiting for shutdown.
TEST_F (GlobalSettings, SettersClampWriteAndSaveAtOnce)
{
    auto p = processorWith ({});

    p->setMidiInputChannel (20);
    EXPECT_EQ (onDisk ("midiInputChannel"), "16");
    p->setNumMPEChannels (-3);
    EXPECT_EQ (onDisk ("numMPEChannels"), "0");
    p->setNotePitchBendRange (100);
    EXPECT_EQ (onDisk ("notePitchBendRange"), "96");
    p->setMasterPitchBendRange (-1);
    EXPECT_EQ (onDisk ("masterPitchBendRange"), "0");
    p->setMidiOutputEnabled (true);
    EXPECT_EQ (onDisk ("midiOutputEnabled"), "1");
    p->setDetailedLoggingEnabled (true);
    EXPECT_EQ (onDisk ("detailedLoggingEnabled"), "1");
    EXPECT_EQ (OBLogger::getMinimumLevel(), 200);
    p->setSelectSamplesBasedOnAdjustedTuning (true);
    EXPECT_EQ (onDisk ("selectSamplesBasedOnAdjustedTuning"), "1");
    p->setOnscreenKeyboardRespondsToComputerKeyboard (false);
    EXPECT_EQ (onDisk ("onscreenKeyboardShouldRespondToComputerKeyboard"), "0");

    // The two sensitivities change in memory only, and a separate call writes them. Code that sets
    // them must call saveMpeSensitivitySettings afterwards or the change never reaches the file.
    p->setMpePressureSensitivity (500.0f);
    p->setMpeTimbreSensitivity (-12.5f);
    EXPECT_EQ (onDisk ("mpePressureSensitivity"), "<absent>"); // no write until saved
    p->saveMpeSensitivitySettings();
    EXPECT_EQ (onDisk ("mpePressureSensitivity").getFloatValue(), 100.0f);
    EXPECT_EQ (onDisk ("mpeTimbreSensitivity").getFloatValue(), -12.5f);

    // These fields are atomics assigned directly, with no setter that could save them, so the
    // explicit save below is needed.
    p->getVelocityPreprocessor().outLow = 10;
    p->getVelocityPreprocessor().randomisation = 7;
    p->saveVelocityPreprocessorSettings();
    EXPECT_EQ (onDisk ("velocityPreprocessorOutLow"), "10");
    EXPECT_EQ (onDisk ("velocityPreprocessorRandom"), "7");

    // A second instance reads what the first one wrote.
    auto q = std::make_unique<OBAudioProcessor>();
    EXPECT_EQ (q->getMidiInputChannel(), 16);
    EXPECT_EQ (q->getMpePressureSensitivity(), 100.0f);
    EXPECT_EQ (q->getVelocityPreprocessor().outLow.load(), 10);
}

// Leaving auto mode stores the sizes as given; entering it replaces the caller's mode and sizes,
// and the replaced values are what go to disk.
TEST_F (GlobalSettings, EngineSettingsClampAndFollowAutoMode)
{
    auto p = processorWith ({});
    auto& s = p->getSampler();

    // The arguments are voices, auto mode, mode, read size and preload size. The two sizes differ
    // so that a swap would show up.
    p->setEngineSettings (0, false, 1, 32768, 65536);
    EXPECT_EQ (onDisk ("maxVoices"), "1");
    EXPECT_EQ (s.getMaxVoices(), 1);
    EXPECT_EQ (s.engineMode, 1);
    EXPECT_EQ (onDisk ("sampleEngineMode"), "1");
    EXPECT_EQ (onDisk ("sampleEngineAutoMode"), "0");
    EXPECT_EQ (onDisk ("diskStreamingReadBufferSize"), "32768");
    EXPECT_EQ (onDisk ("diskStreamingPreloadBufferSize"), "65536");
    EXPECT_FALSE (s.buffersNeedInitialising);

    // Mode 1 and both sizes are passed again but auto mode wins, giving mode 2 and autoBufferSize.
    // The voice count is still the caller's, limited from 1000 to 500.
    p->setEngineSettings (1000, true, 1, 32768, 65536);
    EXPECT_EQ (onDisk ("maxVoices"), "500");
    EXPECT_EQ (s.engineMode, 2);
    EXPECT_EQ (onDisk ("sampleEngineMode"), "2");
    EXPECT_EQ (onDisk ("diskStreamingReadBufferSize"), juce::String (OBMPESampler::autoBufferSize));
    EXPECT_EQ (onDisk ("diskStreamingPreloadBufferSize"), juce::String (OBMPESampler::autoBufferSize));
}

// Switching MPE on replaces legacy mode with a lower zone built from the three range settings;
// switching it off goes back to legacy mode.
TEST_F (GlobalSettings, MpeAndSingleChannelModes)
{
    auto p = processorWith ({});
    auto& s = p->getSampler();

    p->setMpeEnabled (true);
    EXPECT_FALSE (s.isLegacyModeEnabled());
    auto zone = s.getZoneLayout().getLowerZone();
    EXPECT_EQ (zone.numMemberChannels, 15);
    EXPECT_EQ (zone.perNotePitchbendRange, 48);
    EXPECT_EQ (zone.masterPitchbendRange, 2);

    p->setNumMPEChannels (7);
    p->setMasterPitchBendRange (12);
    // The zone is a copy, so it has to be fetched again to see the changes.
    zone = s.getZoneLayout().getLowerZone();
    EXPECT_EQ (zone.numMemberChannels, 7);
    EXPECT_EQ (zone.masterPitchbendRange, 12);

    p->setMpeEnabled (false);
    EXPECT_TRUE (s.isLegacyModeEnabled());
    // The master range of 12 was set while MPE was on and still applies after the switch.
    EXPECT_EQ (s.getLegacyModePitchbendRange(), 12);
}

// As long as the setting has never been written, the range follows the preset's groups element,
// including changes made after construction. Once it is written, the preset's value no longer
// counts: 24 arrives and 5 stays.
TEST_F (GlobalSettings, MasterPitchBendRangeDefaultsToThePresets)
{
    auto p = processorWith ({});
    auto groups = p->getStateTree().getChildWithName (OBIdentifiers::groups);
    ASSERT_TRUE (groups.isValid());

    groups.setProperty (OBIdentifiers::pitchBendRange, 12, nullptr);
    EXPECT_EQ (p->getMasterPitchBendRange(), 12);
    EXPECT_EQ (p->getSampler().getLegacyModePitchbendRange(), 12);

    p->setMasterPitchBendRange (5); // the setting, once written, wins
    groups.setProperty (OBIdentifiers::pitchBendRange, 24, nullptr);
    EXPECT_EQ (p->getSampler().getLegacyModePitchbendRange(), 5);
}

// Also shows that a capitalised key switches the output on. The controller event must still be in
// the buffer after the block.
TEST_F (GlobalSettings, MidiOutputIsReadFromAnAtomicCopy)
{
    auto p = processorWith ({ { "MIDIOUTPUTENABLED", "1" } });
    // Preparation comes before the lock is taken, so that only processBlock runs while it is held.
    p->prepareToPlay (44100.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 0);

    // Hold the settings file's lock: the audio road must not wait for it.
    const juce::ScopedLock sl (p->getUserSettings()->getLock());
    // Needs a thread of its own: JUCE's lock is re-entrant, so on this thread a wait for it would
    // go unnoticed.
    std::thread audio ([&] { p->processBlock (buffer, midi); });
    // If the block did wait for the lock, this join would never return, so a failure here shows as
    // a hang and not as a failed check.
    audio.join();
    EXPECT_EQ (midi.getNumEvents(), 1);
}

// Sensitivity -100..100 maps to an exponent from 0.001 through 1 at zero to 20, and inputs beyond
// the ends are limited, so 400 gives the same 20 as 100.
TEST (OBProcessorCurves, SensitivityExponentRange)
{
    // This test does not use the fixture, so it clears the file itself before building a
    // processor.
    obtest::removeGlobalSettings();
    OBAudioProcessor p;
    EXPECT_NEAR (p.getSensitivityExponent (-100.0f), 0.001, 1e-9);
    EXPECT_NEAR (p.getSensitivityExponent (0.0f), 1.0, 1e-9);
    EXPECT_NEAR (p.getSensitivityExponent (100.0f), 20.0, 1e-9);
    EXPECT_NEAR (p.getSensitivityExponent (400.0f), 20.0, 1e-9);
    EXPECT_LT (p.getSensitivityExponent (-50.0f), 1.0);
    EXPECT_GT (p.getSensitivityExponent (50.0f), 1.0);
}

// Both curves leave 0.5 in place. Above it, expanding raises a value and compressing lowers it, so
// one undoes the other.
TEST (OBProcessorCurves, VelocityTablesAreEachOthersInverse)
{
    OBVelocityPreprocessor v;
    EXPECT_NEAR (v.expandTable (0.5f), 0.5f, 1e-6);
    EXPECT_NEAR (v.compressTable (0.5f), 0.5f, 1e-6);
    EXPECT_GT (v.expandTable (0.6f), 0.6f);
    EXPECT_LT (v.compressTable (0.6f), 0.6f);
    for (float x : { 0.1f, 0.3f, 0.45f, 0.55f, 0.7f, 0.9f })
    {
        // The inverse is checked on the curves themselves; the next two lines then tie each table
        // to its curve. The tables only approximate, and the expanding one is given the wider
        // tolerance, 0.02 against 0.001.
        EXPECT_NEAR (OBVelocityPreprocessor::compressCurve (OBVelocityPreprocessor::expandCurve (x)), x, 2e-3);
        EXPECT_NEAR (v.expandTable (x), OBVelocityPreprocessor::expandCurve (x), 2e-2);
        EXPECT_NEAR (v.compressTable (x), OBVelocityPreprocessor::compressCurve (x), 1e-3);
    }
}

// The arguments are mode, read buffer size, voices, preloaded samples and in-memory samples. A
// fixed 10 MiB is part of every result, and a sample takes 4 bytes, so 2^32 of them need 2^34
// bytes, more than 32 bits can hold. Memory mode leaves the read buffers out. In streaming mode
// 262144 x 500 bytes are 125 MiB, which with 1024 of preload and the fixed 10 makes 1159.
TEST (OBProcessorCurves, MemoryEstimateDoesNotOverflow)
{
    // 2^32 in-memory samples are 16 GiB.
    EXPECT_FLOAT_EQ (OBAudioProcessor::estimateMemoryMiB (1, 44000, 100, 0, juce::int64 (1) << 32), 16384.0f + 10.0f);
    // 500 voices x the largest read buffer, plus 1 GiB of preload.
    EXPECT_NEAR (OBAudioProcessor::estimateMemoryMiB (2, 262144, 500, juce::int64 (1) << 28, 0),
                 262144.0 * 500 / 1048576.0 + 1024.0 + 10.0, 1e-2);
    EXPECT_FLOAT_EQ (OBAudioProcessor::estimateMemoryMiB (2, 0, 15, 0, 0), 10.0f);
    // A mode other than 1 or 2 counts nothing but the fixed part, however large the other
    // arguments are.
    EXPECT_FLOAT_EQ (OBAudioProcessor::estimateMemoryMiB (3, 1 << 20, 1 << 20, 1 << 20, 1 << 20), 10.0f);

    obtest::removeGlobalSettings();
    OBAudioProcessor p;
    // Nothing loaded: only the voices' read buffers count.
    const auto& s = p.getSampler();
    // Uses the voices the sampler really has, not the configured maximum.
    EXPECT_FLOAT_EQ (p.getEstimatedMemoryUsage(),
                     OBAudioProcessor::estimateMemoryMiB (s.engineMode, s.readBufferSize, s.getNumVoices(), 0, 0));
}

// Two instances of one host share the settings file: a choice made in one
// instance's menu is the other's setting too, which its menu shows ticked.
// Its note road follows it as well (it went on choosing samples by the value
// it had read when it was made).
TEST_F (GlobalSettings, AnotherInstancesChangeReachesTheAudioRoad)
{
    auto first = processorWith ({});
    // Built without rewriting the file, so that both instances work on the same store.
    auto second = std::make_unique<OBAudioProcessor>();

    first->setSelectSamplesBasedOnAdjustedTuning (true);
    // The change reaches the other instance through the message queue. The test has no running
    // message loop, so it must deliver the messages before looking.
    obDispatchPendingMessages();
    EXPECT_TRUE (second->getSelectSamplesBasedOnAdjustedTuning());
    // The line above asks for the setting, this one for the copy that the note handling uses. Only
    // the second depends on the notification having arrived.
    EXPECT_TRUE (second->selectsSamplesOnAdjustedTuning());

    first->setSelectSamplesBasedOnAdjustedTuning (false);
    obDispatchPendingMessages();
    EXPECT_FALSE (second->selectsSamplesOnAdjustedTuning());

    // An instance gone leaves the other one listening alone.
    first.reset();
    // The value goes from false to true again, so the last check cannot pass on a leftover from
    // before the first instance went away.
    second->setSelectSamplesBasedOnAdjustedTuning (true);
    obDispatchPendingMessages();
    EXPECT_TRUE (second->selectsSamplesOnAdjustedTuning());
}
