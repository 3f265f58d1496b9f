#pragma once

#include <JuceHeader.h>
#include "engine/OBSamplerSound.h"

class OBAudioProcessor;
class OBInstrument;
class OBTuningManager;
class OBTempoManager;
struct OBEngineStatusCounters;

// The MPE sampling synthesiser of one processor. This holds what the
// processor drives today: the engine settings (mode, automatic mode, buffer
// sizes, voice count, buffers-need-initialising flag), the framework's MPE
// instrument with its zone layout and single-channel mode, the listener list,
// and the render entry point. Voices, wave players, sounds, bus effect
// chains and modulators arrive with the voice engine.
//
// The constructor only stores its references: the instrument, the tuning
// state and the tempo manager are built after the sampler.
class OBMPESampler : public juce::MPESynthesiser
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void samplerNoteOn (int /*note*/, float /*velocity*/) {}
        virtual void samplerNoteOff (int /*note*/, float /*velocity*/) {}
        virtual void samplerControllerMoved (int /*channel*/, int /*controller*/, int /*value*/) {}
    };

    static constexpr int defaultBufferSize = 44000;
    static constexpr int autoBufferSize = 16384;
    static constexpr int defaultMaxVoices = 100;

    OBMPESampler (OBAudioProcessor& processor, OBInstrument& instrument, OBEngineStatusCounters& engineStatus,
                  OBTuningManager& tuning, OBTempoManager& tempoManager);
    ~OBMPESampler() override;

    void prepareToPlay (double sampleRate, int maximumBlockSize);
    void rebuildFromInstrument();
    void applyAutoEngineSettings();
    void setMaxVoices (int count);
    int getMaxVoices() const noexcept { return maxVoices; }
    void setDisableEffectsWhenNotInUse (bool shouldDisable);
    bool getDisableEffectsWhenNotInUse() const noexcept { return disableEffectsWhenNotInUse; }
    void resizeStreamingBuffers();
    void initPreloadBuffers();
    void clearSounds();

    // The playable sounds (the loading thread adds them as their samples load).
    void addSound (OBSamplerSound::Ptr sound);
    int getNumSounds() const;

    // Channels x (preload + loop-buffer length) summed over the sounds.
    juce::int64 getPreloadSampleCount() const;

    void addListener (Listener* l)           { if (! listeners.contains (l)) listeners.add (l); }
    void removeListener (Listener* l)        { listeners.remove (l); }
    bool hasListener (Listener* l) const     { return listeners.contains (l); }

    // Fields the processor and the file manager read and write directly.
    int engineMode = 2;               // 1 samples in memory, 2 disk streaming
    bool autoMode = false;
    bool buffersNeedInitialising = true;
    int preloadSize = defaultBufferSize;
    int readBufferSize = defaultBufferSize;

    // Counters of what the engine did (for the processor's tests and tools).
    int resizeCount = 0, preloadInitCount = 0, rebuildCount = 0;

private:
    OBAudioProcessor& processor;
    OBInstrument& instrument;
    OBEngineStatusCounters& engineStatus;
    OBTuningManager& tuning;
    OBTempoManager& tempoManager;

    int maxVoices = defaultMaxVoices;
    bool disableEffectsWhenNotInUse = false;
    juce::ListenerList<Listener> listeners;
    juce::CriticalSection soundLock;
    juce::ReferenceCountedArray<OBSamplerSound> sounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBMPESampler)
};
