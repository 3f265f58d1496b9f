// The host state: the preset tree as XML with the per-instance settings as
// underscore attributes of its root, and its restore through the load road
// once the processor's start-up delay has passed.
#include "files/OBFileManager.h"
#include "model/OBAsciiCase.h"

#include "engine/OBTuningManager.h"
#include "library/OBDatabase.h"
#include "model/OBIdentifiers.h"
#include "model/OBPathHelpers.h"
#include "model/OBPresetFormat.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBLogger.h"

namespace id = OBIdentifiers;

namespace
{
    constexpr int strippedLevels = 10;

    // The tree as XML, node for node as the framework's createXml writes it,
    // but without the attributes whose names begin with "_" on the root and
    // down to strippedLevels below it when they are not wanted. One pass:
    // writing them all and taking them out again, each looked up along its
    // element's list, cost more than writing a large preset's tree.
    juce::XmlElement* createXml (const juce::ValueTree& tree, bool withUnderscoreAttributes, int level)
    {
        auto* xml = new juce::XmlElement (tree.getType());
        const bool strip = ! withUnderscoreAttributes && level <= strippedLevels;
        for (int i = 0; i < tree.getNumProperties(); ++i)
        {
            const auto name = tree.getPropertyName (i);
            const auto& value = tree.getProperty (name);
            if (auto* block = value.getBinaryData())
                xml->setAttribute ("base64:" + name.toString(), block->toBase64Encoding());
            else if (! (strip && name.toString().startsWithChar ('_')))
                xml->setAttribute (name, value.toString());
        }

        // Prepending from the last child keeps each addition at the head of
        // the list rather than walking to its end.
        for (int i = tree.getNumChildren(); --i >= 0;)
            xml->prependChildElement (createXml (tree.getChild (i), withUnderscoreAttributes, level + 1));
        return xml;
    }

    // The framework's binary form (what copyXmlToBinary wrote: a magic
    // number, the text's length, the text) read as getXmlFromBinary reads
    // it, through the guard every document from outside passes: a project
    // file can come from anyone.
    std::unique_ptr<juce::XmlElement> xmlFromBinary (const void* data, int sizeInBytes)
    {
        constexpr juce::uint32 magicXmlNumber = 0x21324356;
        if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magicXmlNumber)
            return nullptr;

        const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
        if (length <= 0)
            return nullptr;
        return OBPresetFormat::parseDocument (juce::String::fromUTF8 (static_cast<const char*> (data) + 8,
                                                                      juce::jmin (sizeInBytes - 8, length)));
    }

    juce::File fileFromStatePath (const juce::String& text)
    {
        const auto path = text.replaceCharacter ('\\', '/');
        return path.isNotEmpty() && juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    }

    juce::File localFileOf (const juce::String& addressText)
    {
        if (addressText.isEmpty())
            return {};
        const juce::URL url (addressText);
        return url.isLocalFile() ? url.getLocalFile() : juce::File();
    }
}

//==============================================================================
void OBFileManager::setPresetName (const juce::String& name)
{
    presetName = name;
}

void OBFileManager::showNoPresetLoaded()
{
    setPresetName (processor.getProductNameAndVersion());
    currentPresetFavourite = false;
    publishStateFields();
}

// The addresses and the bookmark are copy-constructed, never copy-assigned:
// the framework's block assignment hands memcpy a null pointer when the block
// is empty (no address, no bookmark), which is undefined even for no bytes.
OBFileManager::StateFields OBFileManager::captureStateFields()
{
    const auto& tuning = processor.getTuningManager();
    return { presetName.toString(), currentPresetAddress, currentLibraryAddress, currentSampleLibraryId,
             libraryBookmark, tuning.getKeyboardMappingFile(), tuning.getScaleFile(), tuning.getReferenceFrequency() };
}

void OBFileManager::publishStateFields()
{
    auto f = captureStateFields();
    const juce::ScopedLock sl (stateFieldsLock);
    publishedStateFields = std::move (f);
}

juce::ValueTree OBFileManager::stateTreeToWrite()
{
    // copyState takes the holder's lock only while it copies the tree.
    auto& holder = processor.getValueTreeState();
    // On the message thread, or with it held by this thread's lock (it then
    // writes nothing meanwhile, and would never answer a request): the tree
    // itself, which nothing changes while it is written, with no copy.
    if (juce::MessageManager::existsAndIsCurrentThread() || juce::MessageManager::existsAndIsLockedByCurrentThread())
        return holder.state;

    // The tree is only ever written on the message thread (a load posts the
    // sound's file details there as it goes): copied on a host's thread in
    // that moment, a node could be read half-changed, and the host crash or
    // save a state that does not read back. The copy is made on the message
    // thread. One that does not answer in time (blocked, perhaps on this
    // very host thread, and writing nothing) leaves the copy to this thread.
    struct Copy
    {
        juce::WaitableEvent done;
        juce::ValueTree tree;
    };
    auto copy = std::make_shared<Copy>();
    juce::WeakReference<OBFileManager> weak (this);
    const bool posted = juce::MessageManager::callAsync ([weak, copy]
    {
        if (auto* manager = weak.get())
            copy->tree = manager->processor.getValueTreeState().copyState();
        copy->done.signal();
    });
    if (posted && copy->done.wait (OBProcessorConfig::hostStateCopyTimeoutMs))
        return copy->tree;
    return holder.copyState();
}

std::unique_ptr<juce::XmlElement> OBFileManager::getStateAsXml (bool withStateAttributes)
{
    // Read before the tree is taken: a write landing in between is then in
    // it, and one still queued is named below.
    const auto samplePathOnItsWay = processor.getSampleFolders().getSamplePathOnItsWay();

    const auto tree = stateTreeToWrite();
    auto xml = std::unique_ptr<juce::XmlElement> (tree.isValid() ? createXml (tree, withStateAttributes, 0)
                                                                 : new juce::XmlElement (OBProcessorConfig::stateTreeType));
    if (! withStateAttributes)
        return xml;

    const auto f = [this]
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
            return captureStateFields();
        const juce::ScopedLock sl (stateFieldsLock);
        return StateFields (publishedStateFields);
    }();

    // The sample folder the load found reaches the tree on the message
    // thread, after the load has reported complete; a host saving in that
    // moment must still get it, or a project opened from an archive cannot
    // find its samples once the archive's temporary folder has gone.
    if (samplePathOnItsWay.isNotEmpty())
        xml->setAttribute (id::_samplePath, samplePathOnItsWay);

    xml->setAttribute (id::_presetName, f.presetName);
    xml->setAttribute (id::_libraryUrl, f.presetAddress.toString (true));
    xml->setAttribute (id::_libraryCanonicalUrl, f.libraryAddress.toString (true));
    xml->setAttribute (id::_sampleLibraryId, f.sampleLibraryId);
    xml->setAttribute (id::_libraryBookmark, f.bookmark.toBase64Encoding());
    // A scale or mapping the preset names itself but that was reset since
    // is written as an empty name: the restore would otherwise take the
    // preset's file again.
    auto writeTuningFile = [&xml] (const juce::Identifier& runTime, const juce::Identifier& stored, const juce::File& file)
    {
        if (file != juce::File())
            xml->setAttribute (runTime, file.getFullPathName());
        else if (xml->getStringAttribute (stored).isNotEmpty())
            xml->setAttribute (runTime, juce::String());
    };
    writeTuningFile (id::_tuningKbmFile, id::tuningKbmFile, f.kbmFile);
    writeTuningFile (id::_tuningSclFile, id::tuningSclFile, f.sclFile);
    xml->setAttribute (id::_tuningA69Frequency, f.referenceFrequency);

    const auto& v = processor.getVelocityPreprocessor();
    xml->setAttribute (id::_velocityPreprocessorOutLow, v.outLow.load());
    xml->setAttribute (id::_velocityPreprocessorOutHigh, v.outHigh.load());
    xml->setAttribute (id::_velocityPreprocessorDrive, (double) v.drive.load());
    xml->setAttribute (id::_velocityPreprocessorCompression, (double) v.compression.load());
    xml->setAttribute (id::_velocityPreprocessorRandom, v.randomisation.load());
    xml->setAttribute (id::_mpeTimbreSensitivity, (double) processor.getMpeTimbreSensitivity());
    xml->setAttribute (id::_mpePressureSensitivity, (double) processor.getMpePressureSensitivity());
    return xml;
}

void OBFileManager::getStateInformation (juce::MemoryBlock& destination)
{
    {
        const juce::ScopedLock sl (awaitedStateLock);
        if (! awaitedHostState.isEmpty())
        {
            destination = awaitedHostState;
            return;
        }
    }

    if (auto xml = getStateAsXml (true))
        juce::AudioProcessor::copyXmlToBinary (*xml, destination);
}

juce::String OBFileManager::getStateAsText (bool withStateAttributes)
{
    auto xml = getStateAsXml (withStateAttributes);
    return xml != nullptr ? xml->toString() : juce::String();
}

//==============================================================================
void OBFileManager::setStateInformation (const void* data, int sizeInBytes)
{
    {
        const juce::ScopedLock sl (hostStateLock);
        pendingHostState = xmlFromBinary (data, sizeInBytes);
        ++restoreGeneration;   // an archive unpacking for the old state is of no use now
        const juce::ScopedLock awaited (awaitedStateLock);
        if (pendingHostState == nullptr)
        {
            awaitedHostState.reset();
            OBLogger::logDebug ("setStateInformation(): Unable to get XML from binary data. Not storing the data or anything");
            return;
        }
        awaitedHostState.replaceAll (data, (size_t) sizeInBytes);
        OBLogger::logDebug ("setStateInformation(): Data seems valid.");
    }

    if (getElapsedMilliseconds (processor) > (float) processor.getStoreStartDelay())
    {
        // The start-up load must not run as well.
        initialLoadDone = true;
        if (juce::MessageManager::existsAndIsCurrentThread())
        {
            loadStateInformationAsNeeded();
        }
        else
        {
            juce::WeakReference<OBFileManager> weak (this);
            juce::MessageManager::callAsync ([weak]
            {
                if (auto* fm = weak.get())
                    fm->loadStateInformationAsNeeded();
            });
        }
        return;
    }

    OBLogger::logDebug ("setStateInformation(): We are still in the embargo stage.");
}

void OBFileManager::setPendingHostState (std::unique_ptr<juce::XmlElement> state)
{
    const juce::ScopedLock sl (hostStateLock);
    pendingHostState = std::move (state);
}

bool OBFileManager::hasPendingHostState() const
{
    const juce::ScopedLock sl (hostStateLock);
    return pendingHostState != nullptr;
}

void OBFileManager::loadStateInformationAsNeeded()
{
    if (getElapsedMilliseconds (processor) <= (float) processor.getStoreStartDelay())
    {
        OBLogger::logDebug ("loadStateInformationAsNeeded() called but we are still in embargo period");
        return;
    }

    const juce::ScopedLock sl (hostStateLock);
    if (pendingHostState == nullptr)
    {
        OBLogger::logDebug ("loadStateInformationAsNeeded() called but stateInformationXml is null");
        return;
    }
    OBLogger::logDebug ("loadStateInformationAsNeeded() called and we are out of embargo period");

    // This restore replaces one still waiting for its archive.
    ++restoreGeneration;
    restorePendingHostState (nullptr);
}

void OBFileManager::unpackForRestore (const juce::File& archive)
{
    const int generation = restoreGeneration.load();
    loadState.status = OBLoadingProgress::readingDocument;
    loadState.fraction = 0.0;
    const auto previousName = currentPresetAddress.getFileName();
    listeners.call ([&] (Listener& l) { l.sampleLibraryLoadingBegins (previousName); });

    const auto freeSpace = libraryManager.getFreeSpaceReader();
    juce::WeakReference<OBFileManager> weak (this);

    // The task may use this manager: its destructor waits for the task.
    unpackingThread.addTask ([this, weak, archive, freeSpace, generation]
    {
        auto work = makeBackgroundWork (restoreGeneration, generation, freeSpace);
        const auto unpacked = OBLibraryManager::unzipLibraryToTempDir (juce::URL (archive), work);

        juce::MessageManager::callAsync ([weak, unpacked, generation]
        {
            auto* manager = weak.get();
            if (manager != nullptr && manager->restoreGeneration.load() == generation)
            {
                const juce::ScopedLock sl (manager->hostStateLock);
                if (manager->pendingHostState != nullptr)
                {
                    manager->restorePendingHostState (&unpacked);
                    return;
                }
            }
            if (unpacked != juce::File())
                unpacked.deleteRecursively();
        });
    });
}

void OBFileManager::restorePendingHostState (const juce::File* unpackedArchive)
{
    // The stored document itself is moved to the folder found, so that a
    // second restore of it does not unpack an archive again.
    auto* document = pendingHostState.get();
    const auto name = document->getStringAttribute (id::_presetName);
    auto sampleFolder = fileFromStatePath (document->getStringAttribute (id::_samplePath));
    const auto libraryText = document->getStringAttribute (id::_libraryCanonicalUrl);
    const auto libraryFile = localFileOf (libraryText);

    bool unresolved = false;
    if (sampleFolder == juce::File() || ! sampleFolder.isDirectory())
    {
        unresolved = true;

        if (OBAsciiCase::equal (libraryFile.getFileExtension(), ".oblibrary"))
        {
            // The state was saved while the library was open from its archive:
            // unpack it again when its temporary folder has gone, on the
            // unpacking thread; the restore goes on once it is done.
            if (sampleFolder.getFileName().startsWith ("temp_") && libraryFile.existsAsFile())
            {
                if (unpackedArchive == nullptr)
                {
                    unpackForRestore (libraryFile);
                    return;
                }
                const auto unpacked = *unpackedArchive;
                if (unpacked != juce::File() && unpacked.exists())
                {
                    database.touchTempDirectory (unpacked.getFullPathName());
                    relocateRestoredState (*document, unpacked, sampleFolder);
                    unresolved = false;
                }
            }
        }
        else
        {
            juce::Array<juce::URL> candidates;
            if (! currentLibraryAddress.isEmpty())
                candidates.add (currentLibraryAddress);
            if (libraryText.isNotEmpty())
            {
                const auto productId = juce::URL (libraryText).getFileName();
                if (productId.isNotEmpty())
                    for (const auto& row : database.getSampleLibraryForProduct (productId))
                        candidates.add (row.fileUrl);
            }

            for (const auto& candidate : candidates)
            {
                const auto c = candidate.isLocalFile() ? candidate.getLocalFile() : juce::File();
                if (c != juce::File() && c.isDirectory() && ! OBAsciiCase::equal (c.getFileExtension(), ".oblibrary"))
                {
                    relocateRestoredState (*document, c, sampleFolder);
                    unresolved = false;
                    break;
                }
            }
        }
    }

    loadStateFromXML (document, {}, {}, {}, name, sampleFolder, OBLoadOrigin::startUp);

    if (unresolved)
        loadState.sampleFolderUnresolved = true;

    // From here the preset tree is the restored state (or, when the load
    // refused the document, the preset that stayed).
    cancelAwaitedRestore();
}

void OBFileManager::cancelAwaitedRestore()
{
    ++restoreGeneration;
    const juce::ScopedLock awaited (awaitedStateLock);
    awaitedHostState.reset();
}

void OBFileManager::relocateRestoredState (juce::XmlElement& state, const juce::File& newFolder, juce::File& sampleFolder)
{
    state.setAttribute (id::_samplePath, newFolder.getFullPathName());
    const auto preset = localFileOf (state.getStringAttribute (id::_libraryUrl));
    const auto relative = preset.getRelativePathFrom (sampleFolder);
    sampleFolder = newFolder;

    if (preset != juce::File() && relative.isNotEmpty() && ! juce::File::isAbsolutePath (relative))
    {
        const auto moved = newFolder.getChildFile (relative);
        // The preset must stay inside the new folder: a relative path that
        // climbs out of it names a file of some other folder.
        if (moved.existsAsFile() && moved.isAChildOf (newFolder))
            state.setAttribute (id::_libraryUrl, juce::URL (moved).toString (true));
    }
}
