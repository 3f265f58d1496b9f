/*
 * Drives a whole audio processor through construction, delayed start of the store client, state
 * restore, low memory and destruction. Two tests compare recorded trace steps with a fixed order,
 * because later parts rely on earlier ones. One timer serves both the delayed start and the random
 * notes test, so several tests check that neither use stops the other too early. The tests call
 * the timer callback themselves, except where the state restore needs messages to be dispatched.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>
#include "processor/OBAudioProcessor.h"
#include "support/OBProcessorTestSupport.h"

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace
{
    // Collects the lifecycle steps through a sink that captures this object. It has to be declared
    // before the processor: locals end in reverse order, so the sink is still in place while the
    // processor's destructor reports its steps.
    struct TraceRecorder
    {
        TraceRecorder()  { OBLifecycleTrace::setSink ([this] (const char* s) { steps.push_back (s); }); }
        ~TraceRecorder() { OBLifecycleTrace::setSink (nullptr); }

        // Returns the steps from first to last, both included. If last does not occur at or after
        // first, the result is empty and the comparison with the expected list fails.
        std::vector<std::string> between (const std::string& first, const std::string& last) const
        {
            auto a = std::find (steps.begin(), steps.end(), first);
            auto b = std::find (a, steps.end(), last);
            return b == steps.end() ? std::vector<std::string>() : std::vector<std::string> (a, b + 1);
        }
        bool contains (const std::string& s) const { return std::find (steps.begin(), steps.end(), s) != steps.end(); }

        std::vector<std::string> steps;
    };

    // Sleeping dispatches no messages, so time passes without a timer tick.
    void waitPast (int milliseconds)
    {
        juce::Thread::sleep (milliseconds);
    }
}

TEST (OBAudioProcessorLifecycle, BuildsAndTearsDownInOrder)
{
    obtest::removeGlobalSettings();
    TraceRecorder trace;
    {
        OBAudioProcessor p;
        EXPECT_FALSE (p.isShuttingDown());
    }

    // The parts appear in the order they are built, followed by the wiring that needs them. The
    // timer comes last, so that no tick can meet a half-built processor.
    const std::vector<std::string> construction {
        "database", "storeClient", "waveCache", "globalSettings", "sampler", "stateTree", "instrument",
        "fileManager", "tuning", "tempoManager", "sequenceManager", "limiter", "velocityPreprocessor",
        "hostDetected", "hostParameters", "applySettings", "creationTime", "audioFormats", "samplerListener",
        "childTrees", "treeListener", "busChains", "fileManagerInitialised", "timerStarted" };
    EXPECT_EQ (trace.between ("database", "timerStarted"), construction);

    // Four shutdown steps run while the parts still exist, so the loading thread has stopped
    // before the sampler and the file manager go. The parts then end in exactly the reverse of
    // their construction order.
    const std::vector<std::string> destruction {
        "shutdownBegins", "storeClientDetached", "loadingThreadStopped", "loggerDeleted",
        "~velocityPreprocessor", "~limiter", "~sequenceManager", "~tempoManager", "~tuning", "~fileManager",
        "~instrument", "~stateTree", "~sampler", "~globalSettings", "~waveCache", "~storeClient", "~database" };
    EXPECT_EQ (trace.between ("shutdownBegins", "~database"), destruction);
}

TEST (OBAudioProcessorLifecycle, ConstructionLeavesTheInstanceReady)
{
    obtest::removeGlobalSettings();
    OBAudioProcessor p;

    EXPECT_EQ (p.getParameters().size(), OBProcessorConfig::numHostParameters);
    EXPECT_EQ (p.getBusCount (false), OBProcessorConfig::numOutputBuses);
    EXPECT_TRUE (p.getSampler().hasListener (&p));
    EXPECT_EQ (p.getSampler().rebuildCount, 1);
    EXPECT_EQ (p.getStoreStartDelay(), 500);
    EXPECT_TRUE (p.isTimerRunning());
    EXPECT_EQ (p.getTimerInterval(), 100);
    EXPECT_EQ (p.getStateTree().getNumChildren(), 8);
    EXPECT_EQ (p.getFileManager().getPresetNameValue().toString(), p.getProductNameAndVersion());
    EXPECT_DOUBLE_EQ (p.getTuningManager().getReferenceFrequency(), 440.0);

    // Comparing the arrays checks the order of registration as well as the names.
    juce::StringArray formats;
    for (auto* f : p.getAudioFormatManager())
        formats.add (f->getFormatName());
    EXPECT_EQ (formats, juce::StringArray ({ "WAV file", "AIFF file", "FLAC file", "Ogg-Vorbis file" }));

    EXPECT_EQ (OBAudioProcessor::chooseStoreStartDelay (true), 200);
    EXPECT_EQ (OBAudioProcessor::chooseStoreStartDelay (false), 500);
}

TEST (OBAudioProcessorLifecycle, TimerStartsTheStoreClientOnceAfterTheDelay)
{
    obtest::removeGlobalSettings();
    TraceRecorder trace;
    OBAudioProcessor p;

    p.timerCallback(); // well inside the start-up delay
    EXPECT_FALSE (p.isStoreStarted());
    EXPECT_FALSE (p.getOnlineManager().isInitialised());
    EXPECT_TRUE (p.isTimerRunning());

    // The extra 20 ms put the next tick clearly past the delay.
    waitPast (p.getStoreStartDelay() + 20);
    // The first tick starts the client and stops the timer. The next two stand for late ticks and
    // must not start it again, which the count of 1 below confirms.
    p.timerCallback();
    p.timerCallback();
    p.timerCallback();

    EXPECT_TRUE (p.isStoreStarted());
    EXPECT_TRUE (p.getOnlineManager().isInitialised());
    EXPECT_FALSE (p.isTimerRunning());
    EXPECT_EQ (std::count (trace.steps.begin(), trace.steps.end(), "storeClientStarted"), 1);
}

TEST (OBAudioProcessorLifecycle, StoreClientNeverStartsOnceShutdownBegan)
{
    obtest::removeGlobalSettings();
    TraceRecorder trace;
    {
        OBAudioProcessor p;
        waitPast (p.getStoreStartDelay() + 20);
        // The delay has passed but no tick ran: destruction must not start it.
    }
    EXPECT_FALSE (trace.contains ("storeClientStarted"));
    // Detaching is reported even though the client was never started.
    EXPECT_TRUE (trace.contains ("storeClientDetached"));
}

TEST (OBAudioProcessorLifecycle, StoppingTheRandomNotesTestKeepsTheStoreStartPending)
{
    obtest::removeGlobalSettings();
    OBAudioProcessor p;

    // The notes test takes over the running timer and changes its interval from 100 to 250 ms.
    p.toggleRandomNotesTest();
    EXPECT_EQ (p.getTimerInterval(), 250);
    // Ending the notes test must not simply stop the timer, or the pending start of the store
    // client would be lost.
    p.toggleRandomNotesTest();
    EXPECT_TRUE (p.isTimerRunning()); // the store client has not started yet

    waitPast (p.getStoreStartDelay() + 20);
    p.timerCallback();
    EXPECT_TRUE (p.isStoreStarted());
    // With the client started and the notes test off, nothing needs the timer any more.
    EXPECT_FALSE (p.isTimerRunning());
}

TEST (OBAudioProcessorLifecycle, RandomNotesTestAlwaysFindsANote)
{
    obtest::removeGlobalSettings();
    OBAudioProcessor p;
    auto& keys = p.getKeyboardState();

    // Every candidate is held on channel 1 and none has a sample.
    const int steps[] = { 0, 2, 4, 5, 7, 9, 11 };
    // Four octaves of seven scale notes give 28 keys from 36 to 83, which leaves the step no free
    // candidate.
    for (int octave = 0; octave < 4; ++octave)
        for (auto s : steps)
            keys.noteOn (1, 36 + 12 * octave + s, 1.0f);

    p.toggleRandomNotesTest();
    // A search that repeats until it finds a free key would hang here.
    for (int i = 0; i < 40; ++i)
        p.playRandomNotesStep(); // returns: no endless search
    p.toggleRandomNotesTest();
    // Switching the test off releases the keys on channel 1, including those the loop above
    // pressed.
    for (int n = 0; n < 128; ++n)
        EXPECT_FALSE (keys.isNoteOn (1, n));

    // With a free key among the candidates, the step plays a scale note.
    p.toggleRandomNotesTest();
    p.playRandomNotesStep();
    int held = 0;
    // The range covers all candidates, 36 to 83. A single step was called and no messages are
    // dispatched, so one key is held.
    for (int n = 36; n < 84; ++n)
        held += keys.isNoteOn (1, n) ? 1 : 0;
    EXPECT_EQ (held, 1);
    p.toggleRandomNotesTest();
}

TEST (OBAudioProcessorLifecycle, StateSavesAndRestoresThroughTheFileManager)
{
    obtest::removeGlobalSettings();
    juce::MemoryBlock saved;
    {
        // The first processor is gone before the second is built, so the marker can reach the
        // second one through the saved block.
        OBAudioProcessor p;
        p.getStateTree().setProperty ("marker", "kept", nullptr);
        p.getStateInformation (saved);
    }
    OBAudioProcessor q;
    q.setStateInformation (saved.getData(), (int) saved.getSize());
    // Restored once the start-up delay has passed.
    EXPECT_FALSE (q.getStateTree().hasProperty ("marker"));
    // The restore arrives as a message, so the loop has to dispatch messages itself. The 10 second
    // limit makes a restore that does not come fail the test instead of hanging it.
    const auto end = juce::Time::getMillisecondCounter() + 10000;
    // With true the call returns at once when nothing is pending, and the short sleep keeps the
    // wait from using a full core.
    while (! q.getStateTree().hasProperty ("marker") && juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
    EXPECT_EQ (q.getStateTree().getProperty ("marker").toString(), "kept");
    EXPECT_EQ (q.getStateTree().getType().toString(), "Ombrellophone");

    // A foreign document is refused and the state stays.
    juce::MemoryBlock foreign;
    // The block is well-formed JUCE state data, so it is the root tag "Other" that gets it
    // refused.
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("Other"), foreign);
    q.setStateInformation (foreign.getData(), (int) foreign.getSize());
    EXPECT_EQ (q.getStateTree().getProperty ("marker").toString(), "kept");
}

TEST (OBAudioProcessorLifecycle, MemoryWarningUnloadsAndTellsListeners)
{
    obtest::removeGlobalSettings();
    // Declared before the processor so that the listener outlives it.
    struct L : OBAudioProcessor::Listener { void lowMemoryWarning() override { ++calls; } int calls = 0; } listener;

    OBAudioProcessor p;
    p.addListener (&listener);
    p.getStateTree().setProperty ("marker", "gone", nullptr);
    // Set by hand as if a preset were being read. The unload has to clear the flag along with the
    // state.
    p.getFileManager().getLoadState().reading = true;
    p.memoryWarningReceived();
    EXPECT_EQ (listener.calls, 1);
    EXPECT_FALSE (p.getStateTree().hasProperty ("marker"));
    // The unload leaves a usable state rather than an empty one: the same 8 child trees as after
    // construction.
    EXPECT_EQ (p.getStateTree().getNumChildren(), 8);
    EXPECT_FALSE (p.getFileManager().getLoadState().reading.load());
    p.removeListener (&listener);
}
