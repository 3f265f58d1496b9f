#pragma once

#include <JuceHeader.h>

// The process-wide log.
//
// Levels: 100 debug, 200 info, 300 warning, 400 error, and 500/600 for the
// engine's consistency messages. A message is written when its level is at
// least the threshold (300, or 200 with detailed logging; never below 200).
// Each line is "YYYY-MM-DD HH:MM:SS.mmm: message" in local time.
//
// The file is "OBLog_<5 random digits>_<start time>.log" in the "Ombrellophone"
// folder of the user's application-data folder; it opens with a banner naming
// the program and its version, and ".log" files there last modified more than
// 7 days before are deleted when it opens.
//
// Threads:
// - On the message thread a line is written at once.
// - On a thread marked with markAudioThread() the call returns at once and the
//   message is dropped (no allocation, no lock, no disk). The processor marks
//   its audio thread at the top of every processBlock.
// - On any other thread (sample loading, database, store, ...) the line is
//   stamped with the time of the call and posted to the message thread, which
//   writes it. Without a message manager the message is dropped.
//
// Lifetime: the logger object is created on first use and never freed, so a
// log call in flight never meets freed memory. Each processor calls
// acquireInstance() when it is built and deleteInstance() when it goes; the
// file is closed only when the last of them goes (or when deleteInstance() is
// called with no processor registered), and the threshold returns to 300. The
// next message after that opens a new file and prunes old files again.
//
// Callers use the static functions and keep no pointer.
class OBLogger
{
public:
    ~OBLogger();

    static OBLogger* getInstance();

    static void acquireInstance();
    static void deleteInstance();

    static void log (int level, const juce::String& message);
    static void logDebug   (const juce::String& message) { log (100, message); }
    static void logInfo    (const juce::String& message) { log (200, message); }
    static void logWarning (const juce::String& message) { log (300, message); }
    static void logError   (const juce::String& message) { log (400, message); }

    static void setMinimumLevel (int level);
    static int getMinimumLevel();

    // Marks (or unmarks) the calling thread as a real-time audio thread.
    static void markAudioThread (bool isAudioThread = true) noexcept;
    static bool isMarkedAudioThread() noexcept;

    // The folder of the log files, and the current file (empty while closed).
    juce::File getLogFolder() const;
    juce::File getLogFile() const;

    // The whole current log file as text.
    juce::String getLogText() const;

    // "YYYY-MM-DD HH:MM:SS.mmm" for a time in milliseconds since 1970 (local time).
    static juce::String formatTimeStamp (juce::int64 millisecondsSinceEpoch);

private:
    OBLogger();

    static OBLogger& storage();

    void ensureOpenLocked();
    void closeFile();
    void pruneOldFilesLocked (const juce::File& folder);
    void writeLine (const juce::String& line);
    void writeLineLocked (const juce::String& line);
    void logLocked (int level, const juce::String& message);

    std::unique_ptr<juce::FileLogger> fileLogger;
    juce::CriticalSection lock;
    bool opened = false;

    JUCE_DECLARE_NON_COPYABLE (OBLogger)
};
