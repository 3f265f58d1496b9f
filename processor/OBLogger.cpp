/*
 * Filters, stamps and writes log lines to one file shared by the whole process. A call to log
 * passes the threshold first, then either writes at once or posts the finished line to the message
 * thread; both ways end in writeLine, which opens the file if needed. The logger's own lock guards
 * the file and the opened flag, and methods ending in Locked expect it to be held. A separate lock
 * guards the user count, and deleteInstance takes the two in the order holderLock, then lock.
 */
#include "processor/OBLogger.h"
#include "model/OBPathHelpers.h"
#include "processor/OBProcessorConfig.h"

namespace
{
    constexpr int initialMinimumLevel = 300;
    constexpr double maximumLogAgeDays = 7.0;

    std::atomic<int> minimumLevel { initialMinimumLevel };

    // Guards the count of processors using the log and the closing of its file.
    juce::CriticalSection holderLock;
    int numUsers = 0;

    // One flag per thread, so markAudioThread affects the calling thread alone and log can read it
    // without a lock.
    thread_local bool threadIsAudioThread = false;

    juce::File standardLogFolder()
    {
        return getUserApplicationDataDirectory().getChildFile (OBProcessorConfig::productName);
    }

    juce::String makeLine (const juce::String& message)
    {
        return OBLogger::formatTimeStamp (juce::Time::currentTimeMillis()) + ": " + message;
    }
}

//==============================================================================
OBLogger::OBLogger() = default;
OBLogger::~OBLogger() = default;

OBLogger& OBLogger::storage()
{
    // Never destroyed: worker messages still queued at shutdown and calls from
    // other threads must never reach a freed logger.
    static OBLogger* const instance = new OBLogger();
    return *instance;
}

OBLogger* OBLogger::getInstance()
{
    auto& logger = storage();
    const juce::ScopedLock sl (logger.lock);
    logger.ensureOpenLocked();
    return &logger;
}

void OBLogger::acquireInstance()
{
    const juce::ScopedLock sl (holderLock);
    ++numUsers;
}

void OBLogger::deleteInstance()
{
    const juce::ScopedLock sl (holderLock);
    if (numUsers > 1)
    {
        --numUsers;
        return;
    }

    numUsers = 0;
    storage().closeFile();
    minimumLevel = initialMinimumLevel;
}

//==============================================================================
void OBLogger::log (int level, const juce::String& message)
{
    if (level < minimumLevel.load (std::memory_order_relaxed))
        return;

    // Asks for the message manager without creating one, so that logging has no such side effect
    // on a program that runs without it.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm != nullptr && mm->isThisTheMessageThread())
    {
        getInstance()->writeLine (makeLine (message));
        return;
    }

    if (threadIsAudioThread || mm == nullptr)
        return;

    // getInstance is called when the message runs, not now: if the file was closed in between, the
    // line goes to a newly opened one.
    juce::MessageManager::callAsync ([line = makeLine (message)] { getInstance()->writeLine (line); });
}

void OBLogger::setMinimumLevel (int level) { minimumLevel = level; }
int OBLogger::getMinimumLevel() { return minimumLevel.load(); }

void OBLogger::markAudioThread (bool isAudioThread) noexcept { threadIsAudioThread = isAudioThread; }
bool OBLogger::isMarkedAudioThread() noexcept { return threadIsAudioThread; }

juce::String OBLogger::formatTimeStamp (juce::int64 millisecondsSinceEpoch)
{
    const juce::Time time (millisecondsSinceEpoch);
    // The second modulo keeps times before 1970 in range: -1 gives -1 + 1000 = 999, while 1007
    // gives 7, padded to "007".
    const auto millis = (int) (((millisecondsSinceEpoch % 1000) + 1000) % 1000);
    return time.formatted ("%Y-%m-%d %H:%M:%S") + "." + juce::String (millis).paddedLeft ('0', 3);
}

//==============================================================================
juce::File OBLogger::getLogFolder() const
{
    const juce::ScopedLock sl (lock);
    return fileLogger != nullptr ? fileLogger->getLogFile().getParentDirectory() : standardLogFolder();
}

juce::File OBLogger::getLogFile() const
{
    const juce::ScopedLock sl (lock);
    return fileLogger != nullptr ? fileLogger->getLogFile() : juce::File();
}

juce::String OBLogger::getLogText() const
{
    const juce::ScopedLock sl (lock);
    return fileLogger != nullptr ? fileLogger->getLogFile().loadFileAsString() : juce::String();
}

//==============================================================================
void OBLogger::ensureOpenLocked()
{
    if (opened)
        return;
    opened = true;

    const auto folder = standardLogFolder();
    folder.createDirectory();

    const auto digits = juce::String (juce::Random::getSystemRandom().nextInt (juce::Range<int> (1, 99999))).paddedLeft ('0', 5);
    const auto startTime = juce::Time::getCurrentTime().formatted ("%Y-%m-%d_%H-%M-%S");
    const auto file = folder.getChildFile ("OBLog_" + digits + "_" + startTime + ".log").getNonexistentSibling();

    fileLogger = std::make_unique<juce::FileLogger> (file, juce::String (OBProcessorConfig::productName) + " "
                                                               + OBProcessorConfig::productVersion, -1);
    pruneOldFilesLocked (folder);
}

void OBLogger::pruneOldFilesLocked (const juce::File& folder)
{
    const auto now = juce::Time::currentTimeMillis();
    const auto logFiles = folder.findChildFiles (juce::File::findFiles, false, "*.log");
    // Goes through logLocked because the lock is held and the line belongs in the file just
    // opened, whichever thread opened it. At the initial threshold of 300 these level 100 lines
    // are left out.
    logLocked (100, "Found " + juce::String (logFiles.size()) + " log files.");

    for (const auto& f : logFiles)
    {
        const auto ageDays = (double) (now - f.getLastModificationTime().toMilliseconds()) * 0.001 / 86400.0;
        // A file exactly 7 days old stays, as does the one just created, whose age is close to 0.
        // The search matches all .log files in the folder, not just those named OBLog.
        if (ageDays > maximumLogAgeDays)
        {
            logLocked (100, "Deleting file " + f.getFullPathName());
            f.deleteFile();
        }
    }
}

void OBLogger::closeFile()
{
    const juce::ScopedLock sl (lock);
    fileLogger.reset();
    opened = false;
}

void OBLogger::writeLine (const juce::String& line)
{
    // Checks for an open file again under the lock, since closeFile may have run after getInstance
    // released it.
    const juce::ScopedLock sl (lock);
    ensureOpenLocked();
    writeLineLocked (line);
}

void OBLogger::writeLineLocked (const juce::String& line)
{
    if (fileLogger != nullptr)
        fileLogger->logMessage (line);
}

void OBLogger::logLocked (int level, const juce::String& message)
{
    if (level >= minimumLevel.load())
        writeLineLocked (makeLine (message));
}
