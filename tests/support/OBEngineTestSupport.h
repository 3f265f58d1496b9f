#pragma once

// A whole processor playing small presets written by the test: sample files
// made with the framework's writers, the preset loaded through the file
// manager, MIDI fed block by block through the audio road, and a look at
// which wave players sound what.
#include <JuceHeader.h>
#include <gtest/gtest.h>
#include <cmath>
#include <functional>

#include "engine/OBGroup.h"
#include "engine/OBMPESampler.h"
#include "engine/OBMPESamplerVoice.h"
#include "engine/OBWavePlayer.h"
#include "model/OBSampleTag.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBOfflineRender.h"
#include "support/OBProcessorTestSupport.h"
#include "support/OBTestSamples.h"

namespace obtest
{
    struct EngineFixture
    {
        explicit EngineFixture (const juce::String& name, double rate = 44100.0, int block = 256)
            : sampleRate (rate), blockSize (block)
        {
            removeGlobalSettings();
            folder = OBTestSamples::makeFolder ("engine_" + name);
            processor = std::make_unique<OBAudioProcessor>();
        }

        ~EngineFixture()
        {
            processor.reset();
            folder.deleteRecursively();
        }

        OBMPESampler& sampler() { return processor->getSampler(); }
        OBInstrument& instrument() { return processor->getInstrument(); }

        // A mono sample of constant level (or any signal), 16-bit.
        juce::File writeSample (const juce::String& name, int frames = 44100,
                                std::function<float (int, int)> signal = [] (int, int) { return 0.25f; },
                                int loopStart = -1, int loopEnd = -1)
        {
            OBTestSamples::Spec spec;
            spec.frames = frames;
            spec.sampleRate = sampleRate;
            spec.loopStart = loopStart;
            spec.loopEnd = loopEnd;
            spec.bits = 24;
            return OBTestSamples::write (folder.getChildFile (name), OBTestSamples::Format::wav, spec, signal);
        }

        // Loads <Ombrellophone>body</Ombrellophone>; fails the test when the
        // load does not complete.
        bool load (const juce::String& body, int engineMode = 1)
        {
            auto file = folder.getChildFile ("preset.obpreset");
            file.replaceWithText ("<Ombrellophone>" + body + "</Ombrellophone>");
            OBOfflineRender::Options options;
            options.sampleRate = sampleRate;
            options.blockSize = blockSize;
            options.engineMode = engineMode;
            OBOfflineRender renderer (*processor);
            const auto error = renderer.loadPreset (file, options, 20000);
            EXPECT_TRUE (error.isEmpty()) << error;
            return error.isEmpty();
        }

        //==============================================================================
        // MIDI queued for the next block, at a position inside it.
        void noteOn (int note, int velocity, int channel = 1, int position = 0)
        {
            pending.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity), position);
        }
        void noteOff (int note, int channel = 1, int position = 0)
        {
            pending.addEvent (juce::MidiMessage::noteOff (channel, note, (juce::uint8) 64), position);
        }
        void controller (int number, int value, int channel = 1, int position = 0)
        {
            pending.addEvent (juce::MidiMessage::controllerEvent (channel, number, value), position);
        }
        void send (const juce::MidiMessage& m, int position = 0) { pending.addEvent (m, position); }

        // Renders blocks (the queued MIDI goes into the first); returns the
        // main output's left channel.
        juce::AudioBuffer<float> render (int numBlocks = 1)
        {
            juce::AudioBuffer<float> all (2, numBlocks * blockSize);
            juce::AudioBuffer<float> block (juce::jmax (2, processor->getTotalNumOutputChannels()), blockSize);
            for (int b = 0; b < numBlocks; ++b)
            {
                juce::MidiBuffer midi;
                midi.swapWith (pending);
                processor->processBlock (block, midi);
                for (int ch = 0; ch < 2; ++ch)
                    all.copyFrom (ch, b * blockSize, block, ch, 0, blockSize);
            }
            return all;
        }

        //==============================================================================
        // The `label` attribute of the sounds that busy players play, in
        // player-list order; with soundingOnly, players in release are left out.
        juce::StringArray playing (bool soundingOnly = true)
        {
            juce::StringArray labels;
            auto& s = sampler();
            for (int i = 0; i < s.getNumWavePlayers(); ++i)
            {
                OBWavePlayer::Ptr p (s.getWavePlayer (i));
                if (p == nullptr || p->getNote() == -1)
                    continue;
                if (soundingOnly && (p->isReleasing() || (p->isEnvelopeEnabled() && p->getEnvelopeStage() == OBADSREnvelope::idle)))
                    continue;
                OBSamplerSound::Ptr sound (p->getSound());
                labels.add (sound != nullptr ? sound->getSampleElement().getProperty ("label").toString() : "?");
            }
            return labels;
        }

        // Busy players (note not -1), whatever their envelope does.
        int busyPlayers()
        {
            int n = 0;
            auto& s = sampler();
            for (int i = 0; i < s.getNumWavePlayers(); ++i)
                if (OBWavePlayer::Ptr p (s.getWavePlayer (i)); p != nullptr && p->getNote() != -1)
                    ++n;
            return n;
        }

        double sampleRate;
        int blockSize;
        juce::File folder;
        std::unique_ptr<OBAudioProcessor> processor;
        juce::MidiBuffer pending;
    };

    // The fundamental of a stretch of audio (see OBOfflineRender).
    inline double measureFundamental (const float* x, int n, double sampleRate, double minHz = 40.0, double maxHz = 4000.0)
    {
        return OBOfflineRender::measureFundamental (x, n, sampleRate, minHz, maxHz);
    }
}
