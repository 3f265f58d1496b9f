/*
 * Keeps the folders for sample look-ups and passes a newly found one on to the state tree. Folder
 * fields and listings are guarded by the object's own lock; the tree source and the pending path
 * sit in a shared target with a separate lock. sampleFolderFound() updates the folder at once,
 * then posts a write that reaches the target through a weak pointer.
 */
#include "engine/OBSampleFolders.h"
#include "engine/OBMessageThreadWork.h"
#include "model/OBIdentifiers.h"

OBSampleFolders::~OBSampleFolders()
{
    // A queued write may already hold the target, keeping it alive past this object; with no
    // source it leaves the tree alone.
    const juce::ScopedLock sl (target->lock);
    target->source = nullptr;
}

void OBSampleFolders::setStateTreeSource (TreeSource source)
{
    const juce::ScopedLock sl (target->lock);
    target->source = std::move (source);
}

void OBSampleFolders::setStateTree (juce::ValueTree rootOfState)
{
    setStateTreeSource ([rootOfState] { return rootOfState; });
}

void OBSampleFolders::setPresetFolder (const juce::File& f)      { const juce::ScopedLock sl (lock); presetFolder = f; }
void OBSampleFolders::setSampleFolder (const juce::File& f)      { const juce::ScopedLock sl (lock); sampleFolder = f; }
void OBSampleFolders::setCurrentPresetFile (const juce::File& f) { const juce::ScopedLock sl (lock); presetFile = f; }

juce::File OBSampleFolders::getPresetFolder() const       { const juce::ScopedLock sl (lock); return presetFolder; }
juce::File OBSampleFolders::getSampleFolder() const       { const juce::ScopedLock sl (lock); return sampleFolder; }
juce::File OBSampleFolders::getCurrentPresetFile() const  { const juce::ScopedLock sl (lock); return presetFile; }

juce::File OBSampleFolders::findIgnoringCase (const juce::File& base, const juce::String& relativePath)
{
    // The shared pointer is copied under the lock and the search runs outside it, so slow disk
    // access does not hold up the getters.
    std::shared_ptr<OBFileNameCase::FolderListings> kept;
    {
        const juce::ScopedLock sl (lock);
        kept = listings;
    }
    return OBFileNameCase::findIgnoringCase (base, relativePath, kept.get());
}

void OBSampleFolders::beginKeepingFolderListings()
{
    auto fresh = std::make_shared<OBFileNameCase::FolderListings>();
    const juce::ScopedLock sl (lock);
    listings = std::move (fresh);
}

void OBSampleFolders::endKeepingFolderListings()
{
    // Declared before the lock, so it is destroyed after the unlock and freeing the listings holds
    // nobody up.
    std::shared_ptr<OBFileNameCase::FolderListings> gone;
    const juce::ScopedLock sl (lock);
    gone = std::move (listings);
}

juce::String OBSampleFolders::getSamplePathOnItsWay() const
{
    const juce::ScopedLock sl (target->lock);
    return target->pathOnItsWay;
}

void OBSampleFolders::sampleFolderFound (const juce::File& folder)
{
    {
        const juce::ScopedLock sl (lock);
        sampleFolder = folder;
    }

    const auto text = folder.getFullPathName();
    int write = 0;
    {
        const juce::ScopedLock sl (target->lock);
        target->pathOnItsWay = text;
        // Numbers this write so that its callback can tell whether a newer one has followed.
        write = ++target->latestWrite;
    }
    std::weak_ptr<TreeTarget> weakTarget = target;

    OBMessageThreadWork::post ([weakTarget, text, write]
    {
        auto t = weakTarget.lock();
        if (t == nullptr)
            return;

        // The source is copied and called without the lock, so other threads need not wait while
        // it runs and the tree's listeners react.
        TreeSource source;
        {
            const juce::ScopedLock sl (t->lock);
            source = t->source;
        }

        if (source != nullptr)
        {
            auto tree = source();
            if (tree.isValid() && tree.getProperty (OBIdentifiers::_samplePath).toString() != text)
                tree.setProperty (OBIdentifiers::_samplePath, text, nullptr);
        }

        // A later write still queued keeps its own path.
        const juce::ScopedLock sl (t->lock);
        // If write 2 is queued when write 1 lands, 2 differs from 1 and the path stays until write
        // 2 clears it.
        if (t->latestWrite == write)
            t->pathOnItsWay.clear();
    });
}
