#pragma once

#include <JuceHeader.h>
#include <array>
#include <atomic>
#include <optional>
#include "engine/LoadingError.h"
#include "engine/OBEngineConfig.h"
#include "engine/OBModulationRecord.h"
#include "engine/OBWaveCacheFile.h"

class OBSoundInstrument;
class OBSoundGroup;

// One playable sample region: the live model of one `sample` element.
//
// Every attribute is read from the sample element, else its group element,
// else the preset's `groups` element, else the default; the sound keeps the
// values in step with the tree while the preset is open. It binds itself to
// the shared sample file that `path` names, writes what it learns of the file
// back into its element, and holds the two buffers a voice starts playing
// from before streaming takes over (the preload buffer, and the loop buffer
// when the whole loop fits in the preload).
//
// Threads: the tree is read only on the message thread (which builds the
// sound and changes the tree). What binding and opening the file needs from
// the tree (the path, the element that supplies it, the end and loop
// attributes) is copied into a snapshot there, so the loading thread never
// touches the tree: juce::ValueTree is not thread-safe. Tree writes made
// while a file opens on the loading thread are posted to the message thread
// (OBMessageThreadWork) and never go through the undo manager. The values
// the audio thread reads are atomics; those that shape the buffers are
// written under the sound lock. Lock order: sound lock, then file lock;
// the listener lock is taken alone (see addListener).
class OBSamplerSound : public juce::SynthesiserSound,
                       public juce::ValueTree::Listener,
                       public OBWaveCacheFile::Listener
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<OBSamplerSound>;

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void soundChanged (OBSamplerSound&) {}
    };

    enum TriggerKind { attackTrigger = 0, releaseTrigger = 1, controllerTrigger = 2, firstTrigger = 3, legatoTrigger = 4 };
    enum SequenceMode { alwaysSequence = 0, roundRobinSequence = 1, trueRandomSequence = 2, randomSequence = 3 };
    enum CrossfadeMode { equalPowerCrossfade = 1, linearCrossfade = 2 };
    enum SilencingMode { normalSilencing = 1, fastSilencing = 2 };
    enum GlideMode { glideOff = 0, glideLegato = 1, glideAlways = 2 };

    static constexpr int numOutputs = 8;
    static constexpr int numControllers = OBEngineConfig::numControllers;
    static constexpr int maxTags = OBEngineConfig::maxTargetTags;
    static constexpr int anyLegatoInterval = -99;

    struct Range { int low, high; };

    // group may be null (a sound outside any group); groupElement and
    // groupsElement may be invalid trees.
    OBSamplerSound (OBSoundInstrument& instrument, OBSoundGroup* group,
                    juce::ValueTree sampleElement, juce::ValueTree groupElement,
                    juce::ValueTree groupsElement);
    ~OBSamplerSound() override;

    // Test hook: when set, called at the start of every sound's destructor,
    // on the thread that deletes the sound (tests check which thread that
    // is). Null, the default, calls nothing.
    using DestructionHook = void (*) (const OBSamplerSound&);
    static void setDestructionHook (DestructionHook hook) noexcept;

    // How many times valueTreePropertyChanged has been called on any sound
    // (tests count what one attribute change costs).
    static juce::int64 getTreeChangeCallCount() noexcept;

    // Listeners come and go on the message thread (editor panels) and on the
    // loading thread (the sampler, under its player-and-sound lock), while
    // the thread that opened the file calls them. The list has a lock of its
    // own, taken last and never held while a listener runs: a listener may
    // take the sampler's locks, and a lock held across the call would invert
    // with theirs. A listener removed before its turn in a call is not
    // called; one removed while another thread is inside its soundChanged
    // may still be finishing that call.
    void addListener (Listener* l);
    void removeListener (Listener* l);
    bool hasListener (Listener* l) const;

    //==============================================================================
    // Reading the tree.
    void readAllProperties();
    void updateProperty (const juce::Identifier& attribute, bool inherit);
    juce::var getInheritedProperty (const juce::Identifier& attribute, bool fromGroup, bool fromGroups,
                                    const juce::var& defaultValue) const;
    juce::StringArray getInheritedTokens (const juce::Identifier& attribute, bool fromGroup, bool fromGroups) const;
    void readControllerRanges();

    // Binds the file that `path` names and opens it (loading thread).
    void loadFile();

    // As loadFile, then throws LoadingError (name, reason) when the file did
    // not open.
    void loadFileOrThrow();

    //==============================================================================
    // Buffers. setPreloadSize builds the preload buffer (n frames from the
    // start; -1 for the whole sample) and, when the loop fits in it, the
    // loop buffer. Throws LoadingError when memory runs out.
    void setPreloadSize (int frames);
    // Frames from position on, the loop crossfade blended in; frames inside
    // the preload come from it when fromPreload, else from the file.
    void copyLoopSegment (juce::AudioBuffer<float>& destination, int count, juce::int64 position,
                          int destinationOffset, bool crossfade, bool fromPreload = true);
    // The streaming jobs' read: count frames of the looped stream from the
    // file, never from the preload buffer (which the message thread may be
    // rebuilding meanwhile).
    juce::int64 readLooped (juce::AudioBuffer<float>& destination, int count, juce::int64 position);
    bool hasFramesAt (juce::int64 position) const;
    const juce::AudioBuffer<float>* getPlaybackBuffer() const;
    bool usesLoopBuffer() const noexcept        { return loopBufferInUse.load(); }
    juce::int64 getStreamStart() const noexcept { return streamStart.load(); }
    int getRequestedPreloadSize() const noexcept { return requestedPreloadSize.load(); }
    int getPreloadLength() const noexcept       { return preloadLength.load(); }

    bool isFileLoaded() const;
    OBWaveCacheFile* getFile() const noexcept   { return file.get(); }
    OBWaveCacheFile::Ptr getFilePtr() const;
    juce::String getName() const;

    //==============================================================================
    // juce::SynthesiserSound
    bool appliesToNote (int midiNoteNumber) override;
    bool appliesToChannel (int) override { return true; }

    // Trigger tests of the note road.
    bool controllerValuesMatch (const int* values128) const noexcept;
    bool triggerControllerMatches (int controller, int value) const noexcept;
    bool velocityMatches (float velocity) const noexcept;
    bool legatoIntervalMatches (const bool* heldNotes128, int note) const noexcept;
    bool previousNotesMatch (const bool* heldNotes128) const noexcept;

    //==============================================================================
    // Effective positions (frames; bound by the file's length once it is open).
    int getStart() const;
    int getEnd() const noexcept
    {
        const int L = fileLength();
        const int e = end.load();
        if (L < 0)
            return e;
        return (e == -1 || e > L - 1) ? L - 1 : e;
    }
    int getLoopStart() const;
    int getLoopEnd() const;
    int getLoopCrossfade() const;
    int getLoopCrossfadeMode() const noexcept { return loopCrossfadeMode.load(); }
    // Whether the sound loops: its loop is switched on and, once the file
    // is open, spans at least two frames. A loop whose start lies at or after
    // its end (or beyond the sample's end) would hold one frame as a steady
    // level until the note is released: it plays as no loop.
    bool isLoopEnabled() const noexcept;

    // getEnd, getLoopStart, getLoopEnd, getLoopCrossfade and isLoopEnabled
    // in one read (a player reads them every block).
    struct PlayRegion
    {
        int end = -1, loopStart = 0, loopEnd = 0, loopCrossfade = 0;
        bool looping = false;
    };

    // The stored values a play region is worked out from, as they are
    // (a player keeps what it worked out from them while they hold).
    struct PlayRegionKey
    {
        int end = -1, loopStart = 0, loopEnd = 0, loopCrossfade = 0, looping = 0;
        int fileOpened = 0, fileLength = -1;   // the file's own length, opened or not
    };

    // (Inline: a player reads it every block.)
    PlayRegionKey getPlayRegionKey() const noexcept
    {
        constexpr auto relaxed = std::memory_order_relaxed;
        PlayRegionKey k;
        k.end = end.load (relaxed);
        k.loopStart = loopStart.load (relaxed);
        k.loopEnd = loopEnd.load (relaxed);
        k.loopCrossfade = loopCrossfade.load (relaxed);
        k.looping = loopEnabled.load (relaxed) ? 1 : 0;
        if (auto* f = file.get())
        {
            k.fileOpened = f->isOpened() ? 1 : 0;
            k.fileLength = f->getLength();
        }
        return k;
    }

    // True while the stored values are still those of k (as getPlayRegionKey
    // would read them; compared one by one, without building a key).
    bool hasPlayRegionKey (const PlayRegionKey& k) const noexcept
    {
        constexpr auto relaxed = std::memory_order_relaxed;
        auto* f = file.get();
        return k.end == end.load (relaxed) && k.loopStart == loopStart.load (relaxed)
            && k.loopEnd == loopEnd.load (relaxed) && k.loopCrossfade == loopCrossfade.load (relaxed)
            && k.looping == (loopEnabled.load (relaxed) ? 1 : 0)
            && (f != nullptr ? (k.fileOpened == (f->isOpened() ? 1 : 0) && k.fileLength == f->getLength())
                             : (k.fileOpened == 0 && k.fileLength == -1));
    }

    static PlayRegion playRegionOf (const PlayRegionKey& k) noexcept
    {
        PlayRegion r;
        const int L = k.fileOpened != 0 ? k.fileLength : -1;
        r.end = L < 0 ? k.end : ((k.end == -1 || k.end > L - 1) ? L - 1 : k.end);
        r.loopEnd = juce::jmin (r.end, k.loopEnd);
        r.loopStart = juce::jmin (r.end, k.loopEnd, k.loopStart);
        r.loopCrossfade = juce::jmin (juce::jmin (k.loopStart, k.loopEnd), juce::jmin (r.end, k.loopCrossfade),
                                      r.loopEnd - r.loopStart + 1);   // as getLoopCrossfade
        r.looping = k.looping != 0 && (L < 0 || r.loopEnd > r.loopStart);   // as isLoopEnabled
        return r;
    }

    PlayRegion getPlayRegion() const noexcept { return playRegionOf (getPlayRegionKey()); }

    int getRootNote() const noexcept          { return rootNote.load(); }
    double getTuning() const noexcept         { return tuning.load(); }
    bool isEnabled() const noexcept           { return enabled.load(); }
    float getLowVelocity() const noexcept     { return lowVelocity.load(); }
    float getHighVelocity() const noexcept    { return highVelocity.load(); }
    int getLowNote() const noexcept           { return noteLow.load(); }
    int getHighNote() const noexcept          { return noteHigh.load(); }
    int getTriggerKind() const noexcept       { return triggerKind.load(); }
    int getSeqPosition() const noexcept       { return seqPosition.load(); }
    int getSeqLength() const noexcept         { return seqLength.load(); }
    int getSeqMode() const noexcept           { return seqMode.load(); }
    int getLegatoInterval() const noexcept    { return legatoInterval.load(); }
    int getGlideMode() const noexcept         { return glideMode.load(); }
    float getGlideTime() const noexcept       { return glideTime.load(); }
    int getSilencingMode() const noexcept     { return silencingMode.load(); }
    int getEngineMode() const noexcept        { return engineMode.load(); }
    float getVolume() const noexcept          { return volume.load(); }
    float getPan() const noexcept             { return pan.load(); }
    float getVelocityTracking() const noexcept  { return velocityTracking.load(); }
    float getPitchKeyTracking() const noexcept  { return pitchKeyTracking.load(); }
    bool isEnvelopeEnabled() const noexcept   { return envelopeEnabled.load(); }

    // Attack, decay, sustain, release, attack curve, decay curve, release curve.
    std::array<float, 7> getEnvelopeParameters() const noexcept;

    // slot 1..8; 0 otherwise (in the header: every player reads all eight every block)
    int getOutputTarget (int slot) const noexcept
    {
        return slot >= 1 && slot <= numOutputs ? outputTargets[(size_t) slot - 1].load (std::memory_order_relaxed) : 0;
    }
    float getOutputVolume (int slot) const noexcept
    {
        return slot >= 1 && slot <= numOutputs ? outputVolumes[(size_t) slot - 1].load (std::memory_order_relaxed) : 0.0f;
    }

    // Bit slot - 1 set for each slot with a target and a volume above zero
    // (what a player's routing visits; it checks each slot again).
    unsigned getActiveOutputs() const noexcept { return activeOutputs.load (std::memory_order_relaxed); }

    Range getControllerRange (int controller) const noexcept;
    Range getTriggerRange (int controller) const noexcept;

    int getNumTags() const noexcept           { return tagCount.load(); }
    int getTag (int i) const noexcept;
    int getNumSilencedByTags() const noexcept { return silencedByCount.load(); }
    int getSilencedByTag (int i) const noexcept;
    bool isPreviousNote (int note) const noexcept;

    int getGroupIndex() const;
    const int* getGroupTags() const;
    int getGroupTagCount() const;
    OBSoundGroup* getGroup() const noexcept   { return group.load(); }

    // The group is going away: the sound answers as one outside any group.
    void detachFromGroup() noexcept           { group = nullptr; }

    // Taken out of the preset (its sample or group removed): a load that
    // was still running for it must not hand it to the sampler, and the
    // sound stops following the tree at once (message thread), while players
    // may still play it. Its last reference then waits in the sampler's
    // release pool, which deletes it on the message thread.
    void retire();
    bool isRetired() const noexcept           { return retired.load(); }

    // Raised by the sampler while it rebuilds this sound's preload and loop
    // buffers: a streaming player that starts meanwhile does not read them.
    // Rebuilds on different threads (the loading thread's last step, new
    // engine settings, an edit) may overlap: the mark is a count, so the
    // first to end does not lower it under the one still writing.
    void beginPlaybackBufferChange() noexcept                { playbackBufferChanges.fetch_add (1); }
    void endPlaybackBufferChange() noexcept                  { playbackBufferChanges.fetch_sub (1); }
    bool arePlaybackBuffersChanging() const noexcept         { return playbackBufferChanges.load() > 0; }

    // Group tuning + global tuning + the sound's tuning, after the block's
    // modulation records that address the group or global tuning.
    float getTotalTuning (const OBModulationRecord* records, int numRecords) const;

    juce::ValueTree getSampleElement() const  { return sampleElement; }

    //==============================================================================
    void setStart (int);
    void setEnd (int);
    void setLoopStart (int);
    void setLoopEnd (int);
    void setLoopCrossfade (int);
    void setLoopCrossfadeMode (int);
    void setLoopEnabled (bool);
    void setEngineMode (int);
    void setSeqLength (int);
    void setGlideTime (float);
    void setPan (float);
    void setRootNote (int n)        { rootNote = n; }
    void setTuning (double t)       { tuning = t; }
    void setSeqPosition (int p)     { seqPosition = p; }
    void setGlideMode (int m)       { glideMode = m; }
    void setSilencingMode (int m)   { silencingMode = m; }

    juce::CriticalSection& getLock() const noexcept { return soundLock; }

    //==============================================================================
    void valueTreePropertyChanged (juce::ValueTree& element, const juce::Identifier& attribute) override;
    void waveFileLoaded (OBWaveCacheFile& file) override;
    void updateFileInfo (OBWaveCacheFile& file);

private:
    juce::ValueTree getGroupsElement() const;
    int fileLength() const noexcept
    {
        auto* f = file.get();
        return f != nullptr && f->isOpened() ? f->getLength() : -1;
    }
    void updatePath();
    void readNoteRange (bool inherit);
    void readVelocityRange (bool inherit);
    void readControllerPair (int controller, bool onTrigger, bool inherit);
    void readTagList (const juce::Identifier& attribute, std::array<std::atomic<int>, maxTags>& list,
                      std::atomic<int>& count);
    void readPreviousNotes();
    void applyLoopStart (int), applyLoopCrossfade (int);
    int storedLoopCrossfadeLimit (int) const;   // v within the loop start, loop end and end
    void loopToTheEnd();   // a loop switched on without a loop end ends where the sample does
    void rereadLoopLimits();
    void postSampleWrite (juce::ValueTree element, const juce::Identifier& attribute, juce::var value);

    // The tree values the file binding reads, as last seen on the message
    // thread. An attribute that no level sets is empty.
    struct FileAttributes
    {
        juce::String path;            // as read (inherited)
        juce::ValueTree pathOwner;    // the level that supplies it
        juce::String pathOwnerText;   // its own text there
        juce::String sampleName;      // the sample's `name`, naming a sound without a path
        std::optional<juce::var> end, loopStart, loopEnd, loopCrossfade, loopEnabled;
    };

    static bool isFileAttribute (const juce::Identifier& attribute);
    void readFileAttributes();   // message thread
    FileAttributes getFileAttributes() const;
    juce::var getFileAttribute (const juce::Identifier& attribute, const juce::var& defaultValue) const;

    // What a player reads every block comes first, in a few cache lines
    // (behind it the buffers, the tag tables and the tree's state are large).
    OBSoundInstrument& instrument;
    std::atomic<OBSoundGroup*> group;
    OBWaveCacheFile::Ptr file;
    std::atomic<int> start { 0 }, end { -1 };
    std::atomic<bool> loopEnabled { false };
    std::atomic<int> loopStart { 0 }, loopEnd { 0 }, loopCrossfade { 0 };
    std::atomic<int> loopCrossfadeMode { equalPowerCrossfade };
    std::atomic<int> rootNote { 0 };
    std::atomic<double> tuning { 0.0 };
    std::atomic<float> velocityTracking { 1.0f }, pitchKeyTracking { 1.0f };
    std::atomic<float> volume { 1.0f }, pan { 0.0f }, glideTime { 0.0f };
    std::atomic<int> tagCount { 0 };
    std::atomic<unsigned> activeOutputs { 1 };
    std::array<std::atomic<int>, numOutputs> outputTargets {};
    std::array<std::atomic<float>, numOutputs> outputVolumes {};

    mutable juce::CriticalSection listenerLock;
    juce::Array<Listener*> listeners;

    void callListeners();
    mutable juce::CriticalSection soundLock;

    juce::AudioBuffer<float> loopBuffer { 2, 0 };
    std::atomic<bool> loopBufferInUse { false };
    std::atomic<int> playbackBufferChanges { 0 };
    juce::AudioBuffer<float> preloadBuffer { 2, 0 };
    std::atomic<juce::int64> streamStart { 0 };

    std::atomic<bool> retired { false };
    juce::String name;

    std::atomic<int> noteLow { 0 }, noteHigh { -1 };
    std::atomic<bool> enabled { true };
    std::atomic<float> lowVelocity { 0.0f }, highVelocity { 1.0f };

    std::array<std::atomic<int>, maxTags> tags {};
    std::array<std::atomic<int>, maxTags> silencedBy {};
    std::atomic<int> silencedByCount { 0 };
    std::array<std::atomic<bool>, 128> previousNotes {};
    std::atomic<bool> hasPreviousNotes { false };
    std::atomic<int> legatoInterval { anyLegatoInterval };

    void updateActiveOutputs() noexcept;
    std::array<std::atomic<int>, numControllers> triggerLow {}, triggerHigh {};
    std::array<std::atomic<int>, numControllers> rangeLow {}, rangeHigh {};

    std::atomic<int> seqPosition { 1 }, seqLength { 0 }, seqMode { alwaysSequence };
    std::atomic<int> requestedPreloadSize { -1 }, preloadLength { 0 };
    std::atomic<int> triggerKind { attackTrigger };
    std::atomic<int> glideMode { glideLegato };

    juce::ValueTree sampleElement, groupElement, groupsElement, listenedElement;
    mutable juce::CriticalSection fileAttributesLock;   // taken last, held only to copy
    FileAttributes fileAttributes;
    std::atomic<int> silencingMode { fastSilencing };
    std::atomic<int> engineMode { 0 };
    std::atomic<bool> envelopeEnabled { true };
    std::array<std::atomic<float>, 7> envelope {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBSamplerSound)
};
