#include "library/OBFileBrowserReveal.h"

#include "files/OBLibraryManager.h"
#include "processor/OBLogger.h"

juce::File OBFileBrowserReveal::getFolderToOpen (const juce::File& item)
{
    if (item.isDirectory() && ! OBLibraryManager::isSampleLibrary (item))
        return item;
    return item.getParentDirectory();
}

bool OBFileBrowserReveal::reveal (const juce::File& item)
{
    const auto folder = getFolderToOpen (item);
    if (folder == juce::File())
        return false;

    // The program's one way of starting a desktop program: the executable
    // and each argument apart, never a command line.
    juce::ChildProcess opener;
    if (opener.start (juce::StringArray { "xdg-open", folder.getFullPathName() }, 0))
        return true;

    OBLogger::logWarning ("Unable to show the folder " + folder.getFullPathName());
    return false;
}
