#include "OBEffectTestSupport.h"

#include "effects/OBEffectSettingReleasePool.h"
#include "model/OBIdentifiers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using obfx::makeSetting;

TEST (OBEffectSetting, TypeTextsGiveTheirCodes)
{
    const std::pair<const char*, int> cases[] = {
        { "chorus", 1 }, { "convolution", 2 }, { "delay", 3 }, { "gain", 4 }, { "lowpass", 6 },
        { "lowpass_4pl", 6 }, { "lowpass_1pl", 7 }, { "bandpass", 8 }, { "highpass", 9 }, { "phaser", 10 },
        { "reverb", 11 }, { "wave_folder", 12 }, { "wave_shaper", 13 }, { "notch", 14 }, { "peak", 14 },
        { "Chorus", 0 }, { "limiter", 0 }, { "", 0 }, { " gain", 0 }
    };
    for (const auto& [text, code] : cases)
        EXPECT_EQ (makeSetting (juce::String ("<effect type=\"") + text + "\"/>")->type.load(), code) << text;

    EXPECT_EQ (makeSetting ("<effect frequency=\"100\"/>")->type.load(), 0);
}

TEST (OBEffectSetting, TypeDefaultsFillOnlyUnsetValues)
{
    struct Case { const char* type; std::atomic<float> OBEffectSetting::* field; float expected; };
    const Case cases[] = {
        { "chorus", &OBEffectSetting::mix, 0.5f },         { "chorus", &OBEffectSetting::modRate, 0.2f },
        { "convolution", &OBEffectSetting::mix, 0.5f },    { "convolution", &OBEffectSetting::delayTime, 0.5f },
        { "delay", &OBEffectSetting::wetLevel, 0.5f },     { "delay", &OBEffectSetting::stereoOffset, -0.02f },
        { "delay", &OBEffectSetting::feedback, 0.5f },     { "gain", &OBEffectSetting::level, 0.5f },
        { "lowpass", &OBEffectSetting::frequency, 22000.0f }, { "lowpass", &OBEffectSetting::resonance, 0.70710677f },
        { "lowpass_1pl", &OBEffectSetting::frequency, -1.0f },
        { "bandpass", &OBEffectSetting::frequency, 3000.0f }, { "highpass", &OBEffectSetting::frequency, 60.0f },
        { "phaser", &OBEffectSetting::centerFrequency, 400.0f }, { "phaser", &OBEffectSetting::feedback, 0.7f },
        { "reverb", &OBEffectSetting::roomSize, 0.7f },    { "reverb", &OBEffectSetting::wetLevel, 0.0f },
        { "wave_folder", &OBEffectSetting::threshold, 0.25f }, { "wave_shaper", &OBEffectSetting::outputLevel, 0.1f },
        { "wave_shaper", &OBEffectSetting::driveBoost, 0.0f }, { "peak", &OBEffectSetting::gain, 0.0f },
        { "notch", &OBEffectSetting::frequency, 22040.0f }, { "peak", &OBEffectSetting::q, 0.70710677f },
        { "peak", &OBEffectSetting::mix, 0.8f },           { "peak", &OBEffectSetting::centerFrequency, 400.0f },
        { "Chorus", &OBEffectSetting::mix, -1.0f },
    };
    for (const auto& c : cases)
    {
        const auto s = makeSetting (juce::String ("<effect type=\"") + c.type + "\"/>");
        EXPECT_FLOAT_EQ (((*s).*(c.field)).load(), c.expected) << c.type;
    }

    // A value given, or written as -1 (unset), is kept or filled.
    EXPECT_FLOAT_EQ (makeSetting ("<effect type=\"lowpass\" frequency=\"500\"/>")->frequency.load(), 500.0f);
    EXPECT_FLOAT_EQ (makeSetting ("<effect type=\"lowpass\" frequency=\"-1\"/>")->frequency.load(), 22000.0f);

    const auto s = makeSetting ("<effect type=\"gain\"/>");
    EXPECT_TRUE (s->enabled.load());
    EXPECT_TRUE (s->highQuality.load());
    EXPECT_FALSE (s->delayTimeIsMusical.load());
    EXPECT_FLOAT_EQ (s->frequency.load(), -1.0f);
}

TEST (OBEffectSetting, LevelIsDecibelsOnlyAfterAGainType)
{
    EXPECT_NEAR (makeSetting ("<effect type=\"gain\" level=\"-6\"/>")->level.load(), 0.501187f, 1.0e-5f);
    EXPECT_FLOAT_EQ (makeSetting ("<effect level=\"-6\" type=\"gain\"/>")->level.load(), -6.0f);
    EXPECT_FLOAT_EQ (makeSetting ("<effect type=\"gain\" level=\"-120dB\"/>")->level.load(), 0.0f);
    EXPECT_NEAR (makeSetting ("<effect type=\"gain\" level=\"30dB\"/>")->level.load(), 15.8489f, 1.0e-3f);
    EXPECT_FLOAT_EQ (makeSetting ("<effect type=\"gain\" level=\"-inf\"/>")->level.load(), 0.0f);
    EXPECT_FLOAT_EQ (makeSetting ("<effect type=\"lowpass\" level=\"-inf dB\"/>")->level.load(), 0.0f);
    EXPECT_NEAR (makeSetting ("<effect type=\"lowpass\" level=\"-6dB\"/>")->level.load(), 0.501187f, 1.0e-5f);
    EXPECT_FLOAT_EQ (makeSetting ("<effect type=\"lowpass\" level=\"0.25\"/>")->level.load(), 0.25f);
    EXPECT_FLOAT_EQ (makeSetting ("<effect type=\"lowpass\" resonance=\"much\"/>")->resonance.load(), 0.0f);
}

TEST (OBEffectSetting, FollowsItsElementAndTellsListeners)
{
    struct Counter : OBEffectSetting::Listener
    {
        void effectSettingChanged (OBEffectSetting&) override { ++calls; }
        int calls = 0;
    } counter;

    const auto s = makeSetting ("<effect type=\"lowpass\" frequency=\"800\" enabled=\"1\" highQuality=\"true\""
                                " delayTimeFormat=\"musical_time\"/>");
    EXPECT_TRUE (s->delayTimeIsMusical.load());
    s->addListener (&counter);
    auto tree = s->getTree();

    tree.setProperty (OBIdentifiers::frequency, 1200, nullptr);
    EXPECT_FLOAT_EQ (s->frequency.load(), 1200.0f);
    EXPECT_EQ (counter.calls, 1);

    // A later type change does not bring the new type's defaults.
    tree.setProperty (OBIdentifiers::type, "reverb", nullptr);
    EXPECT_EQ (s->type.load(), (int) OBEffectSetting::reverbEffect);
    EXPECT_FLOAT_EQ (s->roomSize.load(), -1.0f);

    // Removing attributes gives 0, false and type 0, not "unset".
    for (auto name : { OBIdentifiers::frequency, OBIdentifiers::enabled, OBIdentifiers::highQuality, OBIdentifiers::type })
        tree.removeProperty (name, nullptr);
    EXPECT_FLOAT_EQ (s->frequency.load(), 0.0f);
    EXPECT_FALSE (s->enabled.load());
    EXPECT_FALSE (s->highQuality.load());
    EXPECT_EQ (s->type.load(), 0);
    EXPECT_EQ (counter.calls, 6);

    // Changes of other elements, children included, are not ours.
    juce::ValueTree child ("child");
    tree.appendChild (child, nullptr);
    child.setProperty (OBIdentifiers::frequency, 5, nullptr);
    EXPECT_EQ (counter.calls, 6);
    s->removeListener (&counter);
}

TEST (OBEffectSetting, ImpulseFileIsResolvedOrLeftEmpty)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ob-fx-setting");
    folder.createDirectory();
    const auto ir = folder.getChildFile ("room.wav");
    ir.replaceWithText ("x");
    const OBEffectSetting::PathResolver resolver = [folder] (const juce::String& p) { return folder.getChildFile (p); };

    EXPECT_EQ (makeSetting ("<effect type=\"convolution\" irFile=\"room.wav\"/>", resolver)->getIrFile(), ir.getFullPathName());
    EXPECT_TRUE (makeSetting ("<effect type=\"convolution\" irFile=\"missing.wav\"/>", resolver)->getIrFile().isEmpty());
    EXPECT_TRUE (makeSetting ("<effect type=\"convolution\" irFile=\"room.wav\"/>")->getIrFile().isEmpty());
    folder.deleteRecursively();
}

// A voice that builds its convolution on the audio thread copies the path
// while the message thread may set a new one: the copy is always one whole
// path or the other (the text was shared without a lock, and a copy taken
// as the old one went corrupted the heap).
TEST (OBEffectSetting, ImpulseFileIsCopiedWholeWhileAnotherThreadChangesIt)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ob-fx-setting-threads");
    folder.createDirectory();
    const auto a = folder.getChildFile ("a.wav"), b = folder.getChildFile ("a-longer-name-than-the-first.wav");
    a.replaceWithText ("x");
    b.replaceWithText ("x");
    const OBEffectSetting::PathResolver resolver = [folder] (const juce::String& p) { return folder.getChildFile (p); };
    auto s = makeSetting ("<effect type=\"convolution\" irFile=\"a.wav\"/>", resolver);

    std::atomic<bool> stop { false };
    std::atomic<int> torn { 0 };
    std::thread reader ([&]
    {
        while (! stop)
            if (const auto copy = s->getIrFile(); copy != a.getFullPathName() && copy != b.getFullPathName())
                ++torn;
    });
    for (int i = 0; i < 50000; ++i)
        s->setProperty (OBIdentifiers::irFile, i % 2 == 0 ? b.getFileName() : a.getFileName());
    stop = true;
    reader.join();

    EXPECT_EQ (torn.load(), 0);
    folder.deleteRecursively();
}

TEST (OBEffectSetting, ListTakesEveryEffectChildInOrder)
{
    const auto list = obfx::makeList ("<effects><effect type=\"gain\"/><label/><effect type=\"delay\"/></effects>");
    ASSERT_EQ (list.size(), 2u);
    EXPECT_EQ (list[0]->type.load(), (int) OBEffectSetting::gainEffect);
    EXPECT_EQ (list[1]->type.load(), (int) OBEffectSetting::delayEffect);
}

// A list given up while a player still holds it (and a setting of it) is only
// let go, on the retiring thread, once those holders are gone; a setting the
// group still publishes stays alive through the pool.
TEST (OBEffectSettingReleasePool, KeepsSettingsUntilNoOneElseHoldsThem)
{
    OBEffectSettingReleasePool pool;
    auto shared = makeSetting ("<effect type=\"gain\"/>");
    auto own = makeSetting ("<effect type=\"delay\"/>");
    std::weak_ptr<OBEffectSetting> watchOwn = own;

    auto list = std::make_shared<const OBEffectSetting::List> (OBEffectSetting::List { shared, own });
    auto playerList = list;                      // a player's copy of the list
    auto playerSetting = own;                    // a processor following a setting
    own.reset();

    pool.retire (std::move (list));
    EXPECT_EQ (pool.getNumHeld(), 1u);           // the player still reads the list

    playerList.reset();                          // the player starts another sound
    pool.collect();
    EXPECT_FALSE (watchOwn.expired());           // its processor still follows the setting
    EXPECT_EQ (pool.getNumHeld(), 2u);

    playerSetting.reset();                       // dropped on the audio thread: not the last reference
    EXPECT_FALSE (watchOwn.expired());
    pool.collect();
    EXPECT_TRUE (watchOwn.expired());            // deleted here, by the pool
    EXPECT_EQ (pool.getNumHeld(), 1u);           // the published setting is kept until given up

    shared.reset();
    pool.retire (nullptr);
    EXPECT_EQ (pool.getNumHeld(), 0u);
}
