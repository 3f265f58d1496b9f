#include "shell/OBApplicationProperties.h"
#include "processor/OBLogger.h"
#include "files/OBRegularFile.h"
#include "model/OBValueHelpers.h"
#include "model/OBPathHelpers.h"

OBApplicationProperties::OBApplicationProperties (const juce::String& fileName)
    : options (makeOptions()),
      filePath (fileName.isNotEmpty() ? getSettingsFolder().getChildFile (fileName) : juce::File())
{
}

OBApplicationProperties::~OBApplicationProperties()
{
    userFile.reset();
    commonFile.reset();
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

void OBApplicationProperties::openFiles()
{
    if (options.applicationName.isEmpty())
        return;

    auto makeFile = [this] (bool common)
    {
        auto o = options;
        o.commonToAllUsers = common;
        if (filePath == juce::File())
            return std::make_unique<juce::PropertiesFile> (o);
        filePath.getParentDirectory().createDirectory();

        // Something at the path that is not a regular file (a FIFO would
        // block the read for ever): the settings live in memory only.
        if (filePath.exists() && ! OBRegularFile::isReadable (filePath))
        {
            OBLogger::logError ("The settings file " + filePath.getFullPathName()
                                + " is not a regular file; the settings are not read from it nor saved.");
            return std::make_unique<juce::PropertiesFile> (juce::File(), o);
        }
        return std::make_unique<juce::PropertiesFile> (filePath, o);
    };

    if (userFile == nullptr)
        userFile = makeFile (false);
    if (commonFile == nullptr)
        commonFile = makeFile (true);

    if (userFile != nullptr)
        userFile->setFallbackPropertySet (commonFile.get());
}

juce::PropertiesFile* OBApplicationProperties::getUserSettings()
{
    if (userFile == nullptr)
        openFiles();
    return userFile.get();
}

juce::PropertiesFile* OBApplicationProperties::getCommonSettings()
{
    if (userFile == nullptr)
        openFiles();
    return commonFile.get();
}

bool OBApplicationProperties::saveIfNeeded()
{
    if (userFile != nullptr && ! userFile->saveIfNeeded())
        return false;
    return commonFile == nullptr || commonFile->saveIfNeeded();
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
