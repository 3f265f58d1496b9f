/*
 * Checks what a host can ask of a newly built processor before any audio runs: its buses, the
 * layouts it accepts, its fixed answers and its parameter list. Each test builds its own
 * OBAudioProcessor and never prepares it for playback, so no processor state passes from one test
 * to the next.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>
#include "processor/OBAudioProcessor.h"

namespace
{
    using Set = juce::AudioChannelSet;

    // Input buses stay empty, and the main bus goes first because its index is 0; the default of
    // 16 aux buses gives 17 outputs.
    juce::AudioProcessor::BusesLayout layoutWith (Set main, Set aux, int numAux = 16)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (main);
        for (int i = 0; i < numAux; ++i)
            layout.outputBuses.add (aux);
        return layout;
    }
}

TEST (ProcessorShell, OffersSeventeenOutputBusesAndNoInputs)
{
    OBAudioProcessor processor;
    EXPECT_EQ (processor.getBusCount (true), 0);
    // Stops the test on a wrong count, since getBus gives null past the last bus and the loop
    // below dereferences it.
    ASSERT_EQ (processor.getBusCount (false), 17);
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Main Output");
    EXPECT_TRUE (processor.getBus (false, 0)->isEnabled());
    for (int i = 1; i <= 16; ++i)
    {
        EXPECT_EQ (processor.getBus (false, i)->getName(), "Aux Output " + juce::String (i));
        EXPECT_FALSE (processor.getBus (false, i)->isEnabled());
    }
}

TEST (ProcessorShell, BusLayoutsAcceptedAndRefused)
{
    OBAudioProcessor processor;
    struct Case { Set main; Set aux; bool accepted; };
    // Aux buses need not match the main one: mono beside stereo passes, while quadraphonic aux is
    // refused.
    const Case cases[] = {
        { Set::stereo(), Set::disabled(), true },
        { Set::mono(), Set::disabled(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), true },
        { Set::create5point1(), Set::disabled(), false },
        { Set::canonicalChannelSet (3), Set::disabled(), false },
        { Set::stereo(), Set::quadraphonic(), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (processor.isBusesLayoutSupported (layoutWith (c.main, c.aux)), c.accepted)
            << c.main.getDescription() << " / " << c.aux.getDescription();
}

TEST (ProcessorShell, NamesAndFixedAnswers)
{
    OBAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Ombrellophone");
    // The version is part of the expected text, so raising it means editing this line too.
    EXPECT_EQ (processor.getProductNameAndVersion(), "Ombrellophone 1.13.0 (Undefined)");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_TRUE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_TRUE (processor.hasEditor());
}

TEST (ProcessorShell, ThirtyFourHostParametersInOrder)
{
    OBAudioProcessor processor;
    const auto& params = processor.getParameters();
    ASSERT_EQ (params.size(), 34);
    EXPECT_EQ (params[0]->getName (100), "Main Volume");
    EXPECT_EQ (params[1]->getName (100), "Main Tuning");
    // The ID need not match the index: entry 33, the last, is param031.
    auto* generic = dynamic_cast<juce::AudioProcessorParameterWithID*> (params[33]);
    ASSERT_NE (generic, nullptr);
    EXPECT_EQ (generic->getParameterID(), "param031");
    // Main volume is shown in decibels.
    EXPECT_EQ (params[0]->getText (params[0]->getDefaultValue(), 20), "0");
}
