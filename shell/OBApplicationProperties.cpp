#include "shell/OBApplicationProperties.h"
#include "processor/OBLogger.h"
#include "files/OBFileReplace.h"
#include "files/OBRegularFile.h"
#include "model/OBValueHelpers.h"
#include "model/OBPathHelpers.h"
#include <map>
#include <mutex>

OBApplicationProperties::OBApplicationProperties (const juce::String& fileName)
    : options (makeOptions()),
      filePath (fileName.isNotEmpty() ? getSettingsFolder().getChildFile (fileName) : juce::File())
{
}

//==============================================================================
// One pair of files per settings path and process. The lock is declared
// first so that it outlives the files, whose destruction saves through it.
struct OBApplicationProperties::SharedFiles
{
    explicit SharedFiles (const juce::File& settingsFile)
        // JUCE places a lock named by an absolute path at that path.
        : processLock (getLockFileFor (settingsFile).getFullPathName()) {}

    ~SharedFiles()
    {
        userFile.reset();
        commonFile.reset();
    }

    juce::InterProcessLock processLock;
    std::unique_ptr<juce::PropertiesFile> userFile, commonFile;
};

namespace
{
    // A settings file whose saves go through the checked replace: the
    // framework's own save takes a short write (a full disk) for success and
    // moves the cut file over the settings. Its timer and its destruction
    // save here too; callers holding a plain pointer save through
    // OBApplicationProperties::saveIfNeeded (file).
    class SettingsFile : public juce::PropertiesFile
    {
    public:
        SettingsFile (const Options& o)
            : juce::PropertiesFile (withoutOwnTimer (o)), processLock (o.processLock),
              doNotSave (o.doNotSave), delayMs (o.millisecondsBeforeSaving),
              asRead (getAllProperties()) {}
        SettingsFile (const juce::File& f, const Options& o)
            : juce::PropertiesFile (f, withoutOwnTimer (o)), processLock (o.processLock),
              doNotSave (o.doNotSave), delayMs (o.millisecondsBeforeSaving),
              asRead (getAllProperties()) {}

        ~SettingsFile() override
        {
            saveTimer.stopTimer();
            saveWhole();
            // What could not be written stays unwritten: the framework's
            // save as it goes would cut the file.
            setNeedsToBeSaved (false);
        }

        bool saveWhole()
        {
            const juce::ScopedLock sl (getLock());
            return ! needsToBeSaved() || save();
        }

        // The key's value here replaces the file's at the next save even
        // when it is the value this copy read (a list written as a whole),
        // and even when nothing else changed here since the last save: the
        // file on disk may hold another copy's value for it.
        void claim (juce::StringRef key)
        {
            const juce::ScopedLock sl (getLock());
            asRead.remove (key);
            setNeedsToBeSaved (true);
        }

    protected:
        void propertyChanged() override
        {
            juce::PropertiesFile::propertyChanged();
            if (delayMs > 0)
                saveTimer.startTimer (delayMs);
            else if (delayMs == 0)
                saveWhole();
        }

    private:
        static Options withoutOwnTimer (Options o)
        {
            o.millisecondsBeforeSaving = -1;
            return o;
        }

        // What the other copies of the program (other hosts, the standalone)
        // wrote since this one last read or wrote the file is kept: the
        // file is read again under the lock, and only the keys this copy
        // set, changed or removed since then take this copy's values.
        // Without a readable file this copy's settings are written whole.
        // This copy goes on reading its own settings (those it applied):
        // like the framework's file it takes no other copy's change in.
        juce::StringPairArray mergedWithFile (const juce::File& file)
        {
            const auto& mine = getAllProperties();
            juce::String text;
            if (! OBRegularFile::readText (file, text))
                return mine;
            auto doc = juce::parseXMLIfTagMatches (text, "PROPERTIES");
            if (doc == nullptr)
                return mine;

            auto merged = mine;   // for its way of comparing keys
            merged.clear();
            for (auto* e : doc->getChildWithTagNameIterator ("VALUE"))
            {
                const auto name = e->getStringAttribute ("name");
                if (name.isNotEmpty())
                    merged.set (name, e->getFirstChildElement() != nullptr
                                          ? e->getFirstChildElement()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                          : e->getStringAttribute ("val"));
            }

            for (int i = 0; i < mine.size(); ++i)
            {
                const auto& key = mine.getAllKeys()[i];
                const auto& value = mine.getAllValues()[i];
                if (! asRead.containsKey (key) || asRead[key] != value)
                    merged.set (key, value);
            }
            for (int i = 0; i < asRead.size(); ++i)
                if (! mine.containsKey (asRead.getAllKeys()[i]))
                    merged.remove (juce::StringRef (asRead.getAllKeys()[i]));
            return merged;
        }

        // The document the framework writes, byte for byte.
        bool save()
        {
            const juce::ScopedLock sl (getLock());
            saveTimer.stopTimer();
            const auto& file = getFile();
            if (doNotSave || file == juce::File() || file.isDirectory()
                || ! file.getParentDirectory().createDirectory())
                return false;

            std::unique_ptr<juce::InterProcessLock::ScopedLockType> pl;
            if (processLock != nullptr)
            {
                pl = std::make_unique<juce::InterProcessLock::ScopedLockType> (*processLock);
                if (! pl->isLocked())
                    return false;
            }

            const auto props = mergedWithFile (file);
            juce::XmlElement doc ("PROPERTIES");
            for (int i = 0; i < props.size(); ++i)
            {
                auto* e = doc.createNewChildElement ("VALUE");
                e->setAttribute ("name", props.getAllKeys()[i]);
                if (auto child = juce::parseXML (props.getAllValues()[i]))
                    e->addChildElement (child.release());
                else
                    e->setAttribute ("val", props.getAllValues()[i]);
            }
            juce::MemoryOutputStream text;
            doc.writeTo (text, {});

            if (! OBFileReplace::replaceWithData (file, text.getData(), text.getDataSize()))
            {
                OBLogger::logError ("The settings file " + file.getFullPathName()
                                    + " could not be written (is the disk full or read-only?); it is left as it was.");
                return false;
            }
            // From here on, keys this copy holds as they are were left alone.
            asRead = getAllProperties();
            setNeedsToBeSaved (false);
            return true;
        }

        struct SaveTimer : public juce::Timer
        {
            explicit SaveTimer (SettingsFile& f) : owner (f) {}
            void timerCallback() override { stopTimer(); owner.saveWhole(); }
            SettingsFile& owner;
        };

        juce::InterProcessLock* const processLock;
        const bool doNotSave;
        const int delayMs;
        juce::StringPairArray asRead;   // the file as this copy last read or wrote it
        SaveTimer saveTimer { *this };
    };

    // The user file. Its fallback holds what the file held when it was read,
    // so a setting removed here would still be found there: a removal takes
    // the key out of the fallback too. The fallback's own list is edited in
    // place, which leaves it unchanged in the framework's eyes, so it never
    // writes its stale copy over the file.
    class UserSettingsFile : public SettingsFile
    {
    public:
        using SettingsFile::SettingsFile;

        void propertyChanged() override
        {
            SettingsFile::propertyChanged();
            auto* fallback = getFallbackPropertySet();
            if (fallback == nullptr)
                return;

            const juce::ScopedLock sl (fallback->getLock());
            auto& theirs = fallback->getAllProperties();
            const auto& mine = getAllProperties();
            for (int i = theirs.size(); --i >= 0;)
                if (! mine.containsKey (theirs.getAllKeys()[i]))
                    theirs.remove (i);
        }
    };

    // On the given file, or where the options alone place it when there is none.
    std::unique_ptr<juce::PropertiesFile> makePropertiesFile (const juce::File* file, const juce::PropertiesFile::Options& o)
    {
        if (o.commonToAllUsers)
            return file == nullptr ? std::make_unique<SettingsFile> (o)
                                   : std::make_unique<SettingsFile> (*file, o);
        return file == nullptr ? std::make_unique<UserSettingsFile> (o)
                               : std::make_unique<UserSettingsFile> (*file, o);
    }

    std::mutex sharedFilesLock;
    std::map<juce::String, std::weak_ptr<OBApplicationProperties::SharedFiles>> sharedFilesByPath;
}

OBApplicationProperties::~OBApplicationProperties()
{
    userFile = commonFile = nullptr;
    shared.reset();
    ownUserFile.reset();
    ownCommonFile.reset();
}

juce::PropertiesFile::Options OBApplicationProperties::makeOptions()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "Ombrellophone";
    o.filenameSuffix = "xml";
    o.folderName = "Quorvane/Ombrellophone";
    o.osxLibrarySubFolder = "Application Support";
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.ignoreCaseOfKeyNames = true;
    o.millisecondsBeforeSaving = 3000;
    o.commonToAllUsers = false;
    o.doNotSave = false;
    return o;
}

juce::File OBApplicationProperties::getSettingsFolder()
{
    return getAppDataFolderPath();
}

juce::File OBApplicationProperties::getLockFileFor (const juce::File& settingsFile)
{
    return settingsFile.getSiblingFile ("." + settingsFile.getFileName() + ".lock");
}

void OBApplicationProperties::openFiles()
{
    if (options.applicationName.isEmpty())
        return;

    auto makeFile = [this] (bool common, juce::InterProcessLock* processLock)
    {
        auto o = options;
        o.commonToAllUsers = common;
        o.processLock = processLock;
        if (filePath == juce::File())
            return makePropertiesFile (nullptr, o);

        // Something at the path that is not a regular file (a FIFO would
        // block the read for ever): the settings live in memory only.
        if (filePath.exists() && ! OBRegularFile::isReadable (filePath))
        {
            OBLogger::logError ("The settings file " + filePath.getFullPathName()
                                + " is not a regular file; the settings are not read from it nor saved.");
            o.processLock = nullptr;
            const juce::File none;
            return makePropertiesFile (&none, o);
        }
        return makePropertiesFile (&filePath, o);
    };

    if (filePath == juce::File())
    {
        if (ownUserFile == nullptr)
            ownUserFile = makeFile (false, nullptr);
        if (ownCommonFile == nullptr)
            ownCommonFile = makeFile (true, nullptr);
        userFile = ownUserFile.get();
        commonFile = ownCommonFile.get();
    }
    else if (shared == nullptr)
    {
        filePath.getParentDirectory().createDirectory();
        const std::lock_guard<std::mutex> sl (sharedFilesLock);
        auto& entry = sharedFilesByPath[filePath.getFullPathName()];
        shared = entry.lock();
        if (shared == nullptr)
        {
            shared = std::make_shared<SharedFiles> (filePath);
            entry = shared;
        }
        if (shared->userFile == nullptr)
            shared->userFile = makeFile (false, &shared->processLock);
        if (shared->commonFile == nullptr)
            shared->commonFile = makeFile (true, &shared->processLock);
        userFile = shared->userFile.get();
        commonFile = shared->commonFile.get();

        for (auto it = sharedFilesByPath.begin(); it != sharedFilesByPath.end();)
            it = it->second.expired() ? sharedFilesByPath.erase (it) : std::next (it);
    }

    if (userFile != nullptr)
        userFile->setFallbackPropertySet (commonFile);
}

juce::PropertiesFile* OBApplicationProperties::getUserSettings()
{
    if (userFile == nullptr)
        openFiles();
    return userFile;
}

juce::PropertiesFile* OBApplicationProperties::getCommonSettings()
{
    if (userFile == nullptr)
        openFiles();
    return commonFile;
}

bool OBApplicationProperties::saveIfNeeded()
{
    if (userFile != nullptr && ! saveIfNeeded (*userFile))
        return false;
    return commonFile == nullptr || saveIfNeeded (*commonFile);
}

void OBApplicationProperties::claim (juce::PropertiesFile& file, juce::StringRef key)
{
    if (auto* own = dynamic_cast<SettingsFile*> (&file))
        own->claim (key);
}

bool OBApplicationProperties::saveIfNeeded (juce::PropertiesFile& file)
{
    if (auto* own = dynamic_cast<SettingsFile*> (&file))
        return own->saveWhole();
    return file.saveIfNeeded();
}

//==============================================================================
namespace
{
    bool findSetting (const juce::PropertiesFile* file, juce::StringRef key, juce::String& text)
    {
        if (file == nullptr || ! file->containsKey (key))
            return false;
        text = file->getValue (key);
        return true;
    }
}

int OBApplicationProperties::readInteger (const juce::PropertiesFile* file, juce::StringRef key, int fallback)
{
    juce::String text;
    return findSetting (file, key, text) ? parseLeadingInteger (text) : fallback;
}

double OBApplicationProperties::readNumber (const juce::PropertiesFile* file, juce::StringRef key, double fallback)
{
    juce::String text;
    return findSetting (file, key, text) ? parseLeadingNumber (text) : fallback;
}

bool OBApplicationProperties::readBoolean (const juce::PropertiesFile* file, juce::StringRef key, bool fallback)
{
    juce::String text;
    return findSetting (file, key, text) ? parseBooleanText (text) : fallback;
}
