/*
 * Plays timed MIDI events through the processor without an audio device and writes the resulting
 * buffer as a WAV. Notes come from text or a MIDI file; either way they become one sequence with
 * timestamps in seconds, which render turns into sample positions block by block. loadPreset comes
 * first, as it sets the engine mode, rate and block size and pumps messages until the samples are
 * in; later calls should get the same options. Steps that can fail return a reason as text, empty
 * on success. measureFundamental stands apart and estimates the pitch of a run of samples.
 */
#include "processor/OBOfflineRender.h"
#include "files/OBRegularFile.h"

#include "engine/OBMPESampler.h"
#include "files/OBFileManager.h"
#include "model/OBInstrument.h"
#include "model/OBPathHelpers.h"
#include "model/OBValueHelpers.h"
#include "processor/OBAudioBusSetting.h"
#include "processor/OBAudioProcessor.h"

#include <array>
#include <cmath>

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

OBOfflineRender::OBOfflineRender (OBAudioProcessor& p) : processor (p) {}

// Dispatches the message queue by hand, so it belongs on the message thread. The condition is
// tested before the clock, so one that already holds succeeds even with a timeout of 0.
bool OBOfflineRender::pumpUntil (const std::function<bool()>& done, int timeOutMilliseconds)
{
    // A negative timeout counts as 0; cast to unsigned as it is, it would become a very long wait.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeOutMilliseconds);
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        // The true makes the call return when nothing is pending, so the condition and the clock
        // are looked at again; the short sleep keeps an empty queue from spinning a core.
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return true;
}

// The timeout, in milliseconds, is given afresh to each of the two waits below, so a call can take
// about twice as long.
juce::String OBOfflineRender::loadPreset (const juce::File& presetFile, const Options& options, int timeOut)
{
    if (! presetFile.existsAsFile())
        return "no such preset file: " + presetFile.getFullPathName();
    if (options.sampleRate < 1000.0 || options.sampleRate > 768000.0)
        return "the sample rate must lie between 1000 and 768000";
    if (options.blockSize < 1 || options.blockSize > 65536)
        return "the block size must lie between 1 and 65536";

    // An offline render has no use for the store client, which the
    // processor's start-up tick would start (with its web requests).
    processor.stopTimer();

    auto& sampler = processor.getSampler();
    sampler.setSampleEngineAutoMode (false);
    // A mode other than 1 counts as 2, the same split render makes when it decides whether to wait
    // for streaming reads.
    sampler.setSampleEngineMode (options.engineMode == 1 ? 1 : 2);

    processor.setRateAndBufferSizeDetails (options.sampleRate, options.blockSize);
    processor.prepareToPlay (options.sampleRate, options.blockSize);

    auto& fm = processor.getFileManager();
    auto& state = fm.getLoadState();
    // SFZ and EXS instruments are converted on the way in, as opening them does.
    const auto extension = getFileTypeExtension (presetFile);
    // A loaded result covers the preset itself; its samples may still be loading, which is why the
    // status is polled further down.
    const auto result = extension == ".sfz" ? fm.importSFZ (juce::URL (presetFile))
                      : extension == ".exs" ? fm.importEXS (juce::URL (presetFile))
                      : fm.loadPresetFile (juce::URL (presetFile), juce::URL (presetFile), {}, false, OBLoadOrigin::commandLine);
    if (! result.loaded)
    {
        juce::String text = "the preset did not load";
        for (const auto& m : state.getMessages())
            if (m.isError)
                text << "\n  " << m.text;
        return text;
    }

    const bool finished = pumpUntil ([&state]
    {
        // Complete counts once the reading flag is clear too, while a failure ends the wait at
        // once. Both make pumpUntil return true, so the status is read again afterwards to tell
        // them apart.
        const int s = state.status.load();
        return (s == OBLoadingProgress::complete && ! state.reading.load()) || s == OBLoadingProgress::failed;
    }, timeOut);

    if (! finished)
        return "the samples did not load in time";
    if (state.status.load() == OBLoadingProgress::failed)
        return "the preset failed to load";

    // The message thread has brought out the preset's note sequences, as
    // it has long before a player's first key live.
    pumpUntil ([this] { return processor.getSequenceManager().isSnapshotCurrent(); }, timeOut);

    // The buffers follow the engine settings before the first block.
    sampler.applyBufferSettings();
    return {};
}

//==============================================================================
juce::String OBOfflineRender::parseNotes (const juce::String& text, std::vector<Note>& notes)
{
    auto isNumber = [] (const juce::String& t)
    {
        return t.isNotEmpty() && t.containsOnly ("0123456789.+-eE") && t.containsAnyOf ("0123456789");
    };

    for (auto item : juce::StringArray::fromTokens (text, ",", {}))
    {
        item = item.trim();
        // Empty items are passed over, so a trailing comma does no harm; text made of commas alone
        // adds no note.
        if (item.isEmpty())
            continue;

        const auto bad = "bad note \"" + item + "\" (expected note:velocity@start-end)";
        const int colon = item.indexOfChar (':');
        const int at = item.indexOfChar ('@');
        // This catches a missing colon (-1), an item with nothing before it, and an @ that is
        // missing or stands ahead of the colon.
        if (colon <= 0 || at <= colon)
            return bad;

        const auto noteText = item.substring (0, colon).trim();
        auto velocityText = item.substring (colon + 1, at).trim();
        const auto timeText = item.substring (at + 1).trim();

        Note n;
        if (const int slash = velocityText.indexOfChar ('/'); slash >= 0)
        {
            const auto channelText = velocityText.substring (slash + 1).trim();
            // containsOnly holds for an empty string, so emptiness needs its own test; "100/"
            // would otherwise read as channel 0.
            if (! channelText.containsOnly ("0123456789") || channelText.isEmpty())
                return bad;
            n.channel = channelText.getIntValue();
            velocityText = velocityText.substring (0, slash).trim();
        }

        const bool isName = noteText.isNotEmpty() && juce::String ("ABCDEFGabcdefg").containsChar (noteText[0]);
        // Digits alone are a note number, a first letter from A to G goes to the name parser, and
        // anything else becomes -1, which the range test below rejects.
        n.note = noteText.containsOnly ("0123456789") ? noteText.getIntValue() : isName ? parseNoteNumber (noteText) : -1;
        if (noteText.isEmpty() || n.note < 0 || n.note > 127)
            return bad + ": the note must be 0..127 or a note name";
        if (! velocityText.containsOnly ("0123456789") || velocityText.isEmpty())
            return bad;
        n.velocity = velocityText.getIntValue();
        if (n.velocity < 1 || n.velocity > 127)
            return bad + ": the velocity must be 1..127";
        if (n.channel < 1 || n.channel > 16)
            return bad + ": the channel must be 1..16";

        // The dash between the times: the first one after the first character
        // (a start time carries no sign).
        const int dash = timeText.indexOfChar (1, '-');
        if (dash <= 0)
            return bad;
        // "0.5-1.25" splits at index 3 into 0.5 and 1.25. With "-1-2" the search skips the leading
        // minus, so the start reads as -1 and fails the range test below.
        const auto startText = timeText.substring (0, dash).trim();
        const auto endText = timeText.substring (dash + 1).trim();
        if (! isNumber (startText) || ! isNumber (endText))
            return bad;
        n.start = parseLeadingNumber (startText);
        n.end = parseLeadingNumber (endText);
        // An end equal to the start is accepted and gives a note of no length.
        if (! std::isfinite (n.start) || ! std::isfinite (n.end) || n.start < 0.0 || n.end < n.start)
            return bad + ": the times must satisfy 0 <= start <= end";

        // Notes are appended to what the caller passed in, and those read before a bad item stay
        // in the list.
        notes.push_back (n);
    }

    if (notes.empty())
        return "no notes given";
    return {};
}

juce::MidiMessageSequence OBOfflineRender::toSequence (const std::vector<Note>& notes)
{
    juce::MidiMessageSequence events;
    for (const auto& n : notes)
    {
        events.addEvent (juce::MidiMessage::noteOn (n.channel, n.note, (juce::uint8) n.velocity).withTimeStamp (n.start));
        events.addEvent (juce::MidiMessage::noteOff (n.channel, n.note, (juce::uint8) 64).withTimeStamp (n.end));
    }
    // The sort is stable, so events at one time keep the order they were added in, and a note of
    // no length still has its note-on ahead of its note-off.
    events.sort();
    return events;
}

juce::String OBOfflineRender::readMidiFile (const juce::File& file, juce::MidiMessageSequence& events)
{
    auto opened = OBRegularFile::openStream (file);
    if (opened == nullptr)
        return "cannot open the MIDI file " + file.getFullPathName();
    auto& in = *opened;

    juce::MidiFile midi;
    // The true has the reader pair up notes, adding a note-off where a key is struck again before
    // its release.
    if (! midi.readFrom (in, true))
        return "not a MIDI file: " + file.getFullPathName();
    if (midi.getTimeFormat() == 0)
        return "the MIDI file has no time format";

    // Conversion happens before the tracks are merged, because it needs the file's tempo events,
    // which may sit in another track than the notes.
    midi.convertTimestampTicksToSeconds();
    // The caller's earlier events are discarded. Tempo changes are the one kind of meta event
    // kept, since render builds its tempo map from them; an end-of-track mark is dropped and so
    // does not lengthen the render.
    events.clear();
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* e : *midi.getTrack (t))
            if ((! e->message.isMetaEvent() && ! e->message.isSysEx()) || e->message.isTempoMetaEvent())
                events.addEvent (e->message);
    events.sort();
    return {};
}

juce::int64 OBOfflineRender::toSamplePosition (double seconds, double sampleRate) noexcept
{
    // Rounds to the nearest sample: 0.0333 s at 44100 is 1468.53 and becomes 1469. Notes, tempo
    // changes and the total length share this conversion, so they agree to the sample.
    return (juce::int64) std::llround (seconds * sampleRate);
}

namespace
{
    // A negative tail counts as 0, and an empty sequence lasts as long as the tail. A last event
    // at 2.5 s with a tail of 1 s gives 3.5 s.
    double renderSeconds (const juce::MidiMessageSequence& events, const OBOfflineRender::Options& options)
    {
        double lastTime = 0.0;
        for (const auto* e : events)
            lastTime = juce::jmax (lastTime, e->message.getTimeStamp());
        return lastTime + juce::jmax (0.0, options.tailSeconds);
    }
}

juce::String OBOfflineRender::checkLength (const juce::MidiMessageSequence& events, const Options& options)
{
    const auto seconds = renderSeconds (events, options);
    if (! (seconds <= maximumSeconds))
        return "the render would last " + juce::String (seconds, 1) + " s (the last event plus the tail); at most "
               + juce::String ((int) maximumSeconds) + " s can be rendered";
    // render needs one frame more than this position, so a position equal to maximumFrames is
    // already too long.
    if (toSamplePosition (seconds, options.sampleRate) >= maximumFrames)
        return "the render would hold " + juce::String (toSamplePosition (seconds, options.sampleRate)) + " frames; at most "
               + juce::String (maximumFrames) + " can be rendered at once";
    return {};
}

//==============================================================================
juce::AudioBuffer<float> OBOfflineRender::render (const juce::MidiMessageSequence& events, const Options& options)
{
    const double rate = options.sampleRate;
    // A block size of 0 would keep the loop below from advancing.
    const int blockSize = juce::jmax (1, options.blockSize);

    // The buffer's length is an int: a later event is cut off rather than
    // wrapping the length round.
    const auto seconds = juce::jmin (renderSeconds (events, options), maximumSeconds);
    // The extra frame gives an event at the very end a place: at 48000, an event at 2 s without a
    // tail sits at 96000, inside 96001 frames.
    const auto total = juce::jmin (toSamplePosition (seconds, rate) + 1, maximumFrames);

    const int channels = juce::jmax (2, processor.getTotalNumOutputChannels());
    const int outChannels = options.everyOutput ? channels : 2;
    juce::AudioBuffer<float> out (outChannels, (int) total);
    out.clear();
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;

    // Events without tempo changes (notes given in seconds) play as in a host
    // that gives no tempo; with them, sequences and musical delays follow the
    // tempo map the events were timed by.
    std::vector<std::pair<juce::int64, double>> tempoChanges;
    // Sixty over the seconds per quarter note is the tempo in beats per minute, so 0.5 s gives
    // 120. The changes keep the order of the events, which must be sorted by time for the
    // forward-moving indices below.
    for (const auto* e : events)
        if (e->message.isTempoMetaEvent())
            tempoChanges.emplace_back (toSamplePosition (e->message.getTimeStamp(), rate),
                                       60.0 / e->message.getTempoSecondsPerQuarterNote());
    // The host's transport while events with tempo changes are bounced: it
    // plays throughout, at the tempo in force at each block's start.
    TempoPlayHead playHead;
    auto* hostPlayHead = processor.getPlayHead();
    if (! tempoChanges.empty())
        processor.setPlayHead (&playHead);

    int next = 0;
    // A change inside a block waits for the next one: with blocks of 512, a change at sample 600
    // acts from 1024.
    size_t nextTempo = 0;
    for (juce::int64 position = 0; position < total; position += blockSize)
    {
        const int n = (int) juce::jmin ((juce::int64) blockSize, total - position);
        // The last block may be shorter: 1000 frames in blocks of 512 give 512 and 488. Its memory
        // is reused rather than allocated again.
        block.setSize (channels, n, false, false, true);
        midi.clear();

        // The tempo manager reads the tempo once a block, at its start.
        while (nextTempo < tempoChanges.size() && tempoChanges[nextTempo].first <= position)
            playHead.bpm = tempoChanges[nextTempo++].second;

        while (next < events.getNumEvents())
        {
            const auto& message = events.getEventPointer (next)->message;
            // An event at sample 1300 falls in the block that starts at 1024, at offset 276. One
            // at or past the block's end stays for a later block.
            const auto at = toSamplePosition (message.getTimeStamp(), rate);
            if (at >= position + n)
                break;
            // Tempo events are passed over here, as the play head has already taken them in.
            if (! message.isMetaEvent())
                midi.addEvent (message, (int) juce::jmax ((juce::int64) 0, at - position));
            ++next;
        }

        // Offline there is no deadline: with disk streaming, every read the
        // players asked for lands before the next block, as it would with a
        // disk that always keeps up.
        if (options.engineMode != 1)
            waitForStreamingReads();

        processor.processBlock (block, midi);

        // Live, the message thread carries out what the audio thread posted
        // (the tree writes of controller, note and velocity bindings) every
        // few milliseconds; offline that happens after each block, so a
        // binding acts from the next block on.
        processor.getInstrument().getMessageThreadQueue().drain();

        for (int ch = 0; ch < outChannels; ++ch)
            out.copyFrom (ch, (int) position, block, ch, 0, n);
    }
    // playHead is a local, so the processor must not keep a pointer to it after the return.
    processor.setPlayHead (hostPlayHead);
    return out;
}

std::vector<int> OBOfflineRender::getUsedAuxOutputs() const
{
    // One flag for each aux output removes duplicates and gives the result in ascending order,
    // numbered from 1 as setAuxOutputs expects.
    std::array<bool, OBAudioBusSetting::numAuxOutputs> used {};
    auto note = [&used] (int target)
    {
        // Targets that are not aux outputs fall outside the range and are ignored; firstAuxOutput
        // + 2 marks index 2, reported as 3.
        const int aux = target - OBAudioBusSetting::firstAuxOutput;
        if (juce::isPositiveAndBelow (aux, OBAudioBusSetting::numAuxOutputs))
            used[(size_t) aux] = true;
    };
    auto& sampler = processor.getSampler();
    for (int i = 0; i < sampler.getNumSounds(); ++i)
        if (auto sound = sampler.getSound (i))
            for (int slot = 1; slot <= OBAudioBusSetting::numOutputs; ++slot)
                note (sound->getOutputTarget (slot));
    // Buses count their output slots from 0, the sounds above from 1.
    for (auto* bus : processor.getInstrument().getBusSettings())
        for (int n = 0; n < OBAudioBusSetting::numOutputs; ++n)
            note (bus->getOutputTarget (n));

    std::vector<int> outputs;
    for (size_t aux = 0; aux < used.size(); ++aux)
        if (used[aux])
            outputs.push_back ((int) aux + 1);
    return outputs;
}

juce::String OBOfflineRender::setAuxOutputs (const std::vector<int>& auxOutputs, const Options& options)
{
    const int numAux = processor.getBusCount (false) - 1;
    auto layout = processor.getBusesLayout();
    // Bus 0, the main output, is left alone. The aux buses are all turned off first, so the list
    // given replaces an earlier choice rather than adding to it.
    for (int bus = 1; bus <= numAux; ++bus)
        layout.getChannelSet (false, bus) = juce::AudioChannelSet::disabled();
    for (const int aux : auxOutputs)
    {
        if (aux < 1 || aux > numAux)
            return "there is no aux output " + juce::String (aux) + "; the outputs are the main output and aux 1 to "
                   + juce::String (numAux);
        layout.getChannelSet (false, aux) = juce::AudioChannelSet::stereo();
    }
    if (! processor.setBusesLayout (layout))
        return "the outputs could not be turned on";

    // The new layout changes the channel count, so the processor is prepared again before it
    // renders.
    processor.setRateAndBufferSizeDetails (options.sampleRate, options.blockSize);
    processor.prepareToPlay (options.sampleRate, options.blockSize);
    return {};
}

void OBOfflineRender::waitForStreamingReads()
{
    auto& sampler = processor.getSampler();
    // The 5 seconds are shared by all players in one call, not given to each; once they are used
    // up, rendering goes on.
    const auto end = juce::Time::getMillisecondCounter() + 5000;
    for (int i = 0; i < sampler.getNumWavePlayers(); ++i)
        if (auto player = sampler.getWavePlayer (i))
            while (player->getLoader().isReadPending() && juce::Time::getMillisecondCounter() < end)
                juce::Thread::yield();
}

juce::String OBOfflineRender::writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio,
                                        double sampleRate, int bits)
{
    if (bits != 16 && bits != 24 && bits != 32)
        return "the bit depth must be 16, 24 or 32";

    if (file.isDirectory())
        return file.getFullPathName() + " is a folder, not a file";

    // Written beside the target and moved over it once whole, so that a
    // write that fails leaves the old file as it was.
    file.getParentDirectory().createDirectory();
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    {
        // The inner scope closes the writer and its stream before the move: the writer completes
        // the WAV header as it is destroyed, and Windows may refuse to replace a file that is
        // still open.
        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr)
            return "cannot write " + file.getFullPathName();

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), bits, {}, 0));
        if (writer == nullptr)
            return "cannot make a WAV writer for " + juce::String (bits) + " bits";
        // A writer that was made owns the stream, so the unique_ptr must let go or it would be
        // deleted twice. Had none been made, the unique_ptr would still free it.
        auto* written = stream.release();

        if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
            return "writing " + file.getFullPathName() + " failed";
        written->flush();
        // Buffered data may fail to reach the disk as late as the flush, so the status is read
        // after it.
        if (written->getStatus().failed())
            return "writing " + file.getFullPathName() + " failed: " + written->getStatus().getErrorMessage();
    }

    if (! temporary.overwriteTargetFileWithTemporary())
        return "cannot write " + file.getFullPathName();
    return {};
}

//==============================================================================
double OBOfflineRender::measureFundamental (const float* x, int n, double sampleRate, double minHz, double maxHz)
{
    // The negated comparisons also turn away NaN.
    if (x == nullptr || n <= 0 || ! (minHz > 0.0) || ! (maxHz > minHz) || ! (sampleRate > 0.0))
        return 0.0;

    // A lag is a period in samples: at 48000, a range of 50 to 1000 Hz gives lags 48 to 960. The
    // upper end stops at n / 2 so that at least half the samples overlap.
    const int minLag = juce::jmax (2, (int) (sampleRate / maxHz));
    const int maxLag = juce::jmin (n / 2, (int) (sampleRate / minHz));
    if (maxLag + 1 >= n || maxLag <= minLag)
        return 0.0;

    std::vector<double> r ((size_t) maxLag + 2, 0.0);
    // One lag more on each side gives the peak test and the interpolation their neighbours, hence
    // the two extra entries in r.
    for (int lag = minLag - 1; lag <= maxLag + 1; ++lag)
    {
        double sum = 0.0, e0 = 0.0, e1 = 0.0;
        for (int i = 0; i + lag < n; ++i)
        {
            sum += (double) x[i] * x[i + lag];
            e0 += (double) x[i] * x[i];
            e1 += (double) x[i + lag] * x[i + lag];
        }
        // Dividing by the energy of both overlapping parts keeps r between -1 and 1, so long lags
        // do not lose merely for having fewer products. Silence gives 0.
        r[(size_t) lag] = e0 > 0.0 && e1 > 0.0 ? sum / std::sqrt (e0 * e1) : 0.0;
    }

    double best = 0.0;
    for (int lag = minLag; lag <= maxLag; ++lag)
        best = std::max (best, r[(size_t) lag]);
    // Multiples of the period match about as well as the period itself, so the first local peak
    // within 5% of the best is taken: with peaks at 100, 200 and 300 that is 100, not an octave or
    // more below. If no lag qualifies, minLag stays.
    int chosen = minLag;
    for (int lag = minLag; lag <= maxLag; ++lag)
        if (r[(size_t) lag] >= 0.95 * best && r[(size_t) lag] >= r[(size_t) lag - 1] && r[(size_t) lag] >= r[(size_t) lag + 1])
        {
            chosen = lag;
            break;
        }

    const double a = r[(size_t) chosen - 1], b = r[(size_t) chosen], c = r[(size_t) chosen + 1];
    const double denom = a - 2.0 * b + c;
    // The top of a parabola through the three points refines the lag between samples. With 0.8,
    // 1.0 and 0.9 around lag 100 the shift is about 0.17, giving 479.2 Hz instead of 480 at 48000.
    // Three points on a line have no top, so the shift is 0.
    const double shift = denom != 0.0 ? 0.5 * (a - c) / denom : 0.0;
    return sampleRate / ((double) chosen + shift);
}
