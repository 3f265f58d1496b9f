#include "files/OBFileManager.h"
#include "processor/OBAudioProcessor.h"

void OBLoadingProgress::addMessage (const juce::String& text, bool isError)
{
    const juce::ScopedLock sl (messagesLock);
    messages.add ({ text, isError });
}

juce::Array<OBLoadingProgress::LoadMessage> OBLoadingProgress::getMessages() const
{
    const juce::ScopedLock sl (messagesLock);
    return messages;
}

void OBLoadingProgress::clearMessages()
{
    const juce::ScopedLock sl (messagesLock);
    messages.clear();
}

juce::File OBFileManager::resolveSamplePath (const juce::String& path) const
{
    const auto text = path.trim().replaceCharacter ('\\', '/');
    if (text.isEmpty())
        return {};
    if (juce::File::isAbsolutePath (text))
        return juce::File (text);

    const juce::ScopedLock sl (presetFileLock);
    const auto base = samplePathFolder.isDirectory() ? samplePathFolder : currentPresetFile.getParentDirectory();
    return base == juce::File() ? juce::File() : base.getChildFile (text);
}

std::function<juce::File (const juce::String&)> OBFileManager::getPathResolver() const
{
    return [this] (const juce::String& p) { return resolveSamplePath (p); };
}

void OBFileManager::addLoadMessage (const juce::String& text)
{
    loadState.addMessage (text, true);
}

void OBLoadingProgress::reset()
{
    clearMessages();
    presetLoaded = false;
    sampleLibraryLocationStatus = 0;
    status = idle;
    verified = false;
    dialogsShown = false;
    sampleFolderUnresolved = false;
    cancelRequested = false;
    reading = false;
    total = 0;
    loaded = 0;
    fraction = 0.0;
    loadOrigin = 1;
}

OBFileManager::OBFileManager (OBAudioProcessor& p, OBApplicationProperties& s, OBDatabase& d)
    : processor (p), settings (s), database (d)
{
    juce::ignoreUnused (settings, database);
    loadState.reset();
}

OBFileManager::~OBFileManager()
{
    stopLoadingThread (0);
}

void OBFileManager::initialise()
{
    presetName = processor.getProductNameAndVersion();
}

void OBFileManager::stopLoadingThread (int)
{
    loadState.cancelRequested = true;
    loadState.cancelRequested = false;
}

float OBFileManager::getElapsedMilliseconds (const OBAudioProcessor& p)
{
    return (float) (juce::Time::getMillisecondCounter() - p.getCreationTime());
}

std::unique_ptr<juce::XmlElement> OBFileManager::getStateAsXml (bool)
{
    return processor.getValueTreeState().copyState().createXml();
}

void OBFileManager::setStateInformation (const void* data, int sizeInBytes)
{
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes))
        if (xml->hasTagName (OBProcessorConfig::stateTreeType))
            processor.getValueTreeState().replaceState (juce::ValueTree::fromXml (*xml));
}

void OBFileManager::unloadPreset (bool clearStateTree, bool resetLoadState)
{
    if (clearStateTree)
    {
        processor.getValueTreeState().replaceState (juce::ValueTree (OBProcessorConfig::stateTreeType));
        processor.getInstrument().refreshChildTrees();
    }
    if (resetLoadState)
        loadState.reset();
}
