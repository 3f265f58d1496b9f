#pragma once

#include "effects/OBModulatableProcessorBase.h"
#include "effects/convolution/OBImpulseResponseLoader.h"
#include "effects/convolution/OBMultiThreadedConvolver.h"

#include <memory>

// The convolution effect: each of the first two channels is convolved with an
// impulse response read from an audio file and mixed with the dry signal
// ((1 - mix) × dry + 0.25 × mix × wet, the mix held within ±1000).
//
// Threads: the impulse file is read, resampled to the playback rate and the
// two convolvers are built in jobs on the impulse loader's pool ("Pool"), one
// job at a time per effect, never on the audio thread. A finished pair of
// convolvers is handed to the audio thread through a slot that process() only
// try-locks: it keeps the pair it has (or passes the dry signal before the
// first one) until it gets the new pair, and never waits. Each convolver runs
// its tail stage on its own "MultiThreadedFFTConvolverThread". Rendering
// offline (setNonRealtime), process() waits instead: for a response still
// being loaded or built, and for a late tail result.
class OBConvolutionProcessor : public OBModulatableProcessorBase
{
public:
    explicit OBConvolutionProcessor (std::shared_ptr<OBEffectSetting> setting);
    ~OBConvolutionProcessor() override;

    const juce::String getName() const override { return {}; }
    void prepareToPlay (double sampleRate, int blockSize) override;
    // Forgets the input heard so far (the convolvers in use start clean); on
    // the audio thread or while it does not process, allocating nothing and
    // leaving the convolvers being built or handed over alone.
    void reset() override;
    void setNonRealtime (bool isNonRealtime) noexcept override;

    void updateFromSetting() override;
    bool isWithoutTail() const override { return false; }
    bool isModulated (const std::shared_ptr<OBModulationData>&, int, int, int, const int*, int) override { return false; }
    void applyModulation (const OBModulationStep&, int, int, int, const int*, int) override {}
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept override;

    // Asks for the impulse file at this full path (nothing when it is the one
    // asked for last). Returns at once; the file is read on the pool.
    void loadImpulseResponse (const juce::String& path);

    void setMix (float newMix) noexcept;
    float getMix() const noexcept;

    // For tools, tests and offline rendering (not the audio thread): waits
    // until the queued loads and builds are done. False on time-out.
    bool waitUntilIdle (int timeoutMs = 10000);

    // Whether convolvers have been built (the audio thread takes them at its
    // next block).
    bool isReady() const noexcept;
    juce::String getCurrentFile() const;
    juce::String getLastWarning() const;
    int getHeadBlockSize() const noexcept;
    int getTailBlockSize() const noexcept;

    // The response as the convolvers use it (resampled to the playback rate).
    juce::AudioBuffer<float> getResampledImpulse() const;

    // Sizes of the two stages for a block size and a response length.
    static int headBlockSizeFor (int blockSize);
    static int tailBlockSizeFor (int headBlockSize, int impulseLength);

    static constexpr int maxTailBlockSize = 8192;
    static constexpr float inUseThreshold = 0.00001f;
    static constexpr float wetScale = 0.25f;

private:
    // Everything the jobs on the pool touch lives in the core, which the jobs
    // share: the effect can go (on any thread) without waiting for a job, and
    // the core, its convolvers and their threads are released on the pool.
    class Core;

    juce::SharedResourcePointer<OBImpulseResponseLoader> loader;
    std::shared_ptr<Core> core;

    JUCE_DECLARE_NON_COPYABLE (OBConvolutionProcessor)
};
