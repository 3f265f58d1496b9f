/*
 * Drives the panel that shows and edits the positions, loop, tuning, volume and file of one or
 * more samples. Tests pass sample trees, and a sound where the waveform or load state matters, to
 * setSamples; they then edit fields, press buttons, offer files or send sound notifications, and
 * compare the fields with the trees and the undo history. Some work arrives as posted messages, so
 * those tests dispatch pending messages before they look. The second fixture builds on the first
 * and adds files on disk and loaded sounds.
 */
#include <gtest/gtest.h>

#include <thread>

#include "engine/OBMessageThreadWork.h"
#include "sample_editor/OBSampleEditorRegionEditBar.h"
#include "sample_editor/OBSampleEditorSampleDetails.h"
#include "support/OBAddressSpaceLimit.h"
#include "support/OBMessagePump.h"
#include "support/OBMouseEvents.h"
#include "support/OBTestSamples.h"

namespace
{
    // Answers the file dialog with a given file, or cancels it.
    struct FakeChooser : public OBSampleFileChooser
    {
        explicit FakeChooser (juce::File f) : answer (std::move (f)) {}

        // Answers before it returns, so a test can check results right after browseForSample().
        // Cancelling means that onChosen is not called at all, rather than called with an empty
        // file. Title and patterns are recorded either way, so an empty title shows that no dialog
        // was asked for.
        void chooseFile (const juce::String& t, const juce::String& p,
                         std::function<void (const juce::File&)> onChosen) override
        {
            title = t;
            patterns = p;
            if (answer != juce::File())
                onChosen (answer);
        }

        juce::File answer;
        juce::String title, patterns;
    };

    struct DetailsFixture : public ::testing::Test
    {
        // Runs after the panel member has been built with this manager, so the formats are known
        // before the first sample is set, not before the panel exists.
        DetailsFixture() { formats.registerBasicFormats(); }
        // The panel lets go of its samples first, so the drain also covers work left over from
        // clearing.
        ~DetailsFixture() override { details.clear(); OBMessageThreadWork::drain(); }

        // A sample is 1000 frames long at 44.1 kHz unless the test says otherwise: the given
        // attributes are written last and can replace both file values. No undo manager is used,
        // so set-up leaves the history empty.
        juce::ValueTree makeSample (std::initializer_list<std::pair<const char*, juce::var>> attributes)
        {
            juce::ValueTree sample ("sample");
            sample.setProperty ("_fileLength", 1000, nullptr);
            sample.setProperty ("_fileSampleRate", 44100.0, nullptr);
            for (auto& [name, value] : attributes)
                sample.setProperty (name, value, nullptr);
            return sample;
        }

        static juce::String text (OBNumericInput& field) { return field.getValueField().getTextFromValue (field.getValue()); }

        // The format and undo managers come before the panel that is built with them, so they
        // outlive it.
        juce::AudioFormatManager formats;
        juce::UndoManager undo;
        OBSampleEditorSampleDetails details { formats, &undo, nullptr, nullptr };
    };
}

TEST_F (DetailsFixture, ShowsASampleWithoutPositionsAndWritesNothing)
{
    details.setSamples ({ makeSample ({}) }, nullptr);
    EXPECT_EQ (details.sampleStartField.getValue(), 0);
    // Ends are inclusive: 1000 frames are numbered 0 to 999, and a length is end - start + 1.
    EXPECT_EQ (details.sampleEndField.getValue(), 999);
    EXPECT_EQ (details.lengthField.getValue(), 1000);
    EXPECT_EQ (details.loopStartField.getValue(), 0);
    EXPECT_EQ (details.loopEndField.getValue(), 0);
    // The same inclusive count applied to a loop start and end of 0 gives 1, not 0.
    EXPECT_EQ (details.loopLengthField.getValue(), 1);
    EXPECT_EQ (details.crossfadeField.getValue(), 0);
    // Without loop points the sound plays once, and the button says so.
    EXPECT_EQ (details.loopModeButton.getSecondaryText(), "One-Shot");
    EXPECT_EQ (details.pitchTrackingButton.getSecondaryText(), "Enabled");
    EXPECT_EQ (details.rootNoteField.getValue(), 48);
    EXPECT_EQ (details.volumeField.getValue(), 0);
    EXPECT_FALSE (details.waveform.isLoopVisible());
    // Runs whatever selecting has posted, so a delayed write would also show up in the undo
    // history.
    obDispatchPendingMessages();
    EXPECT_FALSE (undo.canUndo());
}

TEST_F (DetailsFixture, CrossfadeIsShownLimitedAndNeverWrittenBySelecting)
{
    auto first = makeSample ({ { "loopCrossfade", 5000 }, { "loopStart", 100 }, { "loopEnd", 999 } });
    auto second = makeSample ({ { "loopCrossfade", 10 } });
    details.setSamples ({ first, second }, nullptr);
    obDispatchPendingMessages();

    // The stored 5000 is shown as 100, as many frames as lie before the loop start; the loop
    // itself is 900 frames long.
    EXPECT_EQ (details.crossfadeField.getValue(), 100);
    // The limit applies to the display alone. The stored value survives until the user edits the
    // field.
    EXPECT_EQ ((int) first["loopCrossfade"], 5000);
    EXPECT_EQ ((int) second["loopCrossfade"], 10);
    EXPECT_FALSE (undo.canUndo());

    // An edit of the field is written to both.
    details.crossfadeField.setValue (40, juce::sendNotificationSync);
    EXPECT_EQ ((int) first["loopCrossfade"], 40);
    EXPECT_EQ ((int) second["loopCrossfade"], 40);
}

TEST_F (DetailsFixture, LoopModeAndPitchTrackingToggle)
{
    auto sample = makeSample ({ { "loopEnabled", false } });
    details.setSamples ({ sample }, nullptr);
    EXPECT_EQ (details.loopModeButton.getSecondaryText(), "One-Shot");
    EXPECT_FALSE (details.waveform.isLoopVisible());

    // Calls the button's listener method directly, so the toggle has happened by the next line,
    // with no message loop involved.
    details.buttonClicked (&details.loopModeButton);
    EXPECT_TRUE ((bool) sample["loopEnabled"]);
    EXPECT_EQ (details.loopModeButton.getSecondaryText(), "Looping");

    // The attribute is missing at first, which counts as enabled, so the first press writes 0. The
    // second press writes 1 and does not go back to a missing attribute.
    details.buttonClicked (&details.pitchTrackingButton);
    EXPECT_EQ (sample["pitchKeyTrack"], juce::var (0));
    EXPECT_EQ (details.pitchTrackingButton.getSecondaryText(), "Disabled");
    details.buttonClicked (&details.pitchTrackingButton);
    EXPECT_EQ (sample["pitchKeyTrack"], juce::var (1));
}

TEST_F (DetailsFixture, ALoopSwitchedOnWithoutLoopPointsShowsTheWholeSample)
{
    // The sound loops up to its end: the fields say so, and
    // opening the sample writes nothing.
    auto sample = makeSample ({ { "loopEnabled", true } });
    details.setSamples ({ sample }, nullptr);
    obDispatchPendingMessages();
    EXPECT_EQ (details.loopModeButton.getSecondaryText(), "Looping");
    EXPECT_EQ (details.loopStartField.getValue(), 0);
    EXPECT_EQ (details.loopEndField.getValue(), 999);
    EXPECT_EQ (details.loopLengthField.getValue(), 1000);
    // The 999 on show is worked out from the sample's end and is not stored.
    EXPECT_FALSE (sample.hasProperty ("loopEnd"));
    EXPECT_FALSE (undo.canUndo());

    // Switched on by the button, the same.
    auto off = makeSample ({ { "loopEnabled", false }, { "end", 499 } });
    details.setSamples ({ off }, nullptr);
    // With the loop off and no loop points the field reads 0. Switching the loop on makes it
    // follow the sample's own end, 499 here and not the file's last frame 999, which gives a loop
    // length of 500.
    EXPECT_EQ (details.loopEndField.getValue(), 0);
    details.buttonClicked (&details.loopModeButton);
    EXPECT_EQ (details.loopEndField.getValue(), 499);
    EXPECT_EQ (details.loopLengthField.getValue(), 500);
    EXPECT_FALSE (off.hasProperty ("loopEnd"));
}

TEST_F (DetailsFixture, LengthsDriveTheEnds)
{
    auto sample = makeSample ({ { "start", 100 }, { "loopStart", 200 }, { "loopEnd", 300 } });
    details.setSamples ({ sample }, nullptr);

    // Start 100 and length 500 put the last frame at 100 + 500 - 1 = 599. The loop below works the
    // same way: 200 + 50 - 1 = 249.
    details.lengthField.setValue (500, juce::sendNotificationSync);
    // Dispatching first means the checks hold whether the length is applied at once or through a
    // message.
    obDispatchPendingMessages();
    EXPECT_EQ ((int) sample["end"], 599);
    EXPECT_EQ (details.sampleEndField.getValue(), 599);

    details.loopLengthField.setValue (50, juce::sendNotificationSync);
    obDispatchPendingMessages();
    EXPECT_EQ ((int) sample["loopEnd"], 249);
    EXPECT_TRUE (undo.canUndo());
}

TEST_F (DetailsFixture, VolumeIsShownInDecibelsAndStoredAsAGain)
{
    // A stored number is a gain: 20 * log10 (0.5) is -6.0206 dB. Text ending in dB is taken as
    // decibels already, a missing attribute is 0 dB, and a gain of 0, which has no finite decibel
    // value, shows as -100.
    const struct { juce::var stored; double shown; } cases[] = {
        { 0.5, -6.0206 }, { juce::var(), 0.0 }, { "-6dB", -6.0 }, { 0.0, -100.0 }, { 2.0, 6.0206 } };

    for (auto& c : cases)
    {
        auto sample = makeSample ({});
        // A void value stands for a sample without the attribute, so nothing is written for it.
        if (! c.stored.isVoid())
            sample.setProperty ("volume", c.stored, nullptr);
        details.setSamples ({ sample }, nullptr);
        EXPECT_NEAR (details.volumeField.getValue(), c.shown, 0.001) << c.stored.toString();
    }

    auto first = makeSample ({});
    auto second = makeSample ({ { "volume", 0.1 } });
    details.setSamples ({ first, second }, nullptr);
    details.volumeField.setValue (-12.0, juce::sendNotificationSync);
    // -12 dB is a gain of 10^(-12 / 20) = 0.2512. Both samples get this same gain; the second's
    // old 0.1 is replaced, not scaled.
    EXPECT_NEAR ((double) first["volume"], 0.2512, 0.0001);
    EXPECT_NEAR ((double) second["volume"], 0.2512, 0.0001);
    EXPECT_EQ (text (details.volumeField), "-12.00 dB");
    undo.undo();
    // The first sample had no volume before the edit, so undo takes the attribute away.
    EXPECT_FALSE (first.hasProperty ("volume"));
}

// Typed text is read by its leading number; text without one keeps the
// field's value (it read as 0: "abc" in Volume set 0 dB). A decimal comma,
// as a desktop set to German writes numbers, reads as a point (it read the
// whole number alone: "-1,25" in Tune set -1).
TEST_F (DetailsFixture, TypedTextWithoutANumberKeepsTheValue)
{
    // The current value is what unreadable text must give back, so it differs from 0 wherever a
    // wrongly read 0 has to be noticed.
    struct Case { OBNumericInput* field; double current; const char* typed; double expected; };
    // The bytes e2 88 92 are the UTF-8 form of the typographic minus sign. Their literal ends
    // before "4,5" because the 4 is a hex digit and would otherwise be read as part of the last
    // escape. A comma on its own holds no digits and counts as no number.
    const Case cases[] = {
        { &details.volumeField, -6.0, "abc", -6.0 },  { &details.volumeField, -6.0, "-3", -3.0 },
        { &details.volumeField, -6.0, "+2 dB", 2.0 }, { &details.volumeField, -6.0, "", -6.0 },
        { &details.tuningField, 0.5, "x", 0.5 },      { &details.tuningField, 0.5, "-1.25 st", -1.25 },
        { &details.tuningField, 0.5, "-1,25 st", -1.25 }, { &details.volumeField, -6.0, "-6,5dB", -6.5 },
        { &details.volumeField, -6.0, "\xe2\x88\x92" "4,5", -4.5 }, { &details.volumeField, -6.0, ",", -6.0 },
        { &details.panField, 20.0, "left", 20.0 },    { &details.sampleStartField, 0.0, "?", 0.0 },
        { &details.seqPositionField, 3.0, "two", 3.0 } };

    details.setSamples ({ makeSample ({}) }, nullptr);
    for (const auto& c : cases)
    {
        // Set again for each case, as several cases share a field, and set silently so that no
        // sample is written.
        c.field->setValue (c.current, juce::dontSendNotification);
        // The text must be decoded explicitly, because a juce::String built straight from a char
        // pointer expects plain ASCII.
        EXPECT_DOUBLE_EQ (c.field->getValueField().getValueFromText (juce::String::fromUTF8 (c.typed)), c.expected) << c.typed;
    }

    // The velocity fields belong to another component but must follow the same rule for unreadable
    // text.
    OBSampleEditorRegionEditBar bar (&undo);
    bar.lowVelocityField.setValue (40, juce::dontSendNotification);
    EXPECT_EQ (bar.lowVelocityField.getValueField().getValueFromText ("abc"), 40);
    EXPECT_EQ (bar.lowVelocityField.getValueField().getValueFromText ("64"), 64);
}

TEST_F (DetailsFixture, RemovedAttributesKeepOrResetAsTheyShould)
{
    auto sample = makeSample ({ { "start", 300 }, { "pan", 40 } });
    details.setSamples ({ sample }, nullptr);
    sample.removeProperty ("start", nullptr);
    // The panel's tree callback is called directly here, naming the removed attribute.
    details.valueTreePropertyChanged (sample, "start");
    sample.removeProperty ("pan", nullptr);
    details.valueTreePropertyChanged (sample, "pan");
    // A removed start leaves the position on show, while a removed pan returns to its default of
    // 0.
    EXPECT_EQ (details.sampleStartField.getValue(), 300);
    EXPECT_EQ (details.panField.getValue(), 0);
}

TEST_F (DetailsFixture, ClearingAfterASampleWithStartPointsShowsZeros)
{
    // The starts are above 0 on purpose: a limit left over from them would hold an end or a length
    // above zero after clearing.
    details.setSamples ({ makeSample ({ { "start", 100 }, { "loopStart", 200 }, { "loopEnd", 300 } }) }, nullptr);
    ASSERT_EQ (details.sampleEndField.getValue(), 999);
    details.setSamples ({}, nullptr);

    // The lengths must read 0 as well, although a start and end of 0 would count as one frame if a
    // sample were shown.
    for (auto* field : { &details.sampleStartField, &details.sampleEndField, &details.lengthField,
                         &details.loopStartField, &details.loopEndField, &details.loopLengthField,
                         &details.crossfadeField })
        EXPECT_EQ (text (*field), "0");
}

TEST_F (DetailsFixture, ZeroAndOneFrameFilesGiveUsableFields)
{
    // With 0 or 1 frames the last frame would be -1 or 0, which leaves no span for a position
    // field. A slider range of zero length makes its proportion a division by zero, hence the
    // checks for a positive range and a finite value.
    for (int frames : { 0, 1 })
    {
        auto sample = makeSample ({ { "_fileLength", frames } });
        details.setSamples ({ sample }, nullptr);
        for (auto* field : { &details.sampleStartField, &details.sampleEndField, &details.lengthField,
                             &details.loopStartField, &details.loopEndField, &details.crossfadeField })
        {
            const auto range = field->getValueField().getRange();
            EXPECT_GT (range.getLength(), 0.0) << frames << " frames";
            EXPECT_TRUE (std::isfinite (field->getValue()));
        }
        EXPECT_EQ (details.lengthField.getValue(), frames);
    }
}

TEST_F (DetailsFixture, ChosenAndDroppedFilesSetThePathOfEverySample)
{
    auto first = makeSample ({ { "loopEnabled", true } });
    auto second = makeSample ({});
    details.setSamples ({ first, second }, nullptr);

    // The panel takes ownership below. The plain pointer is kept to read what was asked and to
    // change the answer later, and is valid while the panel holds this chooser.
    auto* chooser = new FakeChooser (juce::File ("/samples/Piano C3.wav"));
    details.setFileChooser (std::unique_ptr<OBSampleFileChooser> (chooser));
    details.browseForSample();
    EXPECT_EQ (chooser->title, "Select a WAV/AIFF file...");
    EXPECT_EQ (chooser->patterns, "*.wav;*.aif;*.aiff");
    for (auto& s : { first, second })
    {
        EXPECT_EQ (s["path"].toString(), "/samples/Piano C3.wav");
        // For the first sample this shows that a new file switches its loop off. The second never
        // had the attribute, and a missing one converts to false.
        EXPECT_FALSE ((bool) s["loopEnabled"]);
    }
    EXPECT_EQ (details.sampleButton.getSecondaryText(), "Piano C3.wav");

    // A cancelled dialog changes nothing.
    chooser->answer = juce::File();
    // Uses the same chooser, now without an answer, so the path from the first dialog has to
    // remain.
    details.browseForSample();
    EXPECT_EQ (first["path"].toString(), "/samples/Piano C3.wav");

    EXPECT_FALSE (details.isInterestedInFileDrag ({ "/notes/readme.txt" }));
    // One usable file among the dragged ones is enough, and its extension is matched regardless of
    // case.
    EXPECT_TRUE (details.isInterestedInFileDrag ({ "/notes/readme.txt", "/x/Kick.WAV" }));
    // The text file is skipped and the first audio file is taken for both samples; the second
    // audio file is ignored.
    details.filesDropped ({ "/notes/readme.txt", "/x/Kick.WAV", "/x/Snare.aif" }, 0, 0);
    EXPECT_EQ (second["path"].toString(), "/x/Kick.WAV");
    EXPECT_EQ (details.sampleButton.getSecondaryText(), "Kick.WAV");
}

TEST_F (DetailsFixture, WithNoSampleShownNoFileIsAskedForOrTaken)
{
    auto* chooser = new FakeChooser (juce::File ("/samples/Piano C3.wav"));
    details.setFileChooser (std::unique_ptr<OBSampleFileChooser> (chooser));
    details.browseForSample();
    // The chooser records a title whenever it is asked, so an empty one proves the request stopped
    // before it.
    EXPECT_EQ (chooser->title, "") << "no dialog whose answer goes nowhere";

    EXPECT_FALSE (details.isInterestedInFileDrag ({ "/x/Kick.wav" })) << "the sample list takes the drop";
    // Delivered although the panel showed no interest, to check that the drop itself is refused
    // too.
    details.filesDropped ({ "/x/Kick.wav" }, 0, 0);
    EXPECT_EQ (details.sampleButton.getSecondaryText(), "");
}

TEST (OBSampleEditorSampleDetails, FileNameIsAfterTheLastSlashOfEitherKind)
{
    // Both separators count on every platform, and in a mixed path the later one decides,
    // whichever kind it is.
    EXPECT_EQ (OBSampleEditorSampleDetails::fileNameOf ("C:\\Samples\\Kick.wav"), "Kick.wav");
    EXPECT_EQ (OBSampleEditorSampleDetails::fileNameOf ("/a/b\\c/Snare.aif"), "Snare.aif");
    EXPECT_EQ (OBSampleEditorSampleDetails::fileNameOf ("Hat.wav"), "Hat.wav");
    // Nothing follows the last slash, so the result is empty and not the folder's name.
    EXPECT_EQ (OBSampleEditorSampleDetails::fileNameOf ("/a/"), "");
}

//==============================================================================
namespace
{
    struct SoundFixture : public DetailsFixture
    {
        SoundFixture()
        {
            folder = OBTestSamples::makeFolder ("details_sound");
            // The preset folder is known to the instrument before any sound is made from it.
            instrument.folders.setPresetFolder (folder);
            groupElement = instrument.addGroup();
        }

        // Makes a sound and loads its file at once on the calling thread, so it has either loaded
        // or failed when it is returned. Its sample tree sits under groupElement and is separate
        // from the trees the tests hand to the panel.
        OBSamplerSound::Ptr makeSound (const juce::String& path)
        {
            auto sample = OBTestSamples::Instrument::addSample (groupElement, path);
            OBSamplerSound::Ptr sound (new OBSamplerSound (instrument, &group, sample, groupElement, instrument.groups));
            sound->loadFile();
            return sound;
        }

        juce::File folder;
        OBTestSamples::Instrument instrument;
        OBTestSamples::Group group;
        juce::ValueTree groupElement;
    };
}

// Regions cut from one long recording: selecting another of them, or none
// and then one again, keeps the waveform read so far instead of reading the
// file again from its start (seconds for an hour's recording, so that it
// might never be shown whole).
TEST_F (SoundFixture, SamplesOfOneLongFileKeepItsWaveformWhileItIsRead)
{
    const auto file = folder.getChildFile ("Recording.wav");
    // Twenty million frames at 48 kHz last about seven minutes, long enough for the waveform to be
    // looked at while it is still being read.
    ASSERT_TRUE (obtest::writeSparseFloatWav (file, 20 * 1000 * 1000, 48000.0, 0.5f, 0.5f));
    auto first = makeSound (file.getFullPathName());
    // A second sound object for the same file, so the waveform has to be kept by file and not by
    // sound.
    auto second = makeSound (file.getFullPathName());
    const auto firstSample = makeSample ({ { "path", "Recording.wav" }, { "start", 100 } });
    const auto secondSample = makeSample ({ { "path", "Recording.wav" }, { "start", 19000000 } });

    details.setSamples ({ firstSample }, first);
    auto& thumbnail = details.waveform.getThumbnail();
    // Waits for 4 * 131072 = 524288 frames, under three percent of the file, so the switch below
    // happens early in the reading.
    ASSERT_TRUE (obPumpMessages (20000, [&thumbnail] { return thumbnail.getNumSamplesFinished() >= 4 * 131072; }));
    // A finished waveform cannot show whether reading was continued, so the test is skipped and
    // not counted as passed.
    if (thumbnail.isFullyLoaded())
        GTEST_SKIP() << "the waveform was read whole before it could be looked at";

    // A restart would drop the count towards zero. The comparison allows more than this, because
    // reading may go on meanwhile.
    auto read = thumbnail.getNumSamplesFinished();
    details.setSamples ({ secondSample }, second);
    EXPECT_TRUE (details.waveform.isShowingFile());
    EXPECT_GE (thumbnail.getNumSamplesFinished(), read);
    // The second region starts at frame 19000000, yet the view still begins at the start of the
    // file.
    EXPECT_EQ (details.waveform.getViewStart(), 0.0);

    read = thumbnail.getNumSamplesFinished();
    details.setSamples ({}, nullptr);
    // With nothing selected the waveform is hidden, but what has been read is kept for the next
    // selection.
    EXPECT_FALSE (details.waveform.isShowingFile());
    details.setSamples ({ firstSample }, first);
    EXPECT_TRUE (details.waveform.isShowingFile());
    EXPECT_GE (thumbnail.getNumSamplesFinished(), read);
}

TEST_F (SoundFixture, LoadedSoundsShowTheirFileAndFailedOnesSayLoadError)
{
    OBTestSamples::Spec spec;
    spec.frames = 4410;
    const auto file = OBTestSamples::write (folder.getChildFile ("Tom.wav"), OBTestSamples::Format::wav, spec);
    auto good = makeSound (file.getFullPathName());
    // No file of this name is written, so loading fails and the sound stays in its error state.
    auto bad = makeSound (folder.getChildFile ("missing.wav").getFullPathName());

    details.setSamples ({ makeSample ({ { "path", "Tom.wav" } }) }, good);
    EXPECT_EQ (details.getSound(), good.get());
    EXPECT_EQ (details.sampleButton.getSecondaryText(), "Tom.wav");
    EXPECT_GE (details.waveform.getThumbnail().getNumChannels(), 1);

    details.setSamples ({ makeSample ({ { "path", "missing.wav" } }) }, bad);
    EXPECT_EQ (details.sampleButton.getSecondaryText(), "Load error...");
    // The good sound was shown just before, so this also checks that its waveform does not stay
    // behind the error text.
    EXPECT_EQ (details.waveform.getThumbnail().getNumChannels(), 0);
}

TEST_F (SoundFixture, SoundNotificationsFromAnotherThreadArePostedAndDroppedWhenStale)
{
    auto sound = makeSound (folder.getChildFile ("missing.wav").getFullPathName());
    // Joining at once makes the call come from another thread and yet be over before the test goes
    // on, so the checks do not race with it.
    const auto notifyFromLoadingThread = [&sound, this]
    {
        std::thread loader ([&] { details.soundChanged (*sound); });
        loader.join();
    };

    // This sample has no path, so selecting it leaves the button blank although its sound has
    // already failed. The text changes when the notification is handled.
    details.setSamples ({ makeSample ({}) }, sound);
    EXPECT_EQ (details.sampleButton.getSecondaryText(), "");
    notifyFromLoadingThread();
    EXPECT_EQ (details.sampleButton.getSecondaryText(), "") << "handled on the loading thread";
    obDispatchPendingMessages();
    EXPECT_EQ (details.sampleButton.getSecondaryText(), "Load error...");

    // Another selection before the message arrives: the old sound's news is dropped.
    notifyFromLoadingThread();
    // Replaces the selection while the message is still queued.
    details.setSamples ({ makeSample ({}) }, nullptr);
    obDispatchPendingMessages();
    EXPECT_EQ (details.sampleButton.getSecondaryText(), "");

    // A panel gone before the message arrives.
    auto panel = std::make_unique<OBSampleEditorSampleDetails> (formats, &undo, nullptr, nullptr);
    panel->setSamples ({ makeSample ({}) }, sound);
    std::thread loader ([&] { panel->soundChanged (*sound); });
    loader.join();
    // Destroyed between posting and dispatching. No expectation follows: the dispatch simply must
    // not reach the freed panel.
    panel.reset();
    obDispatchPendingMessages();
}

// Over several samples a field shows the first one's value; a value typed
// into it goes to all of them, also when it is the value shown (the framework
// told of no change, so Pan "-20" or Low Note "C1" typed to line the others
// up with the first wrote nothing), and so does a double-click's default.
// Text without a value, an untouched box and Escape write nothing.
TEST_F (DetailsFixture, AValueTypedOverSeveralSamplesReachesAllOfThemEvenWhenShown)
{
    // Types into the field's box (nothing for a null text) and takes it with
    // Return. (Escape is left to the window test: the display hands it to the
    // editor's key listeners first.)
    const auto type = [] (OBNumericInput& field, const char* text)
    {
        // A juce::Slider keeps its text box as a child label, which is found by type because the
        // slider does not hand it out.
        juce::Label* box = nullptr;
        for (auto* c : field.getValueField().getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (c))
                box = label;
        // A failed ASSERT leaves this lambda only; the calling loop carries on with the next
        // lines.
        ASSERT_NE (box, nullptr);
        box->showEditor();
        // The editor exists only while the label is being edited, so it is fetched after
        // showEditor().
        auto* editor = box->getCurrentTextEditor();
        ASSERT_NE (editor, nullptr);
        if (text != nullptr)
        {
            // Selecting everything makes the typed text replace the old value instead of being
            // inserted into it.
            editor->selectAll();
            editor->insertTextAtCaret (text);
            // The editor tells of the typing as it does while it holds the
            // keys (with none here, the box takes the text at its first
            // change).
            editor->onTextChange();
        }
        editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        obDispatchPendingMessages();
    };

    OBSampleEditorRegionEditBar bar (&undo);
    // A marker for cases that must write nothing. It is text, so it cannot equal any of the
    // numbers expected.
    const juce::var untouched ("untouched");
    struct Case { OBNumericInput* field; const char* attribute; juce::var first, second; const char* typed;
                  juce::var written; };
    // Most typed values equal what the first sample already shows. For Length, 500 from start 0 is
    // end 499, which the first sample has; the second must still move from 299 to 499. The
    // attribute named is the one that gets written, so a length is checked on its end.
    const Case cases[] = {
        { &details.panField, "pan", -20, 30, "-20", -20 },
        { &details.panField, "pan", -20, 30, "abc", untouched },
        { &details.panField, "pan", -20, 30, "", untouched },
        // A box opened and taken as it stands is no entry.
        { &details.panField, "pan", -20, 30, nullptr, untouched },
        { &details.rootNoteField, "rootNote", 36, 48, "C1", 36 },
        { &details.seqPositionField, "seqPosition", 2, 5, "2", 2 },
        // A length sets its end field, equal to the first sample's end here.
        { &details.lengthField, "end", 499, 299, "500", 499 },
        { &details.loopLengthField, "loopEnd", 99, 49, "100", 99 },
        { &details.lengthField, "end", 499, 299, "x", untouched },
        { &bar.lowNoteField, "loNote", 36, 48, "36", 36 },
        { &bar.lowNoteField, "loNote", 36, 48, "H7", untouched },
        { &bar.highVelocityField, "hiVel", 100, 90, "100", 100 },
        // A value that differs goes to all as before.
        { &bar.highVelocityField, "hiVel", 100, 90, "64", 64 },
    };

    for (const auto& c : cases)
    {
        auto first = makeSample ({ { c.attribute, c.first } });
        auto second = makeSample ({ { c.attribute, c.second } });
        details.setSamples ({ first, second }, nullptr);
        // Panel and bar get the same samples, as a case may use a field of either.
        bar.setSamples ({ first, second });
        // Leaves an empty history, so canUndo() below speaks of this one entry.
        undo.clearUndoHistory();

        type (*c.field, c.typed);
        const auto what = juce::String (c.attribute) + " typed \"" + (c.typed != nullptr ? c.typed : "<nothing>") + "\"";
        const auto untouchedCase = c.written == untouched;
        EXPECT_EQ (second[c.attribute], untouchedCase ? c.second : c.written) << what;
        EXPECT_EQ (first[c.attribute], untouchedCase ? c.first : c.written) << what;
        // The first sample often holds the value already, and a value tree records no undo step
        // for an unchanged property. The step then comes from the second sample.
        EXPECT_EQ (undo.canUndo(), ! untouchedCase) << what;
    }

    // A double-click returns Volume to 0 dB on both, also when the first is
    // there already, on the value as well as on the caption.
    for (auto* target : { static_cast<juce::Component*> (&details.volumeField.getValueField()),
                          static_cast<juce::Component*> (&details.volumeField.getLabel()) })
    {
        // Without a volume the first sample already shows 0 dB, so the slider's value does not
        // change and the default must be passed on all the same.
        auto first = makeSample ({});
        auto second = makeSample ({ { "volume", 0.5 } });
        details.setSamples ({ first, second }, nullptr);
        // The last argument is the click count, which makes this a double-click.
        const auto event = OBMouseEvents::make (*target, { 5.0f, 5.0f }, OBMouseEvents::left, { 5.0f, 5.0f }, 2);
        // A double-click on the value goes to the slider, one on the caption to the field that
        // holds both.
        if (target == &details.volumeField.getValueField())
            details.volumeField.getValueField().mouseDoubleClick (event);
        else
            details.volumeField.mouseDoubleClick (event);
        obDispatchPendingMessages();
        EXPECT_DOUBLE_EQ ((double) second["volume"], 1.0);
        // 0 dB is stored as gain 1.0, here also on the sample that had no volume attribute.
        EXPECT_DOUBLE_EQ ((double) first["volume"], 1.0);
    }

    details.clear();
    bar.clear();
}
