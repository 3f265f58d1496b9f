#pragma once

#include <JuceHeader.h>

// Folders of the program and searches for preset and library files. No state,
// no locks; any thread.

//==============================================================================
// File searches

// What findFilesMatching lists (the framework's File::TypesOfFileToFind values).
enum OBFileKinds
{
    obFindFolders = 1,
    obFindFiles = 2,
    obFindFilesAndFolders = 3
};

// Entries of the folder of the given kinds matching any pattern of the list
// (split at ",", ";" and "|"; double quotes protect those characters). Each
// pattern is searched in turn, so an entry matching two patterns is listed
// twice. Names beginning with "." are never listed. Wildcards ignore letter
// case, as on the file systems presets are made on. depth 0 searches the
// folder alone, depth 1 also its sub-folders, and so on. Each folder's
// entries come by name, letter case aside, its own before its sub-folders'.
juce::Array<juce::File> findFilesMatching (const juce::File& folder, int depth, int kinds, const juce::String& patternList);

// Whether the folder's entries can be read at all: a folder the user may not
// read lists nothing, which is not the same as holding nothing.
bool canListFolder (const juce::File& folder);

// The entry at a relative path below the folder, taken literally. Never
// File::getChildFile for a name that comes from a user, a disk or an archive:
// it takes a path beginning with "~" for one in a home folder.
juce::File getChildFileLiterally (const juce::File& folder, const juce::String& relativePath);

// The ".obpreset" files of the folder and of its sub-folders.
juce::Array<juce::File> findPresetFiles (const juce::File& folder);

// Loose presets, library archives, bundle files and zip files, and each
// library folder (an ".obbundle" folder, or one holding "OBLibraryInfo.xml")
// listed once as itself instead of the files inside it.
juce::Array<juce::File> findPresetsAndLibraries (const juce::File& folder, int depth);

// The URL's decoded text from its last "." on (the whole text when there is no
// "." after the first character), without trailing "/".
juce::String getFileExtension (const juce::URL& url);

// The extension that decides what kind of file this is: the last name's text
// from its last "." on, in lower case ("" when the name has no "."). Files
// from other systems often end in upper case ("Piano.OBPRESET", "Kit.SFZ"):
// they are the same kinds of file. Names keep their own letters elsewhere.
juce::String getFileTypeExtension (const juce::URL& url);
juce::String getFileTypeExtension (const juce::File& file);

// File chooser patterns ("*.obpreset;*.zip", split at ";" and ",") with the
// upper-case form of each added: the framework's own dialog and the desktop
// ones compare patterns with case on this system.
juce::String withUpperCasePatterns (const juce::String& patterns);

//==============================================================================
// Folders

// The user's roaming application-data folder: an absolute $XDG_CONFIG_HOME,
// else the framework's user application-data folder (~/.config). Every
// settings file, the database, the log and "Sample Libraries" live below it.
juce::File getUserApplicationDataDirectory();

// "Quorvane/Ombrellophone" in the user's application-data folder, created and
// tested for writing; falls back to getProductAppDataFolder.
juce::File getAppDataFolder();

// "Ombrellophone" in the application-data folder (not created).
juce::File getProductAppDataFolder();

// "Quorvane/Ombrellophone" in the application-data folder (not created, not tested).
juce::File getAppDataFolderPath();

// "Sample Libraries" in getAppDataFolder (not created).
juce::File getDefaultSampleLibraryFolder();

// "Ombrellophone" in the system temporary folder (created when missing; the
// system temporary folder itself when that fails). An empty file when the
// system temporary folder is refused (see OBSystemTempFolder).
juce::File getTempFolder();

// "Images" in getTempFolder (created when missing); an empty file, with an
// error logged, when it cannot be created.
juce::File getThumbnailFolder();

// A "temp_<hex>" folder path in getTempFolder that does not exist yet; an
// empty file when there is no temporary folder.
juce::File getUniqueTempDirectory();

// getUniqueTempDirectory, created. An empty file (and an error logged) when the
// folder could not be created: callers must check for it.
juce::File createTempDirectory();
