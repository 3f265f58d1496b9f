#pragma once

#include <JuceHeader.h>

// A settings store on one fixed file in the program's settings folder:
// $XDG_CONFIG_HOME (else ~/.config) + "/Quorvane/Ombrellophone/" + the file name.
// XML, key names compared without regard to case, saved 3 s after a change.
//
// The store keeps two properties files on that one path: the user file and a
// "common" file that is the user file's fallback. Both read the same file, so
// the fallback never supplies a value the user file lacks; the system-wide
// location the framework would pick for a common file is never used.
//
// Every store of a process on the same path shares one pair of files, so two
// processors of one host (or the standalone's two stores) never save stale
// copies over each other's changes; the last store to go deletes them. Saves
// and reloads take a lock beside the settings file that other processes of
// the same user honour as well. A save reads the file again under that lock
// and writes only the keys this process set, changed or removed since it
// last wrote the file; the other processes' settings stay as they wrote
// them (the last writer of each key wins). A store reads the settings it
// opened with and its own changes, never another process's later ones.
//
// Message thread only (each properties file guards its reads and writes with
// its own lock, so a single read from another thread is safe).
class OBApplicationProperties : public juce::ApplicationProperties
{
public:
    explicit OBApplicationProperties (const juce::String& fileName);
    ~OBApplicationProperties();

    static juce::PropertiesFile::Options makeOptions();

    // The folder every settings file of the program lives in: $XDG_CONFIG_HOME
    // when it is an absolute path, else ~/.config, + "Quorvane/Ombrellophone".
    static juce::File getSettingsFolder();

    // Creates the user file and the common one and makes the common one the
    // user file's fallback. Does nothing for files that are already open.
    void openFiles();

    // Opens both files on first use; may return nullptr when no file could be made.
    juce::PropertiesFile* getUserSettings();
    juce::PropertiesFile* getCommonSettings();

    // Saves the user file if it has unsaved changes, then the common file
    // (only when the user file is absent or saved without failure).
    bool saveIfNeeded();

    // One file of a store saved if it has unsaved changes; false when it
    // could not be written whole, the file on disk then being as it was.
    // Use this, not the file's own saveIfNeeded, which can cut the file.
    static bool saveIfNeeded (juce::PropertiesFile& file);

    // Makes the key's value in this file replace the one on disk at the next
    // save even when it equals what this copy read there (the file then has
    // something to save). A save otherwise keeps what other copies of the
    // program wrote to keys this copy left alone; a group of keys written as
    // a whole claims each of them.
    static void claim (juce::PropertiesFile& file, juce::StringRef key);

    const juce::File& getFilePath() const noexcept { return filePath; }

    // A setting read through the program's own number reader (never the
    // framework's): an absent key, or no file, gives the fallback; a present
    // value that holds no number reads as 0 (false for a flag).
    static int readInteger (const juce::PropertiesFile* file, juce::StringRef key, int fallback);
    static double readNumber (const juce::PropertiesFile* file, juce::StringRef key, double fallback);
    static bool readBoolean (const juce::PropertiesFile* file, juce::StringRef key, bool fallback);

    // The file other processes are kept out by while one saves or reads the
    // settings file at the given path.
    static juce::File getLockFileFor (const juce::File& settingsFile);

    struct SharedFiles;

private:
    juce::PropertiesFile::Options options;
    juce::File filePath;
    std::shared_ptr<SharedFiles> shared;   // for a store on a path
    std::unique_ptr<juce::PropertiesFile> ownUserFile, ownCommonFile;   // for a store without one
    juce::PropertiesFile* userFile = nullptr;
    juce::PropertiesFile* commonFile = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBApplicationProperties)
};
