#include "effects/OBConvolutionProcessor.h"

#include "processor/OBLogger.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace
{
    int smallestPowerOfTwoAtLeast (int n)
    {
        int p = 1;
        while (p < n && p < (1 << 30))
            p <<= 1;
        return p;
    }

    constexpr int defaultScratchSize = 1024;

    // The mix is taken as it comes up to this (60 dB) either way: past it a
    // loud signal times 1 - mix overflows to infinity, and against the wet
    // part to NaN, which every effect after this one keeps in its memory.
    constexpr float largestMix = 1000.0f;

    float finiteMix (float m) noexcept
    {
        return std::isnan (m) ? 0.0f : juce::jlimit (-largestMix, largestMix, m);
    }

    // The longest an offline block waits for the pool to read and build.
    constexpr int offlineWaitMs = 20000;

    // One channel of a response at speed `ratio` (source samples an output
    // sample), scaled by the ratio so that its energy stays the same. The
    // interpolator's output lags its input by its latency (two source
    // samples): those samples are taken in first, so the response starts
    // where the file's does and its last samples are not lost (a one-sample
    // response would otherwise vanish).
    void resampleChannel (const float* in, int numIn, double ratio, float* out, int numOut)
    {
        juce::LagrangeInterpolator interpolator;
        constexpr int lead = (int) juce::LagrangeInterpolator::getBaseLatency();
        float discarded[lead] {};
        const int used = interpolator.process (1.0, in, discarded, lead, numIn, 0);

        static constexpr float silence = 0.0f;
        if (numIn > used)
            interpolator.process (ratio, in + used, out, numOut, numIn - used, 0);
        else
            interpolator.process (ratio, &silence, out, numOut, 1, 0);
        juce::FloatVectorOperations::multiply (out, (float) ratio, numOut);
    }
}

//==============================================================================
class OBConvolutionProcessor::Core : public std::enable_shared_from_this<Core>
{
public:
    explicit Core (OBImpulseResponseLoader& l) : loader (l)
    {
        scratch.setSize (2, defaultScratchSize);
    }

    // Jobs still queued or running leave at once.
    void shutDown()
    {
        const juce::ScopedLock sl (lock);
        shuttingDown = true;
    }

    void prepare (int rate, int blockSize)
    {
        std::unique_ptr<Convolvers> stale, unused, old;   // deleted after the lock

        // The caller does not process while it prepares: the convolvers in
        // use forget what they heard, at this block size or until the ones
        // for a new one come (a host resuming us hears nothing from before).
        reset();

        const juce::ScopedLock sl (lock);
        if (rate == preparedRate && blockSize == preparedBlock)
            return;

        scratch.setSize (2, std::max (defaultScratchSize, blockSize));

        // Convolvers built for another rate would play the response shorter
        // or longer (and pitched) at this one: the effect is silent until it
        // is built again for this rate.
        if (rate != preparedRate)
        {
            {
                const juce::SpinLock::ScopedLockType hl (handOverLock);
                unused = std::move (incoming);
                old = std::move (retired);
                incomingAvailable.store (false, std::memory_order_relaxed);
            }
            stale = std::move (active);
            ready = false;
        }

        preparedRate = rate;
        preparedBlock = blockSize;
        if (rate > 0 && blockSize > 0)
        {
            buildRequested = true;
            schedule();
        }
    }

    void requestFile (const juce::String& path)
    {
        const juce::ScopedLock sl (lock);
        if (path == requestedFile)
            return;

        requestedFile = path;
        fileToLoad = path;
        fileRequested = true;
        schedule();
    }

    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept;

    // Only the pair in use has heard input: a pair waiting to be taken is new.
    void reset() noexcept
    {
        if (active != nullptr)
        {
            active->left.reset();
            active->right.reset();
        }
    }

    bool waitUntilIdle (int timeoutMs) const
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (outstandingJobs.load() > 0)
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;
            juce::Thread::sleep (1);
        }
        return true;
    }

    juce::String getCurrentFile() const { const juce::ScopedLock sl (lock); return currentFile; }
    juce::String getLastWarning() const { const juce::ScopedLock sl (lock); return lastWarning; }
    juce::AudioBuffer<float> getResampled() const { return resampled; }

    std::atomic<float> mix { 0.5f };
    std::atomic<bool> processingEnabled { true };
    std::atomic<bool> offline { false };
    std::atomic<bool> ready { false };
    std::atomic<int> builtHeadBlock { 0 }, builtTailBlock { 0 };

private:
    struct Convolvers
    {
        OBMultiThreadedConvolver left, right;
    };

    void schedule();   // caller holds lock
    void runRequests();
    bool loadNow (const juce::String& path);
    void buildNow (int rate, int block, bool forced);
    void publish (std::unique_ptr<Convolvers> fresh);
    void warn (const juce::String& text);
    void takeNewConvolvers() noexcept;

    OBImpulseResponseLoader& loader;

    // Guarded by lock: requests, the impulse and what was loaded.
    juce::CriticalSection lock;
    std::shared_ptr<const OBImpulseResponse> impulse;
    int impulseRate = 0;
    juce::String currentFile, requestedFile, fileToLoad, lastWarning;
    bool fileRequested = false, buildRequested = false, jobActive = false, shuttingDown = false;
    int preparedRate = 0, preparedBlock = 0;

    // Used by the one running job only.
    juce::AudioBuffer<float> resampled;
    int resampledRate = 0;

    std::atomic<int> outstandingJobs { 0 };

    // Hand-over to the audio thread.
    juce::SpinLock handOverLock;
    std::unique_ptr<Convolvers> incoming, retired;   // under handOverLock
    std::atomic<bool> incomingAvailable { false };
    std::unique_ptr<Convolvers> active;              // audio thread only

    juce::AudioBuffer<float> scratch;
};

void OBConvolutionProcessor::Core::schedule()
{
    if (jobActive || shuttingDown)
        return;

    jobActive = true;
    ++outstandingJobs;
    loader.run ([self = shared_from_this()] { self->runRequests(); });
}

void OBConvolutionProcessor::Core::runRequests()
{
    for (;;)
    {
        bool loadFile, build;
        juce::String path;
        int rate, block;
        {
            const juce::ScopedLock sl (lock);
            if (shuttingDown || (! fileRequested && ! buildRequested))
            {
                jobActive = false;
                break;
            }
            loadFile = fileRequested;
            build = buildRequested;
            path = fileToLoad;
            rate = preparedRate;
            block = preparedBlock;
            fileRequested = buildRequested = false;
        }

        try
        {
            bool forced = false;
            if (loadFile && loadNow (path) && rate > 0 && block > 0)
                build = forced = true;

            if (build)
                buildNow (rate, block, forced);
        }
        catch (const std::exception& e)
        {
            warn ("Unable to build the convolution for " + path + ": " + e.what());
        }
    }

    --outstandingJobs;
}

bool OBConvolutionProcessor::Core::loadNow (const juce::String& path)
{
    auto result = loader.read (path);

    if (result.status == OBImpulseResponseLoader::Status::missing)
    {
        warn ("Convolution file doesn't exist: " + path);
        const juce::ScopedLock sl (lock);
        currentFile.clear();
        impulse.reset();
        if (requestedFile == path)
            requestedFile.clear();
        return false;
    }

    if (result.status == OBImpulseResponseLoader::Status::unreadable)
    {
        warn ("Unable to create a reader for Convolution file: " + path);
        const juce::ScopedLock sl (lock);
        if (requestedFile == path)
            requestedFile = currentFile;   // the same path is tried again next time
        return false;
    }

    const juce::ScopedLock sl (lock);
    impulse = result.response;
    impulseRate = result.response->sampleRate;
    currentFile = path;
    return true;
}

void OBConvolutionProcessor::Core::buildNow (int rate, int block, bool forced)
{
    std::shared_ptr<const OBImpulseResponse> source;
    int sourceRate;
    {
        const juce::ScopedLock sl (lock);
        source = impulse;
        sourceRate = impulseRate;
    }

    if (source == nullptr || source->samples.getNumSamples() == 0 || source->samples.getNumChannels() == 0)
    {
        resampled.setSize (0, 0);
        return;   // the convolvers in use stay
    }

    if (forced || rate != resampledRate || resampled.getNumSamples() == 0)
    {
        const auto& in = source->samples;
        if (sourceRate == rate || sourceRate <= 0)
        {
            resampled.makeCopyOf (in);
        }
        else
        {
            const double ratio = (double) sourceRate / (double) rate;
            const double wanted = std::ceil ((double) in.getNumSamples() / ratio);
            // A response made for a far lower rate grows by the ratio: one of
            // some minutes at 1 kHz has more samples at 192 kHz than a buffer holds.
            if (wanted > (double) std::numeric_limits<int>::max())
                throw std::length_error ("the response is too long at " + std::to_string (rate) + " Hz");
            const int length = (int) wanted;
            resampled.setSize (in.getNumChannels(), length);
            for (int ch = 0; ch < in.getNumChannels(); ++ch)
                resampleChannel (in.getReadPointer (ch), in.getNumSamples(), ratio,
                                 resampled.getWritePointer (ch), length);
        }
        resampledRate = rate;
    }

    const int length = resampled.getNumSamples();
    const int head = headBlockSizeFor (block);
    const int tail = tailBlockSizeFor (head, length);

    auto fresh = std::make_unique<Convolvers>();
    const int rightChannel = resampled.getNumChannels() > 1 ? 1 : 0;
    if (! fresh->left.init (head, tail, resampled.getReadPointer (0), length)
        || ! fresh->right.init (head, tail, resampled.getReadPointer (rightChannel), length))
        return;

    // The host changed the rate meanwhile: the request it made builds again.
    {
        const juce::ScopedLock sl (lock);
        if (rate != preparedRate)
            return;
    }

    builtHeadBlock = fresh->left.getHeadBlockSize();
    builtTailBlock = fresh->left.getTailBlockSize();
    publish (std::move (fresh));
    ready = true;
}

void OBConvolutionProcessor::Core::publish (std::unique_ptr<Convolvers> fresh)
{
    std::unique_ptr<Convolvers> unused, old;
    {
        const juce::SpinLock::ScopedLockType sl (handOverLock);
        unused = std::move (incoming);
        old = std::move (retired);
        incoming = std::move (fresh);
        incomingAvailable.store (true, std::memory_order_release);
    }
    // unused and old are destroyed here, on the pool (their threads stop).
}

void OBConvolutionProcessor::Core::takeNewConvolvers() noexcept
{
    if (! incomingAvailable.load (std::memory_order_acquire))
        return;

    const juce::SpinLock::ScopedTryLockType tl (handOverLock);
    if (! tl.isLocked() || incoming == nullptr)
        return;

    // retired is always empty here: every publish empties it first.
    retired = std::move (active);
    active = std::move (incoming);
    incomingAvailable.store (false, std::memory_order_relaxed);
}

void OBConvolutionProcessor::Core::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
{
    const float wetMix = mix.load (std::memory_order_relaxed);
    if (! processingEnabled.load (std::memory_order_relaxed))
        return;

    // Rendering offline, the block waits for a response still being read or
    // built: a bounce runs ahead of the pool, and would otherwise play dry
    // (or with the response it replaces) for as long as the pool takes.
    const bool waits = offline.load (std::memory_order_relaxed);
    if (waits && outstandingJobs.load() > 0)
        waitUntilIdle (offlineWaitMs);

    takeNewConvolvers();
    if (active == nullptr)
        return;

    active->left.setWaitsForTail (waits);
    active->right.setWaitsForTail (waits);

    const int channels = std::min (buffer.getNumChannels(), 2);
    const float dryGain = 1.0f - wetMix;
    const float wetGain = wetScale * wetMix;

    for (int done = 0; done < numSamples;)
    {
        const int count = std::min (numSamples - done, scratch.getNumSamples());
        for (int ch = 0; ch < channels; ++ch)
        {
            auto& convolver = ch == 0 ? active->left : active->right;
            float* io = buffer.getWritePointer (ch, startSample + done);
            float* wet = scratch.getWritePointer (ch);
            convolver.process (io, wet, count);
            for (int i = 0; i < count; ++i)
                io[i] = dryGain * io[i] + wetGain * wet[i];
        }
        done += count;
    }
}

void OBConvolutionProcessor::Core::warn (const juce::String& text)
{
    {
        const juce::ScopedLock sl (lock);
        lastWarning = text;
    }
    // The logger writes from the message thread only.
    juce::MessageManager::callAsync ([text] { OBLogger::logWarning (text); });
}

//==============================================================================
OBConvolutionProcessor::OBConvolutionProcessor (std::shared_ptr<OBEffectSetting> newSetting)
    : core (std::make_shared<Core> (*loader))
{
    if (newSetting != nullptr)
        setSetting (std::move (newSetting));
}

OBConvolutionProcessor::~OBConvolutionProcessor()
{
    releaseSetting();

    // No waiting here: a job still running keeps the core alive, and the last
    // reference goes on the pool, where the convolvers' threads are stopped.
    core->shutDown();
    loader->run ([last = std::move (core)]() mutable { last.reset(); });
}

int OBConvolutionProcessor::headBlockSizeFor (int blockSize)
{
    return smallestPowerOfTwoAtLeast (std::max (1, blockSize));
}

int OBConvolutionProcessor::tailBlockSizeFor (int headBlockSize, int impulseLength)
{
    return std::min (maxTailBlockSize,
                     std::max (headBlockSize, smallestPowerOfTwoAtLeast (impulseLength - headBlockSize)));
}

void OBConvolutionProcessor::updateFromSetting()
{
    if (setting == nullptr)
        return;

    enabled = setting->enabled.load();
    core->processingEnabled = setting->enabled.load();
    core->mix = finiteMix (setting->mix.load());
    loadImpulseResponse (setting->getIrFile());
}

void OBConvolutionProcessor::setNonRealtime (bool isNonRealtime) noexcept
{
    OBModulatableProcessorBase::setNonRealtime (isNonRealtime);
    core->offline = isNonRealtime;
}

void OBConvolutionProcessor::prepareToPlay (double sampleRate, int blockSize)
{
    core->prepare ((int) sampleRate, blockSize);
}

void OBConvolutionProcessor::loadImpulseResponse (const juce::String& path)
{
    core->requestFile (path);
}

void OBConvolutionProcessor::reset()
{
    core->reset();
}

void OBConvolutionProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
{
    if (skipsWhileNotInUse (core->mix.load (std::memory_order_relaxed) < inUseThreshold))
        return;
    core->process (buffer, startSample, numSamples);
}

void OBConvolutionProcessor::setMix (float newMix) noexcept { core->mix = finiteMix (newMix); }
float OBConvolutionProcessor::getMix() const noexcept { return core->mix; }
bool OBConvolutionProcessor::isReady() const noexcept { return core->ready; }
int OBConvolutionProcessor::getHeadBlockSize() const noexcept { return core->builtHeadBlock; }
int OBConvolutionProcessor::getTailBlockSize() const noexcept { return core->builtTailBlock; }
bool OBConvolutionProcessor::waitUntilIdle (int timeoutMs) { return core->waitUntilIdle (timeoutMs); }
juce::String OBConvolutionProcessor::getCurrentFile() const { return core->getCurrentFile(); }
juce::String OBConvolutionProcessor::getLastWarning() const { return core->getLastWarning(); }

juce::AudioBuffer<float> OBConvolutionProcessor::getResampledImpulse() const
{
    // Only meaningful while no job runs (after waitUntilIdle).
    return core->getResampled();
}
