#pragma once

#include <JuceHeader.h>
#include "files/OBEXSGroup.h"
#include "files/OBEXSSample.h"
#include "files/OBEXSZone.h"
#include "files/OBFileNameCase.h"
#include "files/OBImportDiagnostics.h"

#include <map>
#include <set>
#include <vector>

// Builds the preset of an imported instrument. Every imported preset starts
// from the default template (an effects section and a one-page panel, see
// OBDefaultPresetTemplate) and gets its groups and samples from the importer
// that drives the builder. A builder is a local object of one import.
class OBImportedPresetBuilder
{
public:
    // Which SFZ node an opcode was read under.
    enum class SFZLevel { global, group, region };

    explicit OBImportedPresetBuilder (OBImportDiagnostics* diagnostics = nullptr);

    // Appends the template's effects section, then its user-interface
    // section, to the preset root. A text that does not parse, or a missing
    // root, appends nothing.
    void addDefaultTemplate();

    // Fills the preset from an SFZ intermediate tree (see OBSFZImporter):
    // global opcodes go onto groups, group opcodes onto each group, region
    // opcodes onto each sample. Where the instrument names no key centre,
    // groups gets SFZ's own, 60. A region that names no sample, or a
    // generator ("*sine"), is reported and left out; a region whose loop
    // ends at or before its start is reported and keeps its sample without
    // the loop. A release_key trigger is imported as release; release
    // regions that never sound (hivel below 127, keys that no other region
    // plays) are reported. The template's envelope knobs start at the
    // envelope values the global opcodes gave groups.
    void buildFromSFZ (const juce::ValueTree& sfzRoot);

    // Reports, once each, the sample files of the preset (paths inherited
    // from group and groups) that do not exist against the folder; true
    // when every file is there.
    bool reportMissingSamples (const juce::File& folder);

    // Writes the preset attributes of every opcode of one SFZ node onto one
    // preset element.
    void applySFZOpcodes (const juce::ValueTree& source, juce::ValueTree& target, SFZLevel level);

    // Fills the preset from the records of an EXS instrument (see
    // OBEXSImporter): one group element a group that holds samples (first an
    // unnamed one for the zones of no group), one sample element a zone. Each
    // sample gets the bare file name of its sample; locating the file is the
    // task of relocateSamplePaths. Loop crossfades are given in
    // milliseconds (loopCrossfadeMilliseconds) with a provisional
    // loopCrossfade at 48 kHz, until convertLoopCrossfades knows the rate.
    void buildFromEXS (std::vector<OBEXSZone> zones, std::vector<OBEXSGroup> groups, std::vector<OBEXSSample> samples);

    // The sample-path passes of an imported instrument, in this order. Each
    // goes through groups, every group and every sample; a sample file that
    // cannot be found is reported and keeps its path, and the pass goes on
    // with the rest. Each gives true when no file was missing.
    //
    // Finds each file: the stored path as it stands (against the working
    // folder), then in the instrument folder's subfolder named after the
    // instrument, then in its "Samples" subfolder, then in the instrument
    // folder itself; a found file's full path is stored.
    bool relocateSamplePaths (const juce::File& instrumentFolder, const juce::String& instrumentName);

    // Turns every loopCrossfadeMilliseconds (inherited from groups to group
    // to sample; -1 or absent: none) into loopCrossfade frames at the rate of
    // the sample's own file, and removes the milliseconds. A file that no
    // format reads keeps the provisional frames.
    bool convertLoopCrossfades();

    // Rewrites every found file's path relative to the folder, with "/".
    bool makeSamplePathsRelative (const juce::File& folder);

    // The file a sample path names: a backslash counts as a separator, a full path
    // stands as it is, a relative one is taken against the base folder (and,
    // when it names no file there, the one file it names ignoring letter case).
    // With listings, the folders that look-up lists are listed once for all
    // the look-ups that share them.
    static juce::File resolveSamplePath (const juce::File& base, const juce::String& path,
                                         OBFileNameCase::FolderListings* listings = nullptr);

    // The same without the letter-case lookup, and the letter-case lookup
    // alone (an empty file when it finds none), for searches over several
    // folders that try every folder exactly first.
    static juce::File resolveExactly (const juce::File& base, const juce::String& path);
    static juce::File findIgnoringCase (const juce::File& base, const juce::String& path,
                                        OBFileNameCase::FolderListings* listings = nullptr);

    // An import-only attribute: a loop crossfade in whole milliseconds.
    static const juce::Identifier loopCrossfadeMilliseconds;

    // The preset being built; invalid until a build starts.
    const juce::ValueTree& getPresetTree() const { return presetTree; }

    juce::AudioFormatManager& getAudioFormats() { return audioFormats; }

    // An SFZ note name (a letter, an optional "#" or "b", an octave from -1
    // to 9; C4 = 60, either case) as a MIDI note; -1 when the text is not
    // one, or names a note outside 0..127.
    static int sfzNoteNameToMidiNote (const juce::String& text);

    // Whether applySFZOpcodes maps an opcode of this name.
    static bool mapsSFZOpcode (const juce::String& opcode);

    // The sample elements under the preset's groups.
    static int countSamples (const juce::ValueTree& preset);

private:
    // Starts the panel's envelope knobs at the instrument's envelope, moved
    // up to `groups` where every sample reads it alike.
    void fitEnvelopeKnobsTo (juce::ValueTree groups);
    void report (const juce::String& line);
    void reportOutput (const juce::String& line);
    void reportNotFound (const juce::String& path);

    // Warns of an imported region that no key can play, or only one velocity.
    void reportUnplayableRanges (const juce::ValueTree& sample, const juce::String& described);

    bool findSampleInSamplesFolder (juce::ValueTree node, const juce::File& folder, const juce::String& instrumentName);
    bool checkSamplePathAndCrossfade (juce::ValueTree node, int inheritedMilliseconds);
    bool checkSamplePath (juce::ValueTree node, const juce::File& folder);

    juce::AudioFormatManager audioFormats;

    // Where the relocation pass found each stored name beyond the working
    // folder (an empty file: nowhere), so that the many zones that share a
    // sample search the folders once.
    std::map<juce::String, juce::File> locatedSamples;

    // The folders that the look-ups ignoring letter case have listed, kept
    // for the builder's one import: an instrument naming thousands of
    // missing samples looked in the same folders again for each of them.
    OBFileNameCase::FolderListings folderListings;
    juce::ValueTree presetTree;
    OBImportDiagnostics* diagnostics = nullptr;

    JUCE_DECLARE_NON_COPYABLE (OBImportedPresetBuilder)
};
