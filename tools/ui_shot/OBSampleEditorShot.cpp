// ob-ui-shot's sample editor pictures: the key-by-velocity mapper, the sample
// details around a waveform, and "--waveform" for any sample file; and
// "--mapper-window", the mapper in a real window that prints every region
// change it reports.
#include <JuceHeader.h>

#include "engine/OBSampleFileLimits.h"
#include "sample_editor/OBSampleEditorSampleDetails.h"
#include "sample_editor/OBSampleEditorSampleMapper.h"
#include "OBShotEditorHost.h"
#include "OBShotWindow.h"
#include "OBUiShot.h"

#include <iostream>

namespace
{
    // MIDI has 128 keys, 0 to 127. Keys 0 to 119 are ten octaves with seven white keys in each,
    // which makes 70, and 120, 122, 124, 125 and 127 are the white keys of the last part octave,
    // which makes 75.
    constexpr int whiteKeysInMidiRange = 75;

    // Three regions over the keyboard; what the mapper reports is printed
    // when asked to (the window) and written back so that regions snap.
    class RegionList : public OBSampleEditorSampleMapperStage::DataSource
    {
    public:
        int getNumRegions() override { return regions.size(); }
        OBSampleEditorRegion getRegion (int index) override { return regions[index]; }

        // Receives a region the stage has changed and puts it into the array at the same index, so
        // the array stays the one source for getRegion. With no stage set, storing is all that
        // happens besides the optional printing.
        void regionResized (int index, OBSampleEditorRegion region) override
        {
            // std::endl flushes after every line, so a program reading this output through a pipe
            // sees a change as soon as it is reported.
            if (print)
                std::cout << "region " << index << " notes " << region.noteLow << "-" << region.noteHigh
                          << " velocities " << region.velocityLow << "-" << region.velocityHigh << std::endl;
            // Stored before updateRegion is called, so that a getRegion call made during the
            // update already returns the new ranges.
            regions.set (index, region);
            if (stage != nullptr)
            {
                // The flag is true for the length of updateRegion and gets its earlier value back
                // at the end of the block, even when this runs inside another update.
                const juce::ScopedValueSetter<bool> placing (stage->updating, true);
                stage->updateRegion (index);
            }
        }

        // The numbers are the velocity range followed by the note range. The two snares share keys
        // 48 to 53 and split the velocities at 63 and 64, so they lie one above the other without
        // overlapping, while the kick takes the full velocity height over keys 36 to 40.
        juce::Array<OBSampleEditorRegion> regions { OBSampleEditorRegion { "Kick", 1, 127, 36, 40 },
                                                    OBSampleEditorRegion { "Snare soft", 1, 63, 48, 53 },
                                                    OBSampleEditorRegion { "Snare hard", 64, 127, 48, 53 } };
        // Not owned. MapperScene points it at its own mapper's stage.
        OBSampleEditorSampleMapperStage* stage = nullptr;
        // Off for the still picture; MapperWindow turns it on.
        bool print = false;
    };

    // The mapper with every one of the 128 keys shown across its width.
    class MapperScene : public juce::Component
    {
    public:
        // Sets up the keyboard and the link from source to stage. The opposite link, from stage to
        // source, is made in resized(), so the stage has no regions from this source until the
        // scene has been given a size.
        MapperScene() : mapper (state)
        {
            auto& keyboard = mapper.getKeyboard();
            keyboard.setScrollButtonsVisible (false);
            keyboard.setLowestVisibleKey (0);
            keyboard.setComputerKeyboardEnabled (false);
            source.stage = &mapper.getStage();
            addAndMakeVisible (mapper);
        }

        // source is declared after mapper and is therefore destroyed before it. Detaching it here,
        // while both still exist, keeps the stage from holding a pointer to a dead data source.
        ~MapperScene() override { mapper.getStage().setDataSource (nullptr); }

        // Lays out the keys first and the regions afterwards, because the stage places regions by
        // key position. A width of 900 gives 900 / 75 = 12 pixels for a white key.
        void resized() override
        {
            mapper.getKeyboard().setKeyWidth ((float) getWidth() / (float) whiteKeysInMidiRange);
            mapper.setBounds (getLocalBounds());
            auto& stage = mapper.getStage();
            // Attached here and not in the constructor, when the key width is already known. Code
            // that wants region components has to size the scene first.
            stage.setDataSource (&source);
            // The key width may have changed, so old key positions are dropped before the layout
            // that uses them. resized() is called directly because setBounds calls it only when a
            // component's size really changes.
            stage.invalidateKeyPositions();
            stage.resized();
        }

        // Declared before mapper, which is constructed with it, so the state is there first and
        // goes away last.
        juce::MidiKeyboardState state;
        OBSampleEditorSampleMapper mapper;
        RegionList source;
    };

    std::unique_ptr<juce::Component> makeMapperScene()
    {
        auto scene = std::make_unique<MapperScene>();
        // Has to come before the stage is used: sizing calls MapperScene::resized(), which
        // attaches the data source, and getRegionComponent (1) below relies on that.
        scene->setSize (900, 300);
        auto& stage = scene->mapper.getStage();
        // One selected region and a lasso still being drawn across it.
        stage.setSelectedRegions ({ 1 }, false);
        // Region 1 is "Snare soft", the one selected above. The lasso is placed relative to its
        // bounds, so it follows the region if the size or the key range changes.
        const auto snare = stage.getRegionComponent (1)->getBounds().toFloat();
        // The rectangle is 60 wide and starts 30 left of the region, so it straddles the region's
        // left edge. It reaches from 20 above the region's centre to 30 below it.
        stage.updateLasso ({ snare.getX() - 30.0f, snare.getCentreY() - 20.0f, 60.0f, 50.0f });
        return scene;
    }

    //==============================================================================
    // A decaying two-tone sound of four seconds, written once.
    juce::File demoWave()
    {
        auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ob-ui-shot-demo.wav");
        // An existing file is taken as it is. After a change to the sound below, the old file has
        // to be removed from the temporary directory before the change shows in a picture.
        if (file.existsAsFile())
            return file;

        constexpr double rate = 44100.0;
        // Four seconds at 44100 frames a second are 176400 frames. makeDetailsScene sets the same
        // length on its sample, so the two have to be changed together.
        constexpr int frames = 4 * 44100;
        juce::AudioBuffer<float> buffer (1, frames);
        for (int i = 0; i < frames; ++i)
        {
            const auto t = (double) i / rate;
            // The two amplitudes add up to at most 0.9, so the sum stays inside -1 to 1 and isn't
            // clipped. The slow 3 Hz tone gives swings wide enough to see, and after four seconds
            // the decay has brought the level down to exp (-3.6), about 0.03.
            buffer.setSample (0, i, (float) (std::exp (-t * 0.9) * (0.6 * std::sin (2.0 * juce::MathConstants<double>::pi * 3.0 * t)
                                                                   + 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 47.0 * t))));
        }

        // Written under a neighbouring name and moved into place when finished, because the check
        // above takes any file with the final name as complete. A leftover part file is deleted
        // first, since FileOutputStream appends to an existing file.
        auto temporary = file.getSiblingFile (file.getFileNameWithoutExtension() + ".part.wav");
        temporary.deleteFile();
        {
            // The block ends the writer's life before the move below. Its destructor completes the
            // WAV header and closes the stream.
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (new juce::FileOutputStream (temporary), rate, 1, 16, {}, 0));
            if (writer == nullptr)
                return {};
            writer->writeFromAudioSampleBuffer (buffer, 0, frames);
        }
        temporary.moveFileTo (file);
        return file;
    }

    // The thumbnail reads on its cache's thread; pictures wait for all of it.
    void waitForThumbnail (OBWaveformComponent& waveform)
    {
        // Polls up to 500 times with 10 ms between, about five seconds. After that it returns
        // whether or not loading has ended, so a very long file may be drawn with what has been
        // read by then.
        for (int i = 0; i < 500 && ! waveform.getThumbnail().isFullyLoaded(); ++i)
            juce::Thread::sleep (10);
    }

    // Owns what the details component is constructed with. formats and undo are declared before
    // details, so they exist when it is built and are still there when it is destroyed.
    struct DetailsScene : public juce::Component
    {
        DetailsScene() : details (formats, &undo, nullptr, nullptr)
        {
            formats.registerBasicFormats();
            addAndMakeVisible (details);
        }

        // Runs in the destructor's body, when formats, undo and sample are all still alive.
        ~DetailsScene() override { details.clear(); }

        void resized() override { details.setBounds (getLocalBounds()); }

        juce::AudioFormatManager formats;
        juce::UndoManager undo;
        // A ValueTree is a reference to shared data, so the copy handed to setSamples and this
        // member refer to the same properties.
        juce::ValueTree sample { "sample" };
        OBSampleEditorSampleDetails details;
    };

    std::unique_ptr<juce::Component> makeDetailsScene()
    {
        auto scene = std::make_unique<DetailsScene>();
        auto& sample = scene->sample;
        // The properties are filled in before setSamples hands the tree over. Passing nullptr as
        // the undo manager keeps these changes out of the undo history.
        sample.setProperty ("_fileLength", 4 * 44100, nullptr);
        sample.setProperty ("_fileSampleRate", 44100.0, nullptr);
        // Frames at 44100 a second: the start is at 0.5 s, the loop begins at 2 s, and its end is
        // the last frame before 3.5 s (154350 - 1). All lie inside the four seconds of the demo
        // sound.
        sample.setProperty ("start", 22050, nullptr);
        sample.setProperty ("loopStart", 88200, nullptr);
        sample.setProperty ("loopEnd", 154349, nullptr);
        sample.setProperty ("loopCrossfade", 2000, nullptr);
        sample.setProperty ("rootNote", 60, nullptr);
        sample.setProperty ("volume", 0.5, nullptr);
        sample.setProperty ("tuning", -1.5, nullptr);
        scene->details.setSamples ({ sample }, nullptr);

        // No engine sound here: the waveform is pointed at the file directly.
        const auto file = demoWave();
        scene->details.waveform.setSource (new juce::FileInputSource (file));
        scene->details.sampleButton.setSecondaryText (file.getFileName());
        // Loading has to finish before the scene is returned, or the picture could show a partly
        // drawn waveform.
        waitForThumbnail (scene->details.waveform);
        scene->setSize (760, 320);
        return scene;
    }

    // Constructing this object hands over the factory, so nothing here calls makeMapperScene
    // directly. The size repeats the one set in makeMapperScene.
    const OBUiShot::SceneRegistration mapperScene ({ "sample-mapper",
        "key-by-velocity mapper: three regions, one selected, a lasso", 900, 300, makeMapperScene });
    const OBUiShot::SceneRegistration detailsScene ({ "sample-details",
        "sample details around a waveform with its start and loop", 760, 320, makeDetailsScene });

    //==============================================================================
    const char* const waveformUsage = "FILE.wav [--start N] [--loop A-B] --size WxH OUT.png";

    // Takes digits only, with spaces around them allowed: " 12 " gives 12, while "-5", "1.5" and
    // an empty text fail. On failure frame keeps its old value.
    juce::Result parseFrame (const juce::String& text, int& frame)
    {
        const auto trimmed = text.trim();
        if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789"))
            return juce::Result::fail ("not a frame number: \"" + text + "\"");
        frame = trimmed.getIntValue();
        return juce::Result::ok();
    }

    // Reads the arguments, checks them, then draws the file. Returns 2 for a wrong command line or
    // a missing input file, 1 when the file can't be read as a sample or the PNG can't be written,
    // and 0 on success.
    int runWaveform (const juce::StringArray& args)
    {
        OBUiShot::Options options;
        juce::StringArray rest;
        auto result = OBUiShot::parseOptions (args, options, rest);

        juce::File input;
        int start = 0, loopStart = 0, loopEnd = 0;
        bool loop = false;

        // Stops at the first failure, so result still holds the message for the argument that
        // caused it. A failure from parseOptions skips the loop altogether.
        for (int i = 0; result.wasOk() && i < rest.size(); ++i)
        {
            const auto& arg = rest[i];
            // Checked ahead of the two options themselves, so that the ++i in their branches stays
            // inside the array.
            if ((arg == "--start" || arg == "--loop") && i + 1 >= rest.size())
                result = juce::Result::fail (arg + " needs a value");
            else if (arg == "--start")
                result = parseFrame (rest[++i], start);
            else if (arg == "--loop")
            {
                // Split at the first dash: "100-200" gives 100 and 200. "-5" leaves an empty first
                // part and "1-2-3" leaves "2-3" as the second, and parseFrame refuses both.
                const auto value = rest[++i];
                if (! value.containsChar ('-'))
                    result = juce::Result::fail ("--loop takes A-B");
                else if ((result = parseFrame (value.upToFirstOccurrenceOf ("-", false, false), loopStart)).wasOk())
                    result = parseFrame (value.fromFirstOccurrenceOf ("-", false, false), loopEnd);
                loop = true;
            }
            else if (arg.startsWith ("--"))
                result = juce::Result::fail ("unknown option: " + arg);
            else if (input == juce::File())
                input = juce::File::getCurrentWorkingDirectory().getChildFile (arg);
            else if (options.out == juce::File())
                options.out = juce::File::getCurrentWorkingDirectory().getChildFile (arg);
            else
                result = juce::Result::fail ("one input and one output only: " + arg);
        }

        // Every check here first asks wasOk(), so the earliest error is the one reported. The
        // output may come from parseOptions or from the second bare path.
        if (result.wasOk() && (input == juce::File() || options.out == juce::File()))
            result = juce::Result::fail ("an input file and an output PNG are needed");
        // A width of 0 or less means that no size was given. This command has no default size.
        if (result.wasOk() && options.width <= 0)
            result = juce::Result::fail ("--size WxH is needed");
        if (result.wasOk() && ! input.existsAsFile())
            result = juce::Result::fail ("no such file: " + input.getFullPathName());
        if (result.failed())
        {
            std::cerr << "ob-ui-shot: " << result.getErrorMessage() << "\nusage: ob-ui-shot --waveform " << waveformUsage << "\n";
            return 2;
        }

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        // Opened to find out whether the file is readable and to learn its sample rate. It is
        // released again before the waveform opens the file through its own source.
        auto reader = OBSampleFileLimits::createReader (formats, input.createInputStream());
        if (reader == nullptr)
        {
            std::cerr << "ob-ui-shot: not a sample file this program reads: " << input.getFullPathName() << "\n";
            return 1;
        }

        OBWaveformComponent waveform (formats);
        waveform.setBackgroundColour (juce::Colour (OBSampleEditorSampleDetails::waveformBackground));
        waveform.setSampleRate (reader->sampleRate);
        reader.reset();
        waveform.setSource (new juce::FileInputSource (input));
        waveform.setSampleStart (start);
        // Without --loop both loop frames stay 0 and the loop is hidden.
        waveform.setLoopVisible (loop);
        waveform.setLoopStart (loopStart);
        waveform.setLoopEnd (loopEnd);
        waitForThumbnail (waveform);

        const auto image = OBUiShot::renderComponent (waveform, options.width, options.height, options.scale);
        if (const auto written = OBUiShot::writePng (image, options.out); written.failed())
        {
            std::cerr << "ob-ui-shot: " << written.getErrorMessage() << "\n";
            return 1;
        }
        std::cout << options.out.getFullPathName() << "\n";
        return 0;
    }

    const OBUiShot::CommandRegistration waveformCommand ({ "--waveform", waveformUsage, runWaveform });

    //==============================================================================
    // The mapper in a window that holds its size before it prints where the
    // regions lie.
    class MapperWindow : public OBUiShot::SettlingWindow
    {
    public:
        // scene is a member, so it is built after the base class, which is handed a reference to
        // it. showAndSettle is called from the body, when the scene is complete and printing is
        // already on.
        MapperWindow (int width, int height)
            : OBUiShot::SettlingWindow ("ob-ui-shot mapper", scene, width, height, juce::Colours::black)
        {
            scene.source.print = true;
            showAndSettle();
        }

        MapperScene scene;

    private:
        // Where each region lies in the window, for whoever drives it.
        void settled() override
        {
            auto& stage = scene.mapper.getStage();
            for (int i = 0; i < stage.getNumRegionComponents(); ++i)
            {
                // A region's bounds are relative to its own parent. getLocalArea converts them
                // through the components in between to positions in the scene.
                const auto b = scene.getLocalArea (stage.getRegionComponent (i), stage.getRegionComponent (i)->getLocalBounds());
                std::cout << "region " << i << " at " << b.getX() << " " << b.getY() << " " << b.getWidth()
                          << " " << b.getHeight() << std::endl;
            }
            // Printed after all the region lines, so a program that waits for "window shown" has
            // the positions by then.
            std::cout << "semitone " << stage.getSemitoneWidth() << std::endl << "window shown" << std::endl;
        }
    };

    int runMapperWindow (const juce::StringArray& args)
    {
        OBUiShot::Options options;
        juce::StringArray rest;
        const auto result = OBUiShot::parseOptions (args, options, rest);
        // This command takes no bare arguments, so anything left over is an error. rest[0] is read
        // only when parsing succeeded, and in that case rest isn't empty.
        if (result.failed() || ! rest.isEmpty())
        {
            std::cerr << "ob-ui-shot: " << (result.failed() ? result.getErrorMessage() : "unknown option: " + rest[0])
                      << "\nusage: ob-ui-shot --mapper-window [--size WxH]\n";
            return 2;
        }

        const auto lookAndFeel = OBUiShot::makeLookAndFeel();
        // The default is a plain pointer and doesn't own the object; lookAndFeel does, until this
        // function returns.
        juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());
        {
            // The block destroys the window while its look and feel still exists. The size falls
            // back to 900 by 300 when none is given.
            MapperWindow window (options.width > 0 ? options.width : 900, options.height > 0 ? options.height : 300);
            // Blocks until the message loop is told to quit.
            juce::MessageManager::getInstance()->runDispatchLoop();
        }
        // Cleared before lookAndFeel is destroyed at the return, so the default never points at a
        // dead object.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        return 0;
    }

    const OBUiShot::CommandRegistration mapperWindowCommand ({ "--mapper-window", "[--size WxH]", runMapperWindow });
}
