// The main view after a preset load: the keyboard's colours and scroll, and
// the background picture behind the panel (goldens of the whole view).
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "model/OBIdentifiers.h"
#include "model/OBInstrument.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBBinding.h"
#include "processor/OBOfflineRender.h"
#include "shell/OBAudioProcessorEditor.h"
#include "shell/OBMainViewScreen.h"
#include "support/OBGoldenImage.h"
#include "support/OBMessagePump.h"
#include "support/OBPanelTestSupport.h"
#include "support/OBScratchFolder.h"
#include "OBShotBackground.h"
#include "OBShotEditor.h"

#include <thread>

namespace id = OBIdentifiers;

namespace
{
    // A picture with something to see in it: a sky getting lighter towards
    // the bottom, a sun, a tower and red ground at the bottom.
    juce::Image scenery (juce::Image::PixelFormat format, int width, int height)
    {
        juce::Image image (format, width, height, true);
        juce::Graphics g (image);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff0a1450), 0.0f, 0.0f,
                                                 juce::Colour (0xff3c64c8), 0.0f, (float) height, false));
        g.fillAll();
        g.setColour (juce::Colour (0xffff9600));
        g.fillEllipse ((float) width * 0.15f, (float) height * 0.15f, (float) height * 0.4f, (float) height * 0.4f);
        g.setColour (juce::Colours::white);
        g.fillRect (width * 6 / 10, height / 6, width / 8, height * 2 / 3);
        g.setColour (juce::Colour (0xffdc1414));
        g.fillRect (0, height * 7 / 8, width, height / 8);
        return image;
    }

    juce::File writePicture (const juce::File& file, const juce::Image& image)
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream out (file);
        if (file.hasFileExtension ("jpg"))
            juce::JPEGImageFormat().writeImageToStream (image, out);
        else
            juce::PNGImageFormat().writeImageToStream (image, out);
        return file;
    }

    // A few notes mapped by samples whose files need not exist.
    juce::String groups (int lowNote, int highNote)
    {
        return "<groups><group><sample path=\"a.wav\" loNote=\"" + juce::String (lowNote) + "\" hiNote=\""
               + juce::String (highNote) + "\" rootNote=\"60\"/></group></groups>";
    }

    struct OBMainViewPictureTest : public ::testing::Test
    {
        static void TearDownTestSuite() { obtest::PanelProcessor::release(); }

        OBAudioProcessor& processor() { return obtest::PanelProcessor::get(); }

        // The editor at a size, then the preset loaded into it (the editor
        // follows the load as it does in the program).
        OBMainViewScreen& open (const juce::String& presetBody, int width = 812, int height = 375)
        {
            editor = std::make_unique<OBAudioProcessorEditor> (processor(), processor().getInstrument());
            editor->setSize (width, height);
            obtest::PanelProcessor::loadUi (presetBody, scratch.folder);
            return editor->getMainView();
        }

        juce::Colour tint (int note) { return editor->getMainView().getKeyboard().noteColours[(size_t) note]; }

        void TearDown() override { editor.reset(); }

        OBScratchFolder scratch;
        std::unique_ptr<OBAudioProcessorEditor> editor;
    };

    // A 812 x 375 panel with a label, so that the panel's place shows.
    const char* const panel = "<tab><label x=\"20\" y=\"20\" width=\"200\" height=\"30\" text=\"PANEL\"/></tab>";
}

TEST_F (OBMainViewPictureTest, KeyboardColoursAndScrollFollowThePreset)
{
    open (juce::String ("<ui width=\"812\" height=\"375\">") + panel + "</ui>" + groups (60, 72));
    EXPECT_EQ (tint (60).getARGB(), 0xffadd8e6u) << "mapped, no ranges: light blue";
    EXPECT_EQ (tint (72).getARGB(), 0xffadd8e6u);
    EXPECT_EQ (tint (59).getARGB(), 0x00ffffffu);

    open (juce::String ("<ui width=\"812\" height=\"375\">") + panel
          + "<keyboard><color loNote=\"36\" hiNote=\"48\" color=\"FFFF0000\"/>"
            "<color loNote=\"40\" hiNote=\"62\" color=\"FF0000FF\"/></keyboard></ui>"
          + groups (60, 72));
    EXPECT_EQ (tint (44).getARGB(), 0xffff0000u) << "the first range wins";
    EXPECT_EQ (tint (61).getARGB(), 0xff0000ffu);
    EXPECT_EQ (tint (70).getARGB(), 0x00ffffffu) << "mapped but outside every range";

    // The keyboard scrolled so that the mapped octave sits in the middle.
    auto& keyboard = editor->getMainView().getKeyboard();
    const int octavesVisible = (int) ((float) keyboard.getWidth() / keyboard.getKeyWidth()) / 7;
    ASSERT_GT (octavesVisible, 1);
    EXPECT_EQ (keyboard.getLowestVisibleKey(), 60 - (octavesVisible - 1) * 12 / 2);
}

// The sample editor changes key ranges in the tree: the mapped keys' light
// blue follows at once, also for a narrowed range, an undo, and samples or
// groups that come and go (the table used to hold the keys the load marked).
TEST_F (OBMainViewPictureTest, MappedKeysFollowKeyRangeEdits)
{
    open (juce::String ("<ui width=\"812\" height=\"375\">") + panel + "</ui>" + groups (60, 72));
    // The light-blue keys as runs "first-last".
    const auto ends = [this]
    {
        juce::StringArray runs;
        for (int n = 0; n < 128; ++n)
        {
            if (tint (n).getARGB() != 0xffadd8e6u)
                continue;
            int last = n;
            while (last < 127 && tint (last + 1).getARGB() == 0xffadd8e6u)
                ++last;
            runs.add (juce::String (n) + "-" + juce::String (last));
            n = last;
        }
        return runs.joinIntoString (" ");
    };
    ASSERT_EQ (ends(), "60-72");

    auto& undo = processor().getUndoManager();
    auto groupsTree = processor().getInstrument().getGroupsTree();
    auto sample = groupsTree.getChild (0).getChild (0);
    ASSERT_TRUE (sample.hasType (id::sample));

    undo.beginNewTransaction();
    sample.setProperty (id::hiNote, 64, &undo);
    EXPECT_EQ (ends(), "60-64") << "narrowed";
    sample.setProperty (id::loNote, "C2", &undo);
    EXPECT_EQ (ends(), "48-64") << "widened, by note name";
    undo.undo();
    EXPECT_EQ (ends(), "60-72") << "undone";

    // A second group with its range on the group, then the first sample gone.
    auto group = juce::ValueTree (id::group).setProperty (id::loNote, 30, nullptr).setProperty (id::hiNote, 31, nullptr);
    group.appendChild (juce::ValueTree (id::sample).setProperty (id::path, "b.wav", nullptr), nullptr);
    groupsTree.appendChild (group, nullptr);
    EXPECT_EQ (ends(), "30-31 60-72");
    groupsTree.getChild (0).removeChild (0, nullptr);
    EXPECT_EQ (ends(), "30-31");
}

// An edit of many samples (a key range set on all of them, a delete, its
// undo) works the mapped keys out once, not once a sample: each time walks
// every sample of the preset, so a sample at a time grew with the square of
// the preset (seconds for a few thousand samples).
TEST_F (OBMainViewPictureTest, ManySampleEditsWorkTheMappedKeysOutOnce)
{
    for (const int count : { 30, 60 })
    {
        juce::String body = "<groups><group>";
        for (int i = 0; i < count; ++i)
            body << "<sample path=\"a.wav\" loNote=\"60\" hiNote=\"72\"/>";
        auto& view = open (juce::String ("<ui width=\"812\" height=\"375\">") + panel + "</ui>" + body + "</group></groups>");
        auto group = processor().getInstrument().getGroupsTree().getChild (0);
        ASSERT_EQ (group.getNumChildren(), count);
        auto& undo = processor().getUndoManager();
        const auto refreshesFor = [&view] (const std::function<void()>& edit)
        {
            const auto before = view.getNumKeyRangeRefreshes();
            edit();
            view.updateKeyRangesNow();
            return view.getNumKeyRangeRefreshes() - before;
        };

        undo.beginNewTransaction();
        EXPECT_EQ (refreshesFor ([&] { for (auto sample : group) sample.setProperty (id::hiNote, 64, &undo); }), 1) << count;
        EXPECT_EQ (tint (64).getARGB(), 0xffadd8e6u);
        EXPECT_EQ (tint (65).getARGB(), 0x00ffffffu) << "narrowed on every sample";

        undo.beginNewTransaction();
        EXPECT_EQ (refreshesFor ([&] { while (group.getNumChildren() > 0) group.removeChild (0, &undo); }), 1) << count;
        EXPECT_EQ (tint (60).getARGB(), 0x00ffffffu) << "no samples, no mapped keys";
        EXPECT_EQ (refreshesFor ([&] { undo.undo(); }), 1) << count;
        EXPECT_EQ (tint (64).getARGB(), 0xffadd8e6u);

        // Left to the message loop, the keys follow by themselves.
        group.getChild (0).setProperty (id::hiNote, 70, nullptr);
        obDispatchPendingMessages();
        EXPECT_EQ (editor->getMainView().getKeyboard().noteColours[70].getARGB(), 0xffadd8e6u);
        editor.reset();
    }
}

TEST_F (OBMainViewPictureTest, RangeColourWrittenFromAnotherThreadRecoloursAfterTheMessageLoop)
{
    open (juce::String ("<ui>") + panel + "<keyboard><color loNote=\"36\" hiNote=\"48\" color=\"FFFF0000\"/></keyboard></ui>");
    ASSERT_EQ (tint (40).getARGB(), 0xffff0000u);

    // Bindings on the range, applied from another thread.
    auto& instrument = processor().getInstrument();
    const auto applyOnAnotherThread = [&instrument] (const char* xml)
    {
        std::thread writer ([&instrument, xml]
        {
            OBBinding binding (&instrument);
            binding.setBindingTree (juce::ValueTree::fromXml (xml));
            instrument.applyBinding (binding, 1.0, 0.0f, 1.0f, OBInstrument::EventKind::control);
        });
        writer.join();
    };

    applyOnAnotherThread (R"(<binding level="ui" type="keyboard_color" parameter="COLOR" colorIndex="0")"
                          R"( translation="fixed_value" translationValue="FF00FF00"/>)");
    ASSERT_EQ (editor->getMainView().getUiTree().getChildWithName (id::keyboard).getChild (0)[id::color].toString(),
               "FF00FF00");
    EXPECT_EQ (tint (40).getARGB(), 0xffff0000u) << "handled on the message thread, not the writer's";
    obDispatchPendingMessages();
    EXPECT_EQ (tint (40).getARGB(), 0xff00ff00u);

    applyOnAnotherThread (R"(<binding level="ui" type="keyboard_color" parameter="ENABLED" colorIndex="0")"
                          R"( translation="fixed_value" translationValue="0"/>)");
    obDispatchPendingMessages();
    EXPECT_EQ (tint (40).getARGB(), 0x00ffffffu);
}

TEST_F (OBMainViewPictureTest, BackgroundFollowsBgImageChangesAndWaitsForThePanel)
{
    const auto solid = [this] (const char* name, juce::Colour colour)
    {
        juce::Image image (juce::Image::RGB, 812, 375, false);
        image.clear (image.getBounds(), colour);
        writePicture (scratch.file (name), image);
    };
    solid ("red.png", juce::Colour (0xffc00000));
    solid ("green.jpg", juce::Colour (0xff00c000));

    auto& view = open (juce::String ("<ui width=\"812\" height=\"375\" bgColor=\"FF102030\" bgImage=\"red.png\">")
                       + panel + "</ui>");
    const auto at = [&view] { return obtest::pixelOf (view, 600, 150); };
    EXPECT_EQ (at().getARGB(), 0xffc00000u);

    // A binding or an edit changes the picture; a missing one leaves the colour.
    auto ui = view.getUiTree();
    ui.setProperty (id::bgImage, "green.jpg", nullptr);
    const auto green = at();
    EXPECT_LT (std::abs (green.getGreen() - 0xc0) + green.getRed() + green.getBlue(), 12) << green.toString();
    ui.setProperty (id::bgImage, "missing.png", nullptr);
    EXPECT_EQ (at().getARGB(), 0xff102030u);

    view.getPerformanceView().clear();
    EXPECT_EQ (at().getAlpha(), 0) << "nothing is painted while the panel is not built";
}

//==============================================================================
namespace
{
    struct GoldenCase
    {
        const char* name;
        const char* picture;      // written next to the preset, at the size below
        int pictureWidth, pictureHeight;
        const char* uiAttributes;
        juce::Point<int> scroll;
        bool hideBackground;
    };

    const GoldenCase goldenCases[] = {
        // Lower than the view: the blurred copy fills the view, the sharp one
        // sits over it at the panel and fades out over its last 200 rows.
        { "main-view-png", "Images/bg.png", 812, 300, "width=\"812\" height=\"375\" bgColor=\"FF2A3540\"", {}, false },
        // A panel larger than the view, scrolled: the sharp picture moves with it.
        { "main-view-jpeg-scrolled", "Images/bg.jpg", 1100, 560, "width=\"1100\" height=\"560\"", { 150, 60 }, false },
        // The colour alone, without a picture.
        { "main-view-colour", "", 0, 0, "width=\"812\" height=\"375\" bgColor=\"FF2A5A40\"", {}, false },
        // The screenshot without background: nothing of the preset's behind the panel.
        { "main-view-no-background", "Images/bg.png", 812, 300, "width=\"812\" height=\"375\" bgColor=\"FF2A3540\"", {}, true },
    };

    class OBMainViewGoldenTest : public ::testing::TestWithParam<GoldenCase>
    {
    protected:
        static void TearDownTestSuite() { obtest::PanelProcessor::release(); }
    };
}

// As `ob-ui-shot --editor --preset FILE --size 812x375 [--scroll X,Y]
// [--no-background]` renders it.
TEST_P (OBMainViewGoldenTest, Background)
{
    const auto& c = GetParam();
    OBScratchFolder scratch;
    juce::String attributes (c.uiAttributes);
    if (juce::String (c.picture).isNotEmpty())
    {
        // A PNG with an alpha channel fades into the blurred copy; a JPEG
        // (three channels) fades to black.
        const auto format = juce::String (c.picture).endsWith (".png") ? juce::Image::ARGB : juce::Image::RGB;
        writePicture (scratch.file (c.picture), scenery (format, c.pictureWidth, c.pictureHeight));
        attributes << " bgImage=\"" << c.picture << "\"";
    }
    const auto preset = scratch.write ("p.obpreset", "<Ombrellophone><ui " + attributes + ">" + panel + "</ui>"
                                                         + groups (48, 60) + "</Ombrellophone>");

    auto& processor = obtest::PanelProcessor::get();
    OBOfflineRender loader (processor);
    ASSERT_EQ (loader.loadPreset (preset, {}), "");

    auto editor = OBShotEditor::makeEditor (processor, 1, 812, 375);
    ASSERT_NE (editor, nullptr);
    OBShotBackground::prepare (editor->getMainView(), c.scroll, c.hideBackground);
    EXPECT_EQ (editor->getMainView().getBackgroundOffset(), c.scroll) << "the panel moves the background with it";
    EXPECT_TRUE (obMatchesGolden (OBShotBackground::render (*editor, c.scroll, c.hideBackground), c.name, { 8, 40 }));
}

INSTANTIATE_TEST_SUITE_P (Pictures, OBMainViewGoldenTest, ::testing::ValuesIn (goldenCases),
                          [] (const auto& info)
                          {
                              return juce::String (info.param.name).replace ("-", "_").toStdString();
                          });
