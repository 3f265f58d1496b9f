/*
 * Renders the samples of an imported preset one at a time and compares the pitch heard with the
 * one the key centre and tuning call for. For each sample, run fills in a Region, writes the
 * preset from makeSingleRegionPreset to a temporary file, loads it, renders one note and measures
 * a stretch of it. A step that fails leaves its reason in problem and the loop moves on. Both
 * functions number samples through samplesOf, so an index means the same sample in each.
 */
#include "processor/OBImportPitchCheck.h"

#include "files/OBImportResult.h"
#include "files/OBImportedPresetBuilder.h"
#include "model/OBIdentifiers.h"
#include "model/OBPresetValues.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBOfflineRender.h"

#include <cmath>

namespace ids = OBIdentifiers;

namespace
{
    // Attributes that decide when a sample plays rather than how it sounds.
    const juce::Identifier* const playingConditions[] = {
        &ids::loNote, &ids::hiNote, &ids::loVel, &ids::hiVel, &ids::trigger, &ids::seqMode,
        &ids::seqLength, &ids::seqPosition, &ids::previousNote, &ids::tags, &ids::silencedByTags,
        &ids::enabled,
    };

    // A sample's attribute as it plays: its own, else its group's, else groups'.
    juce::var inherited (const juce::ValueTree& sample, const juce::Identifier& id, const juce::var& fallback = {})
    {
        // The walk goes on past groups to the root, and the nearest node holding the attribute
        // wins: with tuning 1 on the group and 0.5 on the sample, the result is 0.5.
        for (auto node = sample; node.isValid(); node = node.getParent())
            if (const auto* v = node.getPropertyPointer (id))
                return *v;
        return fallback;
    }

    // Document order here fixes each region's index and number. The entries are handles on the
    // preset's own nodes, not copies, so their parents can still be reached.
    std::vector<juce::ValueTree> samplesOf (const juce::ValueTree& preset)
    {
        std::vector<juce::ValueTree> samples;
        for (const auto& group : preset.getChildWithName (ids::groups))
            if (group.hasType (ids::group))
                for (const auto& sample : group)
                    if (sample.hasType (ids::sample))
                        samples.push_back (sample);
        return samples;
    }

    constexpr int velocity = 100;
}

double OBImportPitchCheck::Region::centsOff() const
{
    // An octave too low gives 1200 * log2 (220 / 440) = -1200. The logarithm needs positive
    // frequencies; an unmeasured region yields 0, the same as one in tune, and measuredHz or
    // problem tells them apart.
    const auto cents = measuredHz > 0.0 && expectedHz > 0.0 ? 1200.0 * std::log2 (measuredHz / expectedHz) : 0.0;
    return std::abs (cents) < 0.05 ? 0.0 : cents; // no "-0.0" in a table
}

double OBImportPitchCheck::keyFrequency (double key) noexcept
{
    // Twelve keys double the frequency: key 60 gives 440 * 2^(-9/12), about 261.6 Hz. Fractional
    // keys work too, which lets run add a tuning in semitones.
    return 440.0 * std::exp2 ((key - 69.0) / 12.0);
}

juce::ValueTree OBImportPitchCheck::makeSingleRegionPreset (const juce::ValueTree& preset, int index, const juce::File& sampleFolder)
{
    const auto samples = samplesOf (preset);
    if (index < 0 || index >= (int) samples.size())
        return {};

    const auto& original = samples[(size_t) index];
    // Looked up on the original, because the copies below have no parents to inherit from.
    const auto path = inherited (original, ids::path).toString();

    auto sample = original.createCopy();
    auto group = original.getParent().createCopy();
    auto groups = original.getParent().getParent().createCopy();
    // The copies are deep, so they are emptied before the one sample goes back in.
    group.removeAllChildren (nullptr);
    groups.removeAllChildren (nullptr);

    for (auto* node : { &sample, &group, &groups })
        for (const auto* id : playingConditions)
            node->removeProperty (*id, nullptr);

    group.removeProperty (ids::path, nullptr);
    groups.removeProperty (ids::path, nullptr);
    sample.setProperty (ids::path, OBImportedPresetBuilder::resolveSamplePath (sampleFolder, path).getFullPathName(), nullptr);

    group.appendChild (sample, nullptr);
    groups.appendChild (group, nullptr);

    juce::ValueTree single (preset.getType());
    single.appendChild (groups, nullptr);
    return single;
}

std::vector<OBImportPitchCheck::Region> OBImportPitchCheck::run (const OBImportResult& imported, OBAudioProcessor& processor, double sampleRate)
{
    std::vector<Region> regions;
    const auto samples = samplesOf (imported.preset);

    OBOfflineRender renderer (processor);
    OBOfflineRender::Options options;
    options.sampleRate = sampleRate;
    options.tailSeconds = 0.0;

    // Each region's preset lies alone in a fresh folder: a load lists the
    // presets beside the one it opens (five folders deep), which in the
    // shared temporary folder means walking whatever other programs keep there.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("ob-pitch-check-" + juce::String::toHexString (juce::Random().nextInt64()), {}, false);
    struct FolderRemover
    {
        juce::File folder;
        ~FolderRemover() { folder.deleteRecursively(); }
    } remover { folder };
    const auto presetFile = folder.getChildFile ("region.obpreset");
    folder.createDirectory();

    // The folders looked in for samples named in another letter case, listed
    // once for all the regions (thousands of missing samples listed them
    // again for each).
    OBFileNameCase::FolderListings listings;

    for (int i = 0; i < (int) samples.size(); ++i)
    {
        const auto& sample = samples[(size_t) i];
        Region r;
        r.number = i + 1;
        r.samplePath = inherited (sample, ids::path).toString();
        r.keyCentre = OBPresetValues::toNote (inherited (sample, ids::rootNote, 48), 48);
        r.tuningSemitones = OBPresetValues::toNumber (inherited (sample, ids::tuning, 0.0), 0.0);
        r.expectedHz = keyFrequency (r.keyCentre + r.tuningSemitones);
        // Stored before the checks, so a region that fails one still appears in the result. The
        // reference below holds for this pass only, since the next push_back may move the
        // elements.
        regions.push_back (r);
        auto& region = regions.back();

        if (region.keyCentre < 0 || region.keyCentre > 127)
        {
            region.problem = "its key centre lies outside the keyboard";
            continue;
        }

        if (! OBImportedPresetBuilder::resolveSamplePath (imported.sampleFolder, region.samplePath, &listings).existsAsFile())
        {
            region.problem = "its sample file was not found";
            continue;
        }

        const auto single = makeSingleRegionPreset (imported.preset, i, imported.sampleFolder);
        auto xml = single.createXml();
        if (xml == nullptr || ! xml->writeTo (presetFile))
        {
            region.problem = "the region could not be written for rendering";
            continue;
        }

        if (const auto error = renderer.loadPreset (presetFile, options); error.isNotEmpty())
        {
            region.problem = error.upToFirstOccurrenceOf ("\n", false, false);
            continue;
        }

        OBOfflineRender::Note note;
        note.note = region.keyCentre;
        note.velocity = velocity;
        note.start = 0.0;
        note.end = noteSeconds;
        const auto audio = renderer.render (OBOfflineRender::toSequence ({ note }), options);

        const int from = (int) OBOfflineRender::toSamplePosition (measureFromSeconds, sampleRate);
        const int to = juce::jmin (audio.getNumSamples(), (int) OBOfflineRender::toSamplePosition (measureToSeconds, sampleRate));
        // At 44100 Hz the stretch runs from about sample 4410 to 22050 and needs 2205 samples. A
        // render shorter than from makes the difference negative, which must be caught before it
        // becomes the vector's size.
        if (to - from < (int) (0.05 * sampleRate))
        {
            region.problem = "the render is too short to measure";
            continue;
        }

        // Both channels, so that a region panned to one side counts too.
        std::vector<float> mono ((size_t) (to - from));
        for (int s = from; s < to; ++s)
            mono[(size_t) (s - from)] = 0.5f * (audio.getSample (0, s) + audio.getSample (1, s));

        float peak = 0.0f;
        for (auto v : mono)
            peak = juce::jmax (peak, std::abs (v));
        // About -80 dB of full scale, taken after averaging, so a region in one channel only needs
        // a peak of 0.0002 there.
        if (peak < 1.0e-4f)
        {
            region.problem = "silent";
            continue;
        }

        // A window a little over an octave and a half either side of the
        // expected pitch: wide enough to show an octave error.
        const double lowest = juce::jmax (20.0, region.expectedHz / 3.0);
        // An expected 440 Hz gives about 147 to 1320 Hz, which takes in 220 and 880. The upper end
        // stops at a quarter of the sample rate, 11025 Hz at 44100.
        const double highest = juce::jmin (sampleRate / 4.0, region.expectedHz * 3.0);
        region.measuredHz = OBOfflineRender::measureFundamental (mono.data(), (int) mono.size(), sampleRate, lowest, highest);
    }

    return regions;
}
