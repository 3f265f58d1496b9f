/*
 * Edits run in a loop through the sample trees. setSamples, or a property change passed on by the
 * owner, reaches refreshField, which reads the value in force for the first sample and sets one
 * control, or stores a position in cached and recomputes all position fields together. A user's
 * edit arrives in sliderValueChanged, buttonClicked or one of the file handlers and goes through
 * setPropertyOnSamples, which writes the trees and then refreshes the same field. Refreshes set
 * the fields without notification, so showing a value does not write it back. The sound supplies
 * the file name and waveform, and is listened to for as long as it is held.
 */
#include "sample_editor/OBSampleEditorSampleDetails.h"
#include "files/OBDroppedFiles.h"
#include "model/OBAsciiCase.h"

#include "model/OBPresetValues.h"
#include "model/OBValueHelpers.h"
#include "sample_editor/OBSampleEditorFields.h"

#include <cmath>

namespace
{
    namespace ids
    {
        // The four names with a leading underscore are read here and not written; the others are
        // both shown and edited.
        const juce::Identifier fileLength ("_fileLength"), fileSampleRate ("_fileSampleRate"),
            fileLoopStart ("_fileLoopStart"), fileLoopEnd ("_fileLoopEnd"), start ("start"), end ("end"),
            loopStart ("loopStart"), loopEnd ("loopEnd"), loopEnabled ("loopEnabled"),
            loopCrossfade ("loopCrossfade"), pan ("pan"), path ("path"), pitchKeyTrack ("pitchKeyTrack"),
            rootNote ("rootNote"), seqPosition ("seqPosition"), tuning ("tuning"), volume ("volume");
    }

    // More than a caption: buttonClicked compares the loop button's text with this constant to
    // learn the shown state, so the text set in refreshPositions has to come from here too.
    const char* const looping = "Looping";
    const char* const oneShot = "One-Shot";
    // Keep in step with isSampleFile, which accepts the same three extensions for drops.
    const char* const sampleFilePatterns = "*.wav;*.aif;*.aiff";

    // Zero has no logarithm, so silence is shown as the floor of -100 dB. A gain of 1 gives 0 dB,
    // 0.5 gives about -6.02 dB, and anything quieter than the floor is raised to it.
    double gainToDecibels (double gain)
    {
        return gain <= 0.0 ? -100.0 : juce::jmax (-100.0, 20.0 * std::log10 (gain));
    }

    // The floor turns back into a gain of exactly 0 and not 0.00001, so silence survives the way
    // to the field and back.
    double decibelsToGain (double decibels)
    {
        return decibels <= -100.0 ? 0.0 : std::pow (10.0, decibels / 20.0);
    }

    // This panel writes notes as ints, but a note held as text needs parseNoteNumber: a plain cast
    // would turn a note name into 0.
    double readNote (const juce::var& value)
    {
        return value.isString() ? (double) parseNoteNumber (value.toString()) : (double) value;
    }
}

OBSampleEditorSampleDetails::OBSampleEditorSampleDetails (juce::AudioFormatManager& fm, juce::UndoManager* um,
                                                          OBWaveCache* cache, OBFileManager* files)
    : waveform (fm), formatManager (&fm), undoManager (um), sampleFileCache (cache), fileManager (files),
      fileChooser (std::make_unique<OBNativeSampleFileChooser>())
{
    const auto background = juce::Colours::black.withAlpha (0.75f);

    waveform.setBackgroundColour (juce::Colour (waveformBackground));
    addAndMakeVisible (waveform);

    const std::pair<OBDualTextButton*, const char*> buttons[] = {
        { &sampleButton, "Sample" }, { &pitchTrackingButton, "Pitch Tracking" }, { &loopModeButton, "Loop Mode" } };

    for (auto [button, text] : buttons)
    {
        button->setMainText (text);
        button->setColour (juce::TextButton::buttonColourId, background);
        button->addListener (this);
        addAndMakeVisible (*button);
    }

    const std::pair<OBNumericInput*, const char*> fields[] = {
        { &rootNoteField, "Root Note" }, { &tuningField, "Tuning" }, { &seqPositionField, "Seq Position" },
        { &sampleStartField, "Sample Start" }, { &sampleEndField, "Sample End (Inclusive)" },
        { &lengthField, "Length" }, { &volumeField, "Volume" }, { &panField, "Pan" },
        { &loopStartField, "Loop Start" }, { &loopEndField, "Loop End (Inclusive)" },
        { &loopLengthField, "Loop Length" }, { &crossfadeField, "Crossfade" } };

    for (auto [field, caption] : fields)
    {
        field->backgroundColour = background;
        field->setLabelText (caption);
        field->addSliderListener (this);
        addAndMakeVisible (*field);
    }

    // Four captions are white whatever the field's default is.
    for (auto* field : { &rootNoteField, &tuningField, &seqPositionField, &loopStartField })
        field->setLabelTextColour (juce::Colours::white);

    // The root note is left out because it gets its own note text below.
    for (auto [field, caption] : fields)
        if (field != &rootNoteField)
            OBSampleEditorFields::useNumberText (*field);

    using OBSampleEditorFields::makeRange;

    rootNoteField.setRange (makeRange (0, 127));
    rootNoteField.setWholeNumbers();
    OBSampleEditorFields::useNoteText (rootNoteField);

    tuningField.setRange (makeRange (-36, 36, 0.01));
    tuningField.setTextValueSuffix (" st");

    seqPositionField.setRange (makeRange (1, 99));
    seqPositionField.setWholeNumbers();
    seqPositionField.getValueField().setNumDecimalPlacesToDisplay (0);

    // The low end is the floor that both gain conversions treat as silence; the high end, 12 dB,
    // is a gain of about 3.98.
    volumeField.setRange (makeRange (-100, 12, 0.0));
    volumeField.setTextValueSuffix (" dB");
    volumeField.getValueField().setNumDecimalPlacesToDisplay (2);
    volumeField.setDoubleClickReturnValue (0.0);

    panField.setRange (makeRange (-100, 100));
    panField.getValueField().setNumDecimalPlacesToDisplay (0);

    // No ranges are set for these seven: they depend on the sample and on each other, and
    // refreshPositions sets them.
    for (auto* field : { &sampleStartField, &sampleEndField, &lengthField, &loopStartField, &loopEndField,
                         &loopLengthField, &crossfadeField })
    {
        field->setWholeNumbers();
        field->getValueField().setNumDecimalPlacesToDisplay (0);
    }

    // Comes last because it sets values, which a slider holds within its range, so the fixed
    // ranges above must already be in place.
    clear();
}

OBSampleEditorSampleDetails::~OBSampleEditorSampleDetails()
{
    // The sound is reference counted and can outlive this panel, so the listener has to be taken
    // off before the panel goes.
    releaseSound();
}

// Takes ownership. With a null chooser browseForSample does nothing.
void OBSampleEditorSampleDetails::setFileChooser (std::unique_ptr<OBSampleFileChooser> chooser)
{
    fileChooser = std::move (chooser);
}

void OBSampleEditorSampleDetails::releaseSound()
{
    // The listener comes off while the reference is still held, since dropping it may delete the
    // sound.
    if (sound != nullptr)
        sound->removeListener (this);

    sound = nullptr;
}

//==============================================================================
void OBSampleEditorSampleDetails::setSamples (const juce::Array<juce::ValueTree>& newSamples,
                                              OBSamplerSound::Ptr newSound)
{
    // For an unchanged selection nothing is reset, and the present sound and its listener stay.
    if (OBSampleEditorFields::sameSamples (newSamples, samples))
        return;

    // Needed even when new samples follow at once: refreshField leaves a cached position alone if
    // the new sample has none, so without this reset the loop points of the previous sample would
    // be shown for it.
    clear();

    // clear has just left sound null, so this branch is taken when there is a new sound to hold.
    if (newSound != sound)
    {
        sound = newSound;

        if (sound != nullptr)
            sound->addListener (this);
    }

    // Both sound and samples must be set before refreshAll: refreshField reads the first sample,
    // and the path refresh asks the sound for its file.
    samples = newSamples;

    if (! samples.isEmpty())
        refreshAll();
}

void OBSampleEditorSampleDetails::clear()
{
    releaseSound();
    samples.clearQuick();
    cached = {};
    fileSampleRate = -1.0;

    sampleButton.setSecondaryText ({});
    pitchTrackingButton.setSecondaryText ({});
    loopModeButton.setSecondaryText ({});
    waveform.hideSource();
    waveform.setLoopVisible (false);

    // The same values refreshField shows for properties that are set nowhere, volume included: a
    // missing gain counts as 1, which is 0 dB.
    rootNoteField.setValue (48, juce::dontSendNotification);
    tuningField.setValue (0, juce::dontSendNotification);
    seqPositionField.setValue (1, juce::dontSendNotification);
    volumeField.setValue (0, juce::dontSendNotification);
    panField.setValue (0, juce::dontSendNotification);

    // The end fields' ranges start at the last sample's start points: their
    // low ends come down to 0 so that the fields show 0 and not those points.
    for (auto* field : { &sampleStartField, &sampleEndField, &lengthField, &loopStartField, &loopEndField,
                         &loopLengthField, &crossfadeField })
    {
        // If the last sample started at 1000, the end field's range starts there as well, and
        // setting 0 would leave it at 1000.
        const auto range = field->getValueField().getRange();
        if (range.getStart() > 0.0)
            field->setRange (OBSampleEditorFields::makeRange (0, range.getEnd()));

        field->setValue (0, juce::dontSendNotification);
    }
}

//==============================================================================
void OBSampleEditorSampleDetails::refreshAll()
{
    // Positions are recomputed again and again while cached is still filling up. The state after
    // loopCrossfade, the last position in this list, is the complete one.
    for (auto* property : { &ids::fileLength, &ids::fileSampleRate, &ids::fileLoopStart, &ids::fileLoopEnd,
                            &ids::start, &ids::end, &ids::loopStart, &ids::loopEnd, &ids::loopEnabled,
                            &ids::loopCrossfade, &ids::pan, &ids::path, &ids::pitchKeyTrack, &ids::rootNote,
                            &ids::seqPosition, &ids::tuning, &ids::volume })
        refreshField (*property);

    waveform.repaint();
}

// Takes just the name of a property, not the sample that changed: the value is read again from the
// first selected sample. Names not handled below have no effect.
void OBSampleEditorSampleDetails::refreshField (const juce::Identifier& p)
{
    // What the engine plays: a value the sample lacks comes from its group.
    const auto first = samples.isEmpty() ? juce::ValueTree() : samples.getFirst();
    const auto value = OBPresetValues::findInherited (first, p);
    const auto has = ! value.isVoid();

    // These are stored and not shown directly, because a change to one can move the limits of
    // others; refreshPositions works out the whole set.
    const std::pair<const juce::Identifier*, int*> positions[] = {
        { &ids::fileLength, &cached.fileLength }, { &ids::fileLoopStart, &cached.fileLoopStart },
        { &ids::fileLoopEnd, &cached.fileLoopEnd }, { &ids::start, &cached.start }, { &ids::end, &cached.end },
        { &ids::loopStart, &cached.loopStart }, { &ids::loopEnd, &cached.loopEnd },
        { &ids::loopCrossfade, &cached.crossfade } };

    for (auto [id, field] : positions)
    {
        if (p != *id)
            continue;

        if (has)
        {
            *field = (int) value;
            refreshPositions();
        }

        return;
    }

    if (p == ids::fileSampleRate)
    {
        if (has)
        {
            fileSampleRate = (double) value;
            waveform.setSampleRate (fileSampleRate);
        }
    }
    else if (p == ids::loopEnabled)
    {
        // Three states: 1 for on, 0 for off and -1 for not set. Unlike a missing position, a
        // missing switch is stored as such and the positions are recomputed.
        cached.loopEnabled = has ? (parseBooleanText (value.toString()) ? 1 : 0) : -1;
        refreshPositions();
    }
    else if (p == ids::path)
    {
        // The path is just the trigger. The name and waveform come from the file the sound has
        // opened.
        if (has)
            refreshSample();
    }
    else if (p == ids::pitchKeyTrack)
    {
        // A missing value counts as full tracking. Any amount above 0 reads as enabled, so 0.5
        // shows the same text as 1.
        const auto track = has ? (double) value : 1.0;
        pitchTrackingButton.setSecondaryText (track > 0.0 ? "Enabled" : "Disabled");
    }
    else if (p == ids::rootNote)
    {
        rootNoteField.setValue (has ? readNote (value) : 48.0, juce::dontSendNotification);
    }
    else if (p == ids::seqPosition)
    {
        seqPositionField.setValue (has ? (int) value : 1, juce::dontSendNotification);
    }
    else if (p == ids::tuning)
    {
        tuningField.setValue (has ? (double) value : 0.0, juce::dontSendNotification);
    }
    else if (p == ids::pan)
    {
        panField.setValue (has ? (double) value : 0.0, juce::dontSendNotification);
    }
    else if (p == ids::volume)
    {
        const auto gain = has ? parseGainValue (value.toString()) : 1.0;
        volumeField.setValue (gainToDecibels (gain), juce::dontSendNotification);
    }
}

// Turns the cached numbers into ranges, values and waveform marks in one go. When compute fails,
// the controls keep what they showed before.
void OBSampleEditorSampleDetails::refreshPositions()
{
    OBSamplePositions p;

    if (! OBSamplePositions::compute (cached, p))
        return;

    using OBSampleEditorFields::makeRange;
    // All ranges go before the values. Coming from a sample whose end could be at most 999, an end
    // of 5000 would otherwise be held at 999.
    sampleStartField.setRange (makeRange (0, p.startMax));
    // An end field's range starts at its start point, so an end cannot be entered before its
    // start.
    sampleEndField.setRange (makeRange (p.start, p.endMax));
    lengthField.setRange (makeRange (0, p.lengthMax));
    loopStartField.setRange (makeRange (0, p.loopStartMax));
    loopEndField.setRange (makeRange (p.loopStart, p.loopEndMax));
    loopLengthField.setRange (makeRange (0, p.loopLengthMax));
    crossfadeField.setRange (makeRange (0, p.crossfadeMax));

    sampleStartField.setValue (p.start, juce::dontSendNotification);
    waveform.setSampleStart (p.start);
    sampleEndField.setValue (p.end, juce::dontSendNotification);
    lengthField.setValue (p.length, juce::dontSendNotification);
    loopModeButton.setSecondaryText (p.looping ? looping : oneShot);
    waveform.setLoopVisible (p.looping);
    loopStartField.setValue (p.loopStart, juce::dontSendNotification);
    waveform.setLoopStart (p.loopStart);
    loopEndField.setValue (p.loopEnd, juce::dontSendNotification);
    waveform.setLoopEnd (p.loopEnd);
    loopLengthField.setValue (p.loopLength, juce::dontSendNotification);
    // Shown, not written: selecting samples never changes them.
    crossfadeField.setValue (p.crossfade, juce::dontSendNotification);
}

void OBSampleEditorSampleDetails::refreshSample()
{
    // A sound that is missing or whose file is not open shows the error text; soundChanged runs
    // this again when the sound reports a change.
    auto* file = sound != nullptr ? sound->getFile() : nullptr;

    if (file != nullptr && file->isOpened())
    {
        const auto fullPath = file->getResolvedPath();
        waveform.setSource (new juce::FileInputSource (juce::File (fullPath)));
        sampleButton.setSecondaryText (fileNameOf (fullPath));
    }
    else
    {
        waveform.setSource (nullptr);
        sampleButton.setSecondaryText ("Load error...");
    }
}

void OBSampleEditorSampleDetails::soundChanged (OBSamplerSound& changed)
{
    // On the message thread the refresh happens at once, so the caller finds the panel up to date
    // on return.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        if (&changed == sound.get())
            refreshSample();

        return;
    }

    // From the loading thread: handled on the message thread, and only while
    // this panel still exists and still shows that sound.
    juce::Component::SafePointer<OBSampleEditorSampleDetails> self (this);
    // Kept for comparing addresses and not dereferenced later, since the sound may be gone by the
    // time the posted call runs.
    const auto* which = &changed;
    juce::MessageManager::callAsync ([self, which]
    {
        if (self != nullptr && self->sound.get() == which)
            self->refreshSample();
    });
}

//==============================================================================
void OBSampleEditorSampleDetails::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    // The tree is ignored: whichever sample changed, the first selected one is read again, which
    // does no harm when it was another.
    refreshField (property);
}

void OBSampleEditorSampleDetails::setPropertyOnSamples (const juce::Identifier& property, const juce::var& value)
{
    // The refresh after the write shows what the first sample now holds and, for a position,
    // recomputes the fields that depend on it.
    OBSampleEditorFields::setOnSamples (samples, property, value, undoManager, this);
    refreshField (property);
}

void OBSampleEditorSampleDetails::sliderValueChanged (juce::Slider* slider)
{
    // Fields whose values are stored as ints. The slider reports a double, and the cast keeps a
    // note stored as 64 and not 64.0.
    const std::pair<OBNumericInput*, const juce::Identifier*> wholeNumbers[] = {
        { &sampleStartField, &ids::start }, { &sampleEndField, &ids::end }, { &seqPositionField, &ids::seqPosition },
        { &rootNoteField, &ids::rootNote }, { &panField, &ids::pan }, { &loopStartField, &ids::loopStart },
        { &loopEndField, &ids::loopEnd }, { &crossfadeField, &ids::loopCrossfade } };

    for (auto [field, property] : wholeNumbers)
    {
        if (slider == &field->getValueField())
        {
            setPropertyOnSamples (*property, (int) slider->getValue());
            return;
        }
    }

    // Tuning keeps its fraction. For the two lengths below, ends are inclusive: with a start of
    // 100, a length of 50 enters 149 in the end field, and that entry is what writes the property.
    // No length is stored.
    if (slider == &tuningField.getValueField())
        setPropertyOnSamples (ids::tuning, slider->getValue());
    // A length drives its end field as an entry there, so an end equal to the
    // shown one (a length typed as it stands over a mixed selection) still
    // reaches every selected sample.
    else if (slider == &lengthField.getValueField())
        sampleEndField.getValueField().enterValue (sampleStartField.getValue() + slider->getValue() - 1);
    else if (slider == &loopLengthField.getValueField())
        loopEndField.getValueField().enterValue (loopStartField.getValue() + slider->getValue() - 1);
    else if (slider == &volumeField.getValueField())
        setPropertyOnSamples (ids::volume, decibelsToGain (slider->getValue()));
}

void OBSampleEditorSampleDetails::buttonClicked (juce::Button* button)
{
    if (button == &sampleButton)
    {
        browseForSample();
    }
    else if (button == &loopModeButton)
    {
        // Toggles what is shown, so a mixed selection ends up uniform: all samples get the
        // opposite of the state displayed.
        setPropertyOnSamples (ids::loopEnabled, loopModeButton.getSecondaryText() != looping);
    }
    else if (button == &pitchTrackingButton)
    {
        // Read from the sample and not from the button's text, with the same default of 1 as in
        // refreshField. An amount of 0.5 goes to 0, and the next click gives 1, not 0.5.
        const auto first = samples.isEmpty() ? juce::ValueTree() : samples.getFirst();
        const auto value = OBPresetValues::findInherited (first, ids::pitchKeyTrack);
        const auto track = value.isVoid() ? 1.0 : (double) value;
        setPropertyOnSamples (ids::pitchKeyTrack, track > 0.0 ? 0 : 1);
    }
}

//==============================================================================
juce::String OBSampleEditorSampleDetails::fileNameOf (const juce::String& path)
{
    // A missing character gives -1, so the larger index is the last separator of either kind. In
    // "C:\kit\a.wav" that is index 6, which leaves "a.wav".
    const auto slash = juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
    return slash < 0 ? path : path.substring (slash + 1);
}

void OBSampleEditorSampleDetails::browseForSample()
{
    // With no sample shown a chosen file would go nowhere, while the button
    // went on to show its name.
    if (fileChooser == nullptr || samples.isEmpty())
        return;

    // The answer may come after this panel is gone or its selection cleared, hence both checks in
    // the callback. The file goes to the samples selected at that moment, not to those selected
    // when the dialog opened.
    juce::Component::SafePointer<OBSampleEditorSampleDetails> self (this);
    fileChooser->chooseFile ("Select a WAV/AIFF file...", sampleFilePatterns, [self] (const juce::File& chosen)
    {
        if (self == nullptr || self->samples.isEmpty())
            return;

        const auto path = chosen.getFullPathName();
        self->setSamplePath (path);
        // Must follow setSamplePath: the refresh inside it writes the button's text from the sound
        // held at that time, which may still have the old file or none.
        self->sampleButton.setSecondaryText (fileNameOf (path));
    });
}

void OBSampleEditorSampleDetails::setSamplePath (const juce::String& path)
{
    // The sample keeps the start, end and loop points set for its former file, so looping is
    // switched off along with the change.
    setPropertyOnSamples (ids::path, path);
    setPropertyOnSamples (ids::loopEnabled, false);
}

bool OBSampleEditorSampleDetails::isSampleFile (const juce::String& path)
{
    // Goes by the extension alone; the file is not opened here.
    return OBAsciiCase::hasExtension (juce::File (path), "wav;aif;aiff");
}

bool OBSampleEditorSampleDetails::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Without a sample to give the file to, the drop is left to the list
    // around this panel, which adds the files as new samples.
    if (samples.isEmpty())
        return false;

    // One fitting file is enough to accept a mixed drop; filesDropped skips the rest.
    for (auto& file : OBDroppedFiles::localPaths (files))
        if (isSampleFile (file))
            return true;

    return false;
}

void OBSampleEditorSampleDetails::filesDropped (const juce::StringArray& files, int, int)
{
    if (samples.isEmpty())
        return;

    // The first fitting file goes to all selected samples and the others are ignored: from
    // "notes.txt", "a.wav" and "b.wav" it takes "a.wav".
    for (auto& file : OBDroppedFiles::localPaths (files))
    {
        if (isSampleFile (file))
        {
            setSamplePath (file);
            sampleButton.setSecondaryText (fileNameOf (file));
            return;
        }
    }
}

//==============================================================================
void OBSampleEditorSampleDetails::resized()
{
    using OBSampleEditorFields::makeRow;

    // The rows are named locals because a FlexItem made from a FlexBox refers to it without
    // copying; they must live until performLayout has run.
    auto row1 = makeRow ({ &sampleButton, &pitchTrackingButton, &rootNoteField, &tuningField, &seqPositionField });
    auto row3 = makeRow ({ &sampleStartField, &sampleEndField, &lengthField, &volumeField, &panField });
    auto row4 = makeRow ({ &loopStartField, &loopEndField, &loopLengthField, &loopModeButton, &crossfadeField });

    // A row grows half as fast as the waveform and stops at 49 pixels, after which the waveform
    // takes the rest. At a height of 300, less 3 pixels of margins, three rows take 147 and the
    // waveform 150.
    const auto rowItem = [] (juce::FlexBox& row, float top)
    {
        return juce::FlexItem (row).withFlex (0.5f).withMinHeight (30.0f).withMaxHeight (49.0f)
                                   .withMargin ({ top, 0.0f, 0.0f, 0.0f });
    };

    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.items.add (rowItem (row1, 0.0f));
    column.items.add (juce::FlexItem (waveform).withFlex (1.0f).withMinHeight (30.0f)
                                               .withMargin ({ 1.0f, 0.0f, 0.0f, 0.0f }));
    column.items.add (rowItem (row3, 1.0f));
    column.items.add (rowItem (row4, 1.0f));
    column.performLayout (getLocalBounds());
}
