#include "engine/OBSampleFolders.h"
#include "engine/OBMessageThreadQueue.h"
#include "model/OBIdentifiers.h"

void OBSampleFolders::setStateTree (juce::ValueTree rootOfState)
{
    const juce::ScopedLock sl (lock);
    stateTree = rootOfState;
}

void OBSampleFolders::setPresetFolder (const juce::File& f)      { const juce::ScopedLock sl (lock); presetFolder = f; }
void OBSampleFolders::setSampleFolder (const juce::File& f)      { const juce::ScopedLock sl (lock); sampleFolder = f; }
void OBSampleFolders::setCurrentPresetFile (const juce::File& f) { const juce::ScopedLock sl (lock); presetFile = f; }

juce::File OBSampleFolders::getPresetFolder() const       { const juce::ScopedLock sl (lock); return presetFolder; }
juce::File OBSampleFolders::getSampleFolder() const       { const juce::ScopedLock sl (lock); return sampleFolder; }
juce::File OBSampleFolders::getCurrentPresetFile() const  { const juce::ScopedLock sl (lock); return presetFile; }

void OBSampleFolders::sampleFolderFound (const juce::File& folder)
{
    juce::ValueTree tree;
    {
        const juce::ScopedLock sl (lock);
        sampleFolder = folder;
        tree = stateTree;
    }

    if (! tree.isValid())
        return;

    const auto text = folder.getFullPathName();
    OBMessageThreadQueue::post ([tree, text]() mutable
    {
        if (tree.getProperty (OBIdentifiers::_samplePath).toString() != text)
            tree.setProperty (OBIdentifiers::_samplePath, text, nullptr);
    });
}
