#pragma once

#include <JuceHeader.h>

// Moving files and folders to the user's trash, the freedesktop.org way: the
// item is renamed into "Trash/files" of the user's data folder
// ($XDG_DATA_HOME, else ~/.local/share) and described by a ".trashinfo" file
// in "Trash/info" (original path, deletion time), so desktop trash views can
// show and restore it. An item on another file system goes to that file
// system's own trash, ".Trash-<uid>" in its top folder (created private,
// refused when it is a link or someone else's). The item is only ever
// renamed, never copied and deleted: when no rename is possible nothing is
// touched and the call fails.
class OBTrash
{
public:
    // The home trash folder (holding "files" and "info"); not created.
    static juce::File getHomeTrashFolder();

    // Moves the file or folder (a link is moved as the link) to the trash.
    // True when it was moved, or when there was nothing at that path.
    static bool moveToTrash (const juce::File& item);

private:
    OBTrash() = delete;
};
