#include "store/OBStoreDownloadTask.h"

#include "store/OBStoreTransport.h"

namespace
{
    std::atomic<juce::int64> nextSerial { 1 };

    // Less room than this on the target's disk after a failed write: the disk
    // is full (a write of the file's stream is at most 64 KiB).
    constexpr juce::int64 minimumFreeBytes = 1024 * 1024;

    // The framework's hash asks its stream for 64 bytes at a time: read from
    // the file in large blocks, and ended (as if the file ended there) once
    // the task is told to stop, so that a closing program need not wait for
    // the rest of a large archive.
    class StoppableInput final : public juce::InputStream
    {
    public:
        StoppableInput (juce::InputStream& s, std::function<bool()> stop) : source (s), shouldStop (std::move (stop)) {}

        bool stopped() const noexcept { return hasStopped; }
        juce::int64 getTotalLength() override { return source.getTotalLength(); }
        bool isExhausted() override { return hasStopped || source.isExhausted(); }
        juce::int64 getPosition() override { return source.getPosition(); }
        bool setPosition (juce::int64 p) override { return source.setPosition (p); }
        int read (void* destination, int numBytes) override
        {
            hasStopped = hasStopped || shouldStop();
            return hasStopped ? 0 : source.read (destination, numBytes);
        }

    private:
        juce::InputStream& source;
        std::function<bool()> shouldStop;
        bool hasStopped = false;
    };

    constexpr int checksumReadBlockBytes = 1024 * 1024;

    juce::String checksumOf (const juce::File& file, std::function<bool()> shouldStop)
    {
        juce::FileInputStream in (file);
        if (! in.openedOk())
            return {};
        juce::BufferedInputStream buffered (in, checksumReadBlockBytes);
        StoppableInput input (buffered, std::move (shouldStop));
        const auto hash = juce::SHA256 (input, -1).toHexString();
        return input.stopped() ? juce::String() : hash;
    }
}

OBStoreDownloadTask::OBStoreDownloadTask (Options o)
    : juce::Thread ("OnlineManager download"), options (std::move (o)), serial (nextSerial++)
{
    targetLocation = options.target;
    startThread();
}

OBStoreDownloadTask::~OBStoreDownloadTask()
{
    signalThreadShouldExit();
    stopThread (-1);
}

void OBStoreDownloadTask::run()
{
    bool ok = false;
    auto why = Failure::none;
    {
        // A fresh file: the framework's stream would append to one that is there.
        targetLocation.deleteFile();
        juce::FileOutputStream out (targetLocation, 65536);

        OBStoreTransport::Request request;
        request.url = juce::URL (options.url);
        request.connectTimeoutMs = options.connectTimeoutMs;
        request.stallTimeoutMs = options.stallTimeoutMs;
        // A library may take long on a slow line: only the stall limit (and
        // the page that is closed) ends it.
        request.timeLimitMs = 0;
        request.loopbackTrustAnchor = options.loopbackTrustAnchor;
        request.shouldCancel = [this] { return threadShouldExit(); };

        int status = 0;
        juce::int64 announced = -1;
        juce::int64 written = 0;
        bool writeFailed = false;
        request.bodyWriter = [&] (const void* data, size_t size)
        {
            // The transport never hands on an error page: it is not the archive.
            if (! out.openedOk() || ! out.write (data, size))
            {
                writeFailed = true;
                return false;
            }
            written += (juce::int64) size;
            return true;
        };
        request.progress = [&] (juce::int64 received, juce::int64 total)
        {
            downloaded = received;
            contentLength = total;
            announced = total;
            if (options.listener != nullptr && ! threadShouldExit())
                options.listener->progress (this, received, total);
        };

        const auto response = OBStoreTransport::perform (request);
        status = response.statusCode;
        out.flush();
        httpCode = status;
        ok = out.openedOk() && out.getStatus().wasOk() && response.completed && status > 0 && status < 400;
        // A write the disk took only in part (a full disk) returns its count
        // without an error: what reached the file is the test.
        ok = ok && targetLocation.getSize() == written;
        juce::ignoreUnused (announced);

        if (! ok)
        {
            writeFailed = writeFailed || ! out.openedOk() || out.getStatus().failed()
                          || targetLocation.getSize() != written;
            if (writeFailed)
                // Asked before the part written goes, which would make room again.
                why = targetLocation.getParentDirectory().getBytesFreeOnVolume() < minimumFreeBytes ? Failure::diskFull
                                                                                                     : Failure::notWritten;
            else if (status >= 400)
                why = Failure::none;
            else if (response.timedOut)
                why = Failure::timedOut;
            else if (! response.statusArrived())
                why = Failure::noConnection;
            else if (! response.completed)
                why = Failure::cutOff;
        }
    }
    failure = why;

    if (! ok)
        targetLocation.deleteFile();
    else if (options.computeChecksum)
        checksum = checksumOf (targetLocation, [this] { return threadShouldExit(); });

    error = ! ok;
    finished = true;
    finishedEvent.signal();

    if (options.listener != nullptr && ! threadShouldExit())
        options.listener->finished (this, ok);
}
