#include "effects/OBConvolutionProcessor.h"

#include "processor/OBLogger.h"

#include <cmath>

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
}

OBConvolutionProcessor::OBConvolutionProcessor (std::shared_ptr<OBEffectSetting> newSetting)
{
    scratch.setSize (2, defaultScratchSize);
    mix = 0.5f;
    if (newSetting != nullptr)
        setSetting (std::move (newSetting));
}

OBConvolutionProcessor::~OBConvolutionProcessor()
{
    if (setting != nullptr)
        setting->removeListener (this);

    {
        const juce::ScopedLock sl (lock);
        shuttingDown = true;
    }
    while (outstandingJobs.load() > 0)
        juce::Thread::sleep (1);
}

int OBConvolutionProcessor::headBlockSizeFor (int blockSize)
{
    return smallestPowerOfTwoAtLeast (std::max (1, blockSize));
}

int OBConvolutionProcessor::tailBlockSizeFor (int headBlockSize, int impulseLength)
{
    return std::min (maxTailBlockSize, std::max (headBlockSize, smallestPowerOfTwoAtLeast (impulseLength - headBlockSize)));
}

void OBConvolutionProcessor::updateFromSetting()
{
    if (setting == nullptr)
        return;

    enabled = setting->enabled;
    processingEnabled = setting->enabled;
    mix = setting->mix;
    loadImpulseResponse (setting->irFile);
}

void OBConvolutionProcessor::setNonRealtime (bool isNonRealtime) noexcept
{
    OBModulatableProcessorBase::setNonRealtime (isNonRealtime);
    offline = isNonRealtime;
}

void OBConvolutionProcessor::prepareToPlay (double sampleRate, int blockSize)
{
    const int rate = (int) sampleRate;
    const juce::ScopedLock sl (lock);
    if (rate == preparedRate && blockSize == preparedBlock)
        return;

    // The caller does not process while it prepares.
    scratch.setSize (2, std::max (defaultScratchSize, blockSize));
    preparedRate = rate;
    preparedBlock = blockSize;
    buildRequested = true;
    schedule();
}

void OBConvolutionProcessor::loadImpulseResponse (const juce::String& path)
{
    const juce::ScopedLock sl (lock);
    if (path == requestedFile)
        return;

    requestedFile = path;
    fileToLoad = path;
    fileRequested = true;
    schedule();
}

void OBConvolutionProcessor::schedule()
{
    if (jobActive || shuttingDown)
        return;

    jobActive = true;
    ++outstandingJobs;
    loader->run ([this] { runRequests(); });
}

void OBConvolutionProcessor::runRequests()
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

bool OBConvolutionProcessor::loadNow (const juce::String& path)
{
    auto forgetRequest = [&]
    {
        const juce::ScopedLock sl (lock);
        if (requestedFile == path)
            requestedFile = currentFile;   // the same path is tried again next time
    };

    auto result = loader->read (path);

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
        forgetRequest();
        return false;
    }

    const juce::ScopedLock sl (lock);
    impulse = result.response;
    impulseRate = result.response->sampleRate;
    currentFile = path;
    return true;
}

void OBConvolutionProcessor::buildNow (int rate, int block, bool forced)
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
            const int length = (int) std::ceil ((double) in.getNumSamples() / ratio);
            resampled.setSize (in.getNumChannels(), length);
            for (int ch = 0; ch < in.getNumChannels(); ++ch)
            {
                juce::LagrangeInterpolator interpolator;
                interpolator.process (ratio, in.getReadPointer (ch), resampled.getWritePointer (ch),
                                      length, in.getNumSamples(), 0);
                resampled.applyGain (ch, 0, length, (float) ratio);
            }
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

    builtHeadBlock = head;
    builtTailBlock = std::max (head, tail);
    publish (std::move (fresh));
    ready = true;
}

void OBConvolutionProcessor::publish (std::unique_ptr<Convolvers> fresh)
{
    std::unique_ptr<Convolvers> unused, old;
    {
        const juce::SpinLock::ScopedLockType sl (handOverLock);
        unused = std::move (incoming);
        old = std::move (retired);
        incoming = std::move (fresh);
        incomingAvailable.store (true, std::memory_order_release);
    }
    // unused and old go here, off the audio thread (their threads are stopped).
}

void OBConvolutionProcessor::takeNewConvolvers() noexcept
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

void OBConvolutionProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
{
    const float wetMix = mix.load (std::memory_order_relaxed);
    if (! processingEnabled.load (std::memory_order_relaxed) || (disableWhenNotInUse && wetMix < 0.00001f))
        return;

    takeNewConvolvers();
    if (active == nullptr)
        return;

    const bool waits = offline.load (std::memory_order_relaxed);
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

void OBConvolutionProcessor::warn (const juce::String& text)
{
    {
        const juce::ScopedLock sl (lock);
        lastWarning = text;
    }
    // The logger writes from the message thread only.
    juce::MessageManager::callAsync ([text] { OBLogger::logWarning (text); });
}

bool OBConvolutionProcessor::waitUntilIdle (int timeoutMs)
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

juce::String OBConvolutionProcessor::getCurrentFile() const
{
    const juce::ScopedLock sl (lock);
    return currentFile;
}

juce::String OBConvolutionProcessor::getLastWarning() const
{
    const juce::ScopedLock sl (lock);
    return lastWarning;
}

juce::AudioBuffer<float> OBConvolutionProcessor::getResampledImpulse() const
{
    // Only meaningful while no job runs (after waitUntilIdle).
    return resampled;
}
