#include "files/OBFileManager.h"
#include "processor/OBAudioProcessor.h"

void OBLoadingProgress::reset()
{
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
