// Sounds that inherit one sample path from their group, the path written in
// a form other than the one this system writes ("..\..\" and backslashes):
// resolving it must leave every sound bound to the one file it opened, so
// that once the load has reported complete every layer plays, and keeps
// playing after the work the load posted to the message thread has run.
// The loading thread binds the files while the message thread pumps.
#include <gtest/gtest.h>

#include "engine/OBGroup.h"
#include "engine/OBMessageThreadWork.h"
#include "engine/OBWaveCache.h"
#include "model/OBInstrument.h"
#include "processor/OBOfflineRender.h"
#include "support/OBEngineTestSupport.h"

namespace ids = OBIdentifiers;

TEST (OBGroupPathThreadTest, LayersSharingANonCanonicalGroupPathAllPlayOnEveryLoad)
{
    obtest::EngineFixture f ("group_path", 44100.0, 256);
    constexpr int layers = 12;
    constexpr float level = 0.04f;
    f.writeSample ("lib/samples/hit.wav", 44100, [] (int, int) { return level; });

    const juce::String groupPath = "..\\..\\samples\\hit.wav";
    auto writePreset = [&] (const juce::String& name, int count)
    {
        juce::String body = "<groups><group path=\"" + groupPath + "\" attack=\"0\" release=\"0\">";
        for (int i = 0; i < count; ++i)
            body << "<sample label=\"" << i << "\"/>";
        body << "</group></groups>";
        const auto file = f.folder.getChildFile ("lib/presets/deep/" + name);
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (file.replaceWithText ("<Ombrellophone>" + body + "</Ombrellophone>"));
        return file;
    };
    const auto onePreset = writePreset ("one.obpreset", 1);
    const auto presetFile = writePreset ("layers.obpreset", layers);

    auto load = [&f] (const juce::File& preset, int engineMode)
    {
        OBOfflineRender::Options options;
        options.sampleRate = f.sampleRate;
        options.blockSize = f.blockSize;
        options.engineMode = engineMode;
        OBOfflineRender renderer (*f.processor);
        const auto error = renderer.loadPreset (preset, options, 20000);
        EXPECT_TRUE (error.isEmpty()) << error;
        return error.isEmpty();
    };
    auto peakOfANote = [&f]
    {
        f.noteOn (60, 127);
        const auto audio = f.render (4);
        f.noteOff (60);
        f.render (2);
        return audio.getMagnitude (0, 512, 512);
    };

    // One layer alone: what each of the layers adds.
    ASSERT_TRUE (load (onePreset, 1));
    const float single = peakOfANote();
    ASSERT_GT (single, 0.5f * level);

    for (int round = 0; round < 16; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round));
        ASSERT_TRUE (load (presetFile, round % 2 == 0 ? 2 : 1));

        auto& groups = f.instrument().getGroups();
        ASSERT_EQ (groups.size(), 1);
        auto& sounds = groups[0]->getSounds();
        ASSERT_EQ (sounds.size(), layers);
        juce::Array<OBWaveCacheFile*> bound;
        for (auto* s : sounds)
            bound.add (s->getFile());

        // What the load posted to the message thread runs now, as it would
        // in a host right after the load reported complete.
        for (int pass = 0; pass < 2; ++pass)
        {
            SCOPED_TRACE (pass == 0 ? "as the load completed" : "after the posted work ran");
            EXPECT_NEAR (peakOfANote(), layers * single, 0.001f);
            EXPECT_EQ (f.playing().size(), 0);

            for (int i = 0; i < layers; ++i)
            {
                EXPECT_TRUE (sounds[i]->isFileLoaded()) << "layer " << i;
                EXPECT_EQ (sounds[i]->getFile(), bound[i]) << "layer " << i << " bound its file again";
            }
            EXPECT_EQ (f.processor->getWaveCache().size(), 1);
            EXPECT_EQ (groups[0]->getElement()[ids::path].toString(), groupPath);
            OBMessageThreadWork::drain();
        }
    }
}
