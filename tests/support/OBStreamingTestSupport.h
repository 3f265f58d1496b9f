#pragma once

// A processor in streaming mode with small preload and read buffers, and
// sounds made in pairs from one signal: the first of a pair plays from
// memory, the second streams, so a streamed render can be held against the
// memory one frame by frame.
#include <JuceHeader.h>
#include <gtest/gtest.h>
#include <cmath>
#include <memory>
#include <utility>

#include "engine/OBMessageThreadWork.h"
#include "engine/OBMPESampler.h"
#include "engine/OBStreamingPool.h"
#include "processor/OBAudioProcessor.h"
#include "support/OBProcessorTestSupport.h"
#include "support/OBTestSamples.h"

namespace obtest
{
    namespace streaming
    {
        constexpr double hostRate = 44100.0;
        constexpr int block = 128;
        constexpr int readFrames = 8192;      // more than a block spans at the pitch cap
        constexpr int preloadFrames = 5000;

        // Detail at every frame: a frame taken from anywhere else in the
        // sample does not match.
        inline float wobble (int channel, int frame)
        {
            const float v = 0.4f * std::sin ((float) frame * 0.0137f) + 0.1f * std::sin ((float) frame * 0.91f);
            return channel == 0 ? v : -0.5f * v;
        }
    }

    struct StreamingFixture : public ::testing::Test
    {
        void SetUp() override
        {
            writeGlobalSettings ({ { "sampleEngineAutoMode", "0" }, { "sampleEngineMode", "2" } });
            processor = std::make_unique<OBAudioProcessor>();
            auto& s = sampler();
            s.setPreloadBufferSize (streaming::preloadFrames);
            s.setReadBufferSize (streaming::readFrames);
            s.applyBufferSettings();
            s.prepareToPlay (streaming::hostRate, streaming::block);
            ASSERT_EQ (s.getSampleEngineMode(), 2);

            const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            folder = OBTestSamples::makeFolder (juce::String (info->test_suite_name()) + "_" + info->name());
            inst.folders.setPresetFolder (folder);
            groupElement = inst.addGroup();
        }

        void TearDown() override
        {
            // A read still in flight holds its sound: these sounds were never
            // taken out of a preset, so they are let go of only once the
            // streaming threads are idle.
            if (processor != nullptr)
                if (auto pool = sampler().getStreamingPool())
                {
                    pool->setJobDelayMicroseconds (0);
                    for (int i = 0; i < 5000 && pool->getNumJobs() > 0; ++i)
                        juce::Thread::sleep (1);
                }
            sounds.clear();
            OBMessageThreadWork::drain();
            processor.reset();
            removeGlobalSettings();
            folder.deleteRecursively();
        }

        OBMPESampler& sampler() { return processor->getSampler(); }

        // The same sample twice, on two files: one played from memory, one streamed.
        std::pair<OBSamplerSound::Ptr, OBSamplerSound::Ptr> makePair (const OBTestSamples::Spec& spec,
                                                                      std::initializer_list<std::pair<juce::Identifier, juce::var>> attributes)
        {
            namespace ids = OBIdentifiers;
            OBSamplerSound::Ptr made[2];
            for (int k = 0; k < 2; ++k)
            {
                const auto name = "s" + juce::String (sounds.size()) + ".wav";
                OBTestSamples::write (folder.getChildFile (name), OBTestSamples::Format::wav, spec, streaming::wobble);
                auto sample = OBTestSamples::Instrument::addSample (groupElement, name);
                sample.setProperty (ids::rootNote, 60, nullptr);
                sample.setProperty (ids::ampEnvEnabled, "false", nullptr);
                if (k == 0)
                    sample.setProperty (ids::playbackMode, "memory", nullptr);
                for (auto& [id, value] : attributes)
                    sample.setProperty (id, value, nullptr);
                made[k] = new OBSamplerSound (inst, &group, sample, groupElement, inst.groups);
                made[k]->loadFileOrThrow();
                sampler().initPreloadBuffer (*made[k]);
                sounds.add (made[k]);
            }
            return { made[0], made[1] };
        }

        std::unique_ptr<OBAudioProcessor> processor;
        juce::File folder;
        OBTestSamples::Instrument inst;
        OBTestSamples::Group group;
        juce::ValueTree groupElement;
        juce::ReferenceCountedArray<OBSamplerSound> sounds;
    };
}
