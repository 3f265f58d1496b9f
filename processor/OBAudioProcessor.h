#pragma once

#include <JuceHeader.h>
#include <bitset>
#include "processor/OBProcessorConfig.h"
#include "processor/OBEngineStatusCounters.h"
#include "processor/OBLifecycleTrace.h"
#include "processor/OBPitchBendModWheelState.h"
#include "processor/OBSharedText.h"
#include "processor/OBSequenceManager.h"
#include "processor/OBTempoManager.h"
#include "processor/OBVelocityPreprocessor.h"
#include "library/OBDatabase.h"
#include "store/OBOnlineManager.h"
#include "engine/OBSampleFolders.h"
#include "engine/OBWaveCache.h"
#include "engine/OBMPESampler.h"
#include "engine/OBTuningManager.h"
#include "shell/OBApplicationProperties.h"
#include "model/OBInstrument.h"
#include "files/OBFileManager.h"
#include "effects/OBLimiterProcessor.h"

class OBAudioParameterFloat;

// The root object of one instrument instance: the plug-in wrappers and the
// standalone program create exactly one per instance. It owns every model,
// engine and service object of the instance; the others reach each other
// through it.
//
// Threads: construction, destruction, the timer, the tree callbacks, state
// save/restore, settings and the editor run on the message thread.
// processBlock runs on the audio thread and takes no lock of the processor's
// own; it reads the MIDI-output setting from an atomic copy and the load
// state's reading flag, both atomics.
//
// Members are declared in construction order; several are handed to earlier
// members by reference before they are built, and those earlier members only
// store the reference.
class OBAudioProcessor : public juce::AudioProcessor,
                         public juce::ValueTree::Listener,
                         public juce::Timer,
                         public juce::PushNotifications::Listener,
                         public juce::AudioProcessorParameter::Listener,
                         public OBMPESampler::Listener,
                         private juce::ChangeListener,
                         private OBMessageThreadQueue::EventHandler
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void lowMemoryWarning() {}
        virtual void midiLearnStateChanged() {}
    };

    OBAudioProcessor();
    ~OBAudioProcessor() override;

    static BusesProperties makeBusesProperties();

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    // A host stops processing us for a while (VST3's setProcessing (false)):
    // as after prepareToPlay, nothing that sounded goes on when it processes
    // again, whether or not it sends the held keys' note-offs.
    void reset() override;
    void memoryWarningReceived() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    // A host's bypass switch: the instrument plays on unheard, so that a key
    // released while bypassed ends its note; the output fades out as the
    // bypass begins and in again as it ends.
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    // The one program carries the loaded preset's name (hosts list it).
    const juce::String getProgramName (int) override { return programName.get(); }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processorLayoutsChanged() override;

    //==============================================================================
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override {}
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    void timerCallback() override;

    void deviceTokenRefreshed (const juce::String& token) override;

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

    void samplerNoteOn (int note, float velocity) override;
    void samplerNoteOff (int note, float velocity) override;
    void samplerControllerMoved (int channel, int controller, int value) override;

    //==============================================================================
    // "Ombrellophone 1.13.0 (VST3)" and so on, from the wrapper that made us.
    juce::String getProductNameAndVersion() const;

    void addListener (Listener* l)    { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    // Plays a random note of the major scale every 250 ms while on.
    void toggleRandomNotesTest();
    bool isRandomNotesTestRunning() const noexcept { return randomNotesOn; }
    void playRandomNotesStep();

    // Audio thread: runs note bindings and drops the notes they swallow.
    void filterNoteBindings (juce::MidiBuffer& midi);

    //==============================================================================
    // Host parameters. Message thread: maps the generic parameters to the
    // controls of the preset's first tab (after every load) and empties the
    // mapping (when a preset unloads).
    // Both keep every parameter named: a generic parameter without a control
    // is called after its number, and the one program after the preset, or
    // "Default" while none is loaded.
    void updateHostParametersFromUI();
    void clearHostParameterMappings();
    // After the loaded preset was saved under another name.
    void presetRenamed (const juce::String& newName);
    // "Parameter 3" for index 2: the name of a parameter that mirrors no named control.
    static juce::String fallbackParameterName (int parameterIndex);
    // Message thread: the editor's control for this node (and attribute,
    // when one is named) is held with the mouse, and let go. The host hears
    // a gesture begin on every parameter that mirrors it (both of an XY
    // pad's), so that it records the drag and holds its automation back
    // meanwhile, and the gesture end on the same parameters, whatever a
    // load has mapped them to since.
    void beginHostGesture (const juce::ValueTree& control, const juce::Identifier& attribute = {});
    void endHostGesture();
    // Entry i: the node and attribute parameter i mirrors.
    const juce::Array<std::pair<juce::ValueTree, juce::Identifier>>& getParameterMappings() const { return parameterMappings; }

    static juce::String mainVolumeToText (float gain, int maximumLength);
    static float mainVolumeFromText (const juce::String& text);

    //==============================================================================
    // MIDI learn. Message thread, except that the controller which completes
    // a learn arrives on the audio thread (it is handed on to the message thread).
    enum MidiLearnKind { learnControl = 0, learnMainTuning = -1, learnMainVolume = -2 };

    struct MidiLearnAssignment
    {
        int ccIndex = -1;       // the `cc` among the children of `midi`
        int bindingIndex = -1;  // the `binding` among the children of that `cc`
        int ccNumber = -1;
        bool operator== (const MidiLearnAssignment& o) const noexcept
        {
            return ccIndex == o.ccIndex && bindingIndex == o.bindingIndex && ccNumber == o.ccNumber;
        }
    };

    bool isMidiLearnActive() const noexcept { return midiLearnActive.load(); }
    void startMidiLearn (const juce::ValueTree& target, int kind);
    void cancelMidiLearn();
    // Message thread, after a load: ends a learn whose target belongs to the
    // preset that was replaced.
    void cancelMidiLearnOfReplacedPreset();
    juce::ValueTree getMidiLearnTarget() const { return midiLearnTarget; }
    int getMidiLearnKind() const noexcept { return midiLearnKind; }
    std::vector<MidiLearnAssignment> getMidiLearnAssignments (int kind, const juce::ValueTree& target) const;
    void removeMidiLearnBinding (const MidiLearnAssignment& assignment);
    // Message thread: writes the binding for controller n; false when the
    // target control cannot be found (learning then stays active).
    bool completeMidiLearn (int controller);

    //==============================================================================
    // Global settings. Message thread; every setter saves the file at once
    // unless noted.
    void applyGlobalSettings();
    void setEngineSettings (int maxVoices, bool autoMode, int mode, int readBufferSize, int preloadBufferSize);
    int getMaxVoices() const;
    float getEstimatedMemoryUsage() const;
    static float estimateMemoryMiB (int engineMode, juce::int64 readBufferSize, juce::int64 numVoices,
                                    juce::int64 preloadSamples, juce::int64 inMemorySamples);

    void setDisableEffectsWhenNotInUse (bool);
    bool getDisableEffectsWhenNotInUse() const;
    bool isDetailedLoggingEnabled() const;
    void setDetailedLoggingEnabled (bool);
    bool isMpeEnabled() const;
    void setMpeEnabled (bool);
    int getNumMPEChannels() const;
    void setNumMPEChannels (int);
    int getNotePitchBendRange() const;
    void setNotePitchBendRange (int);
    int getMasterPitchBendRange() const;
    void setMasterPitchBendRange (int);
    int getMidiInputChannel() const;
    void setMidiInputChannel (int);
    void loadMidiSettings();
    void loadVelocityPreprocessorSettings();
    void saveVelocityPreprocessorSettings();
    void loadMpeSensitivitySettings();
    void saveMpeSensitivitySettings();
    float getMpePressureSensitivity() const noexcept { return mpePressureSensitivity.load(); }
    void setMpePressureSensitivity (float);
    float getMpeTimbreSensitivity() const noexcept { return mpeTimbreSensitivity.load(); }
    void setMpeTimbreSensitivity (float);
    bool getForceBarebonesLayout() const;
    void setForceBarebonesLayout (bool);
    bool getSelectSamplesBasedOnAdjustedTuning() const;
    // The same setting as the note road reads it on the audio thread (a copy
    // kept in step with the settings file, read without a lock).
    bool selectsSamplesOnAdjustedTuning() const noexcept { return selectOnAdjustedTuning.load(); }
    void setSelectSamplesBasedOnAdjustedTuning (bool);
    bool isMidiOutputEnabled() const;
    void setMidiOutputEnabled (bool);
    bool getOnscreenKeyboardRespondsToComputerKeyboard() const;
    void setOnscreenKeyboardRespondsToComputerKeyboard (bool);
    bool isQueryForUpdateEnabled() const;
    void setQueryForUpdateEnabled (bool);

    // The exponent the voices raise normalised pressure or timbre to for a
    // sensitivity of -100..100: -100 gives 0.001, 0 gives 1, 100 gives 20.
    double getSensitivityExponent (float sensitivity) const;

    //==============================================================================
    // Members reached by the editor and the other parts.
    juce::ValueTree& getStateTree() { return stateHolder.state; }
    juce::AudioProcessorValueTreeState& getValueTreeState() { return stateHolder; }
    juce::UndoManager& getUndoManager() { return undoManager; }
    juce::MidiKeyboardState& getKeyboardState() { return keyboardState; }
    OBPitchBendModWheelState& getPitchBendState() { return pitchBendState; }
    OBEngineStatusCounters& getEngineStatus() { return engineStatus; }
    juce::AudioFormatManager& getAudioFormatManager() { return audioFormats; }
    OBDatabase& getDatabase() { return database; }
    OBOnlineManager& getOnlineManager() { return onlineManager; }
    OBWaveCache& getWaveCache() { return waveCache; }
    OBSampleFolders& getSampleFolders() { return sampleFolders; }
    OBApplicationProperties& getGlobalSettings() { return globalSettings; }
    juce::PropertiesFile* getUserSettings() const { return userSettings; }
    OBMPESampler& getSampler() { return sampler; }
    OBInstrument& getInstrument() { return instrument; }
    OBFileManager& getFileManager() { return fileManager; }
    OBTuningManager& getTuningManager() { return tuningManager; }
    OBTempoManager& getTempoManager() { return tempoManager; }
    OBSequenceManager& getSequenceManager() { return sequenceManager; }
    OBLimiterProcessor& getOutputLimiter() { return outputLimiter; }
    OBVelocityPreprocessor& getVelocityPreprocessor() { return velocityPreprocessor; }
    const juce::NormalisableRange<double>& getSensitivityExponentRange() const { return sensitivityExponentRange; }
    const juce::Array<OBAudioParameterFloat*>& getHostParameters() const { return hostParameters; }

    bool isShuttingDown() const noexcept { return shuttingDown.load(); }
    bool isStoreStarted() const noexcept { return storeStarted; }
    int getStoreStartDelay() const noexcept { return storeStartDelay; }
    juce::uint32 getCreationTime() const noexcept { return creationTime; }

    // 500 ms, or 200 ms when the host is Ableton Live.
    static int chooseStoreStartDelay (bool hostIsAbletonLive);

    //==============================================================================
    // Editor view state kept across editors: the last editor size, the last
    // size while it showed the main view (both 0 before any editor was laid
    // out) and the view shown.
    struct EditorViewState
    {
        int width = 0, height = 0;
        int firstScreenWidth = 0, firstScreenHeight = 0;
        int currentScreen = 1;
    };
    EditorViewState editorViewState;

private:
    void createHostParameters();
    void handleQueuedEvent (const OBMessageThreadQueue::Record& record) override;
    void writeParameterToNode (int parameterIndex);
    void setParameterFromNode (int parameterIndex, const juce::ValueTree& node, const juce::Identifier& attribute);
    void setParameterRange (int parameterIndex, const juce::ValueTree& node);
    void startAtControlsValue (int parameterIndex, const juce::ValueTree& control, const juce::Identifier& attribute);
    void setParameterValueNotifying (OBAudioParameterFloat& parameter, float plainValue);
    bool setProgramNameFromPreset (const juce::String& presetName);
    void handleControllerOnMessageThread (int controller, int value, bool learn);
    void applyEngineSettingsFromFile();
    void initialiseBuffersIfNeeded();
    void saveSettings();
    void refreshMidiOutputFlag();
    // The settings file is shared by every instance of the process: a change
    // another instance makes reaches this one's audio-side copies here.
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void processPiece (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    void mergeOnScreenKeyboard (juce::MidiBuffer& midi, int numSamples);
    void handMidiToHost (juce::MidiBuffer& midi);
    void renderAudioRoad (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    void applyBypassFade (juce::AudioBuffer<float>& buffer, bool bypassed);
    void mapHostOutputs();
    void renderIntoHostLayout (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int numSamples);

    // Members in construction order (the editor view state comes first).
    juce::UndoManager undoManager { 30000, 30 };
    juce::MidiKeyboardState keyboardState;
    OBPitchBendModWheelState pitchBendState;
    OBEngineStatusCounters engineStatus;
    juce::AudioFormatManager audioFormats;
    juce::ListenerList<Listener> listeners;
    juce::ValueTree midiLearnTarget;
    int midiLearnKind = 0;
    std::atomic<bool> midiLearnActive { false };
    bool settingParameterFromNode = false;
    std::atomic<bool> shuttingDown { false };

    OBDatabase database;
    OBLifecycleTrace::Marker databaseMarker { "database" };
    OBOnlineManager onlineManager { *this };
    OBLifecycleTrace::Marker onlineManagerMarker { "storeClient" };
    OBSampleFolders sampleFolders;   // the folders sample paths are tried under (set by the file manager)
    OBWaveCache waveCache { sampleFolders };
    OBLifecycleTrace::Marker waveCacheMarker { "waveCache" };
    OBApplicationProperties globalSettings { OBProcessorConfig::settingsFileName };
    OBLifecycleTrace::Marker globalSettingsMarker { "globalSettings" };
    juce::PropertiesFile* userSettings = nullptr;
    int storeStartDelay = OBProcessorConfig::storeStartDelayMs;
    juce::Random random { 1 };
    std::array<int, OBProcessorConfig::randomNotesHistory> randomNotesHistory {};
    bool randomNotesOn = false;

    OBMPESampler sampler;
    OBLifecycleTrace::Marker samplerMarker { "sampler" };
    juce::AudioProcessorValueTreeState stateHolder;
    OBLifecycleTrace::Marker stateHolderMarker { "stateTree" };
    juce::Array<std::pair<juce::ValueTree, juce::Identifier>> parameterMappings;
    // Parameters 0 and 1 mirror a groups element (host threads read it).
    std::atomic<bool> mainParametersMapped { false };
    OBInstrument instrument;
    OBLifecycleTrace::Marker instrumentMarker { "instrument" };
    OBFileManager fileManager;
    OBLifecycleTrace::Marker fileManagerMarker { "fileManager" };
    OBTuningManager tuningManager;
    OBLifecycleTrace::Marker tuningMarker { "tuning" };
    OBTempoManager tempoManager;
    OBLifecycleTrace::Marker tempoMarker { "tempoManager" };
    OBSequenceManager sequenceManager;
    OBLifecycleTrace::Marker sequenceMarker { "sequenceManager" };
    bool storeStarted = false;
    juce::uint32 creationTime = 0;
    OBLimiterProcessor outputLimiter;
    OBLifecycleTrace::Marker limiterMarker { "limiter" };
    OBVelocityPreprocessor velocityPreprocessor;
    std::atomic<float> mpeTimbreSensitivity { 0.0f };
    std::atomic<float> mpePressureSensitivity { 0.0f };
    juce::NormalisableRange<double> sensitivityExponentRange;
    OBLifecycleTrace::Marker velocityMarker { "velocityPreprocessor" };
    std::array<int, 7> scaleSteps { { 0, 2, 4, 5, 7, 9, 11 } };

    // Audio-thread copies and scratch space.
    std::atomic<bool> midiOutputEnabled { false };
    // The notes the host was sent and has not yet heard end, per MIDI
    // channel: they end when the MIDI output is switched off, or whatever
    // records or plays them would hold them for ever.
    std::array<std::bitset<128>, 16> notesHeldInHost;
    // The same for what else holds or bends those notes there, per channel:
    // a sustain or sostenuto pedal sent down and a bend sent off its centre.
    std::bitset<16> sustainHeldInHost, sostenutoHeldInHost, bendOffCentreInHost;
    std::atomic<bool> selectOnAdjustedTuning { false };
    juce::MidiBuffer filteredMidi;
    // The block size prepareToPlay announced, and the MIDI of the pieces a
    // longer block is cut into.
    std::atomic<int> preparedBlockSize { 0 };
    juce::MidiBuffer pieceMidi, piecesMidiOut;
    // The channel the player's own input plays on (the on-screen keyboards,
    // the wheels): the one the instrument listens to, the zone's master
    // channel in MPE. Set by loadMidiSettings; the block's keyboard notes
    // are moved onto it in keyboardMidi.
    std::atomic<int> onScreenChannel { 1 };
    juce::MidiBuffer keyboardMidi;
    // The output's gain under the host's bypass (1 heard, 0 bypassed), moved
    // over a few milliseconds; the first block after prepareToPlay starts at
    // its target (nothing sounded before it).
    juce::SmoothedValue<float> bypassFade { 1.0f };
    std::atomic<bool> bypassFadeStartsAtTarget { true };
    // The sampler writes the main output and the auxiliary outputs as
    // consecutive stereo pairs (aux output a at channels 2a and 2a + 1).
    // When the host's layout is laid out otherwise (a bus off before one
    // that is on, a mono bus), the sampler renders into samplerOutputs and
    // each of its channels is copied to the host channel of its bus (-1:
    // that bus is off, or mono and this is its right side). Mapped in
    // prepareToPlay, and again at the next block when the layout changes
    // in between (hostLayoutChanged); samplerOutputs is sized in
    // prepareToPlay for every layout.
    std::array<int, 2 * OBProcessorConfig::numOutputBuses> hostChannelOfSamplerChannel {};
    bool hostLayoutDiffersFromSampler = false;
    std::atomic<bool> hostLayoutChanged { false };
    juce::AudioBuffer<float> samplerOutputs;

    juce::Array<OBAudioParameterFloat*> hostParameters;
    juce::Array<int> parametersInGesture;
    OBSharedText programName { OBProcessorConfig::defaultProgramName };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBAudioProcessor)
};
