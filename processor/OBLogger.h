#pragma once

#include <JuceHeader.h>

// The process-wide log. Levels: 100 debug, 200 info, 300 warning, 400 error,
// 500 and 600 engine consistency messages.
class OBLogger
{
public:
    OBLogger();
    ~OBLogger();

    static OBLogger* getInstance();
    static void deleteInstance();

    static void log (int level, const juce::String& message);
    static void logDebug   (const juce::String& message) { log (100, message); }
    static void logInfo    (const juce::String& message) { log (200, message); }
    static void logWarning (const juce::String& message) { log (300, message); }
    static void logError   (const juce::String& message) { log (400, message); }

    static void setMinimumLevel (int level);
    static int getMinimumLevel();

    juce::File getLogFolder() const;
    juce::String getLogText() const;

private:
    void writeLine (const juce::String& message);

    std::unique_ptr<juce::FileLogger> fileLogger;
    juce::CriticalSection lock;
    bool shuttingDown = false;

    JUCE_DECLARE_NON_COPYABLE (OBLogger)
};
