/*
 * Drives the controller and MPE modulators by hand and compares their outputs with expected
 * figures. Each modulator takes its settings from a value tree element and its input from a
 * controller table or setInput, and moves on when getNextValue is called; getModulatedValue gives
 * the result scaled by the amount. The pressure and timbre modulators are also run through a
 * pointer to their common base, so one loop puts both through the same steps.
 */
#include "engine/OBMidiCCModulator.h"
#include "engine/OBMPEPressureModulator.h"
#include "engine/OBMPETimbreModulator.h"
#include "model/OBIdentifiers.h"

#include <gtest/gtest.h>

TEST (OBMidiCCModulator, FollowsItsControllerAsValueOver127)
{
    int controllers[128] = {};
    juce::ValueTree e (OBIdentifiers::midiCC);
    e.setProperty (OBIdentifiers::number, 74, nullptr);
    OBMidiCCModulator cc (controllers, nullptr, e);
    EXPECT_FLOAT_EQ (cc.getModulatedValue(), 0.0f);

    struct Case { int value; float expected; };
    for (const auto& c : { Case { 127, 1.0f }, Case { 64, 64.0f / 127.0f }, Case { 0, 0.0f }, Case { 1, 1.0f / 127.0f } })
    {
        // The modulator was handed the table itself, so a plain write is picked up by the next
        // getNextValue; the array has to outlive it.
        controllers[74] = c.value;
        cc.getNextValue();
        EXPECT_FLOAT_EQ (cc.getModulatedValue(), c.expected) << c.value;
    }

    controllers[73] = 127; // another controller moves nothing
    controllers[74] = 0;
    cc.getNextValue();
    EXPECT_FLOAT_EQ (cc.getModulatedValue(), 0.0f);

    // The amount scales; a new number is taken up at the next step.
    controllers[10] = 127;
    // A value tree is a shared handle, so edits to e reach the element the modulator was built
    // from. Controller 10 at 127 then gives 127/127 x 0.5 = 0.5.
    e.setProperty (OBIdentifiers::modAmount, 0.5, nullptr);
    e.setProperty (OBIdentifiers::number, 10, nullptr);
    cc.applyPendingSettings();
    cc.getNextValue();
    EXPECT_EQ (cc.getControllerNumber(), 10);
    EXPECT_FLOAT_EQ (cc.getModulatedValue(), 0.5f);
}

TEST (OBMidiCCModulator, ControllerNumberOutsideTheTableGivesZero)
{
    int controllers[128];
    // With every entry at 127, a bad number wrapped or clamped into the table would read 1 and
    // fail the test.
    std::fill (std::begin (controllers), std::end (controllers), 127);
    for (int number : { -1, 128, 100000 })
    {
        juce::ValueTree e (OBIdentifiers::midiCC);
        e.setProperty (OBIdentifiers::number, number, nullptr);
        OBMidiCCModulator cc (controllers, nullptr, e);
        cc.getNextValue();
        EXPECT_FLOAT_EQ (cc.getModulatedValue(), 0.0f) << number;
    }

    OBMidiCCModulator noTable (nullptr, nullptr, juce::ValueTree (OBIdentifiers::midiCC));
    noTable.getNextValue();
    EXPECT_FLOAT_EQ (noTable.getModulatedValue(), 0.0f);
}

namespace
{
    juce::ValueTree mpeElement (const juce::Identifier& type, double risingMs, double fallingMs)
    {
        juce::ValueTree e (type);
        e.setProperty (OBIdentifiers::risingSmoothingTime, risingMs, nullptr);
        e.setProperty (OBIdentifiers::fallingSmoothingTime, fallingMs, nullptr);
        return e;
    }
}

TEST (OBMPEModulators, WithoutSmoothingFollowTheInputAtOnce)
{
    OBMPEPressureModulator pressure (nullptr, juce::ValueTree (OBIdentifiers::mpePressure));
    OBMPETimbreModulator timbre (nullptr, juce::ValueTree (OBIdentifiers::mpeTimbre));
    EXPECT_EQ (pressure.getTypeName(), OBIdentifiers::mpePressure);
    EXPECT_EQ (timbre.getTypeName(), OBIdentifiers::mpeTimbre);

    // The inputs go both up and down, so the rising and the falling time must both default to
    // none.
    for (float x : { 0.5f, 1.0f, 0.0f, 0.75f })
        for (OBMPESmoothedModulator* m : { static_cast<OBMPESmoothedModulator*> (&pressure),
                                           static_cast<OBMPESmoothedModulator*> (&timbre) })
        {
            m->setInput (x);
            m->getNextValue();
            EXPECT_FLOAT_EQ (m->getModulatedValue(), x);
        }
}

TEST (OBMPEModulators, RiseAndFallOverTheirOwnTimes)
{
    // At 1 kHz, 10 ms rising is 10 samples and 4 ms falling is 4 samples.
    OBMPEPressureModulator m (nullptr, mpeElement (OBIdentifiers::mpePressure, 10.0, 4.0));
    m.setSampleRate (1000.0);

    m.setInput (0.2f); // the first input is taken at once
    m.getNextValue();
    EXPECT_FLOAT_EQ (m.getCurrent(), 0.2f);

    m.setInput (0.7f);
    // The gap of 0.5 is spread over 10 samples, 0.05 each, so n = 4 gives 0.4.
    for (int n = 1; n <= 10; ++n)
    {
        m.getNextValue();
        EXPECT_NEAR (m.getCurrent(), 0.2f + 0.05f * n, 1e-5f) << n;
    }
    m.getNextValue();
    EXPECT_FLOAT_EQ (m.getCurrent(), 0.7f);

    m.setInput (0.3f);
    // The fall of 0.4 takes 4 samples, 0.1 each: skipping 2 gives 0.5 and 2 more land on the
    // target.
    m.skip (2);
    EXPECT_NEAR (m.getCurrent(), 0.5f, 1e-5f);
    m.skip (2);
    EXPECT_FLOAT_EQ (m.getCurrent(), 0.3f);

    // The amount scales the output, clamped to 0..1.
    auto e = mpeElement (OBIdentifiers::mpePressure, 0.0, 0.0);
    e.setProperty (OBIdentifiers::modAmount, -2.0, nullptr);
    // A level of 0.3 times -2 is -0.6, which the clamp raises to 0.
    m.refreshFromTree (e);
    EXPECT_FLOAT_EQ (m.getModulatedValue(), 0.0f);
}

TEST (OBMPEModulators, TimbreRestartsAtANoteWhilePressureGlides)
{
    auto pressureElement = mpeElement (OBIdentifiers::mpePressure, 10.0, 10.0);
    auto timbreElement = mpeElement (OBIdentifiers::mpeTimbre, 10.0, 10.0);
    OBMPEPressureModulator pressure (nullptr, pressureElement);
    OBMPETimbreModulator timbre (nullptr, timbreElement);
    float timbreInFirstStep = -1.0f;

    for (OBMPESmoothedModulator* m : { static_cast<OBMPESmoothedModulator*> (&pressure),
                                       static_cast<OBMPESmoothedModulator*> (&timbre) })
    {
        m->setSampleRate (1000.0);
        m->setInput (0.0f);
        // The first input is taken at once, so it is used up on 0 here; otherwise pressure too
        // would jump straight to 1.
        m->getNextValue();
        m->noteOn();
        m->setInput (1.0f);
        // Read before getNextValue, so timbre has to show the new input without a step.
        if (m == &timbre)
            timbreInFirstStep = m->getModulatedValue();   // what the note's first step sends
        m->getNextValue();
    }

    EXPECT_FLOAT_EQ (timbreInFirstStep, 1.0f);            // not the last note's 0
    EXPECT_FLOAT_EQ (timbre.getCurrent(), 1.0f);          // jumped to the new note's value
    EXPECT_NEAR (pressure.getCurrent(), 0.1f, 1e-5f);     // one step of ten towards it
}
