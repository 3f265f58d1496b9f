#include "processor/OBLogger.h"

namespace
{
    std::atomic<int> minimumLevel { 300 };
    juce::CriticalSection instanceLock;
    std::atomic<OBLogger*> instance { nullptr };
}

OBLogger::OBLogger() = default;
OBLogger::~OBLogger() = default;

OBLogger* OBLogger::getInstance()
{
    if (auto* existing = instance.load())
        return existing;

    const juce::ScopedLock sl (instanceLock);
    if (instance.load() == nullptr)
        instance = new OBLogger();
    return instance.load();
}

void OBLogger::deleteInstance()
{
    const juce::ScopedLock sl (instanceLock);
    delete instance.exchange (nullptr);
}

void OBLogger::log (int level, const juce::String& message)
{
    if (level < minimumLevel.load())
        return;

    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm != nullptr && mm->isThisTheMessageThread())
        getInstance()->writeLine (message);
}

void OBLogger::setMinimumLevel (int level) { minimumLevel = level; }
int OBLogger::getMinimumLevel() { return minimumLevel.load(); }

juce::File OBLogger::getLogFolder() const
{
    const juce::ScopedLock sl (lock);
    return fileLogger != nullptr ? fileLogger->getLogFile().getParentDirectory() : juce::File();
}

juce::String OBLogger::getLogText() const
{
    const juce::ScopedLock sl (lock);
    return fileLogger != nullptr ? fileLogger->getLogFile().loadFileAsString() : juce::String();
}

void OBLogger::writeLine (const juce::String& message)
{
    const juce::ScopedLock sl (lock);
    if (shuttingDown)
        return;
    if (fileLogger != nullptr)
        fileLogger->logMessage (message);
}
