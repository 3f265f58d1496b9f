/*
 * Chooses the folder to show for an item and hands it to the desktop; a failed launch is logged as
 * well as reported.
 */
#include "library/OBFileBrowserReveal.h"

#include "files/OBDesktopOpener.h"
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
    // The parent of an empty path is empty too, so there is nothing to open.
    if (folder == juce::File())
        return false;

    if (OBDesktopOpener::showFolder (folder))
        return true;

    OBLogger::logWarning ("Unable to show the folder " + folder.getFullPathName());
    return false;
}
