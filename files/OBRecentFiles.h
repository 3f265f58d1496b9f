#pragma once

#include <JuceHeader.h>

class OBApplicationProperties;

// One entry of the recent-files list.
struct OBRecentFile
{
    juce::String friendlyName;   // what the menu shows
    juce::URL file;              // the preset or library that was opened
    juce::MemoryBlock bookmark;  // the library bookmark at the time (may be empty)
};

// The presets and libraries opened last, newest first, at most 10, kept in
// the global settings file under "numRecentFiles" and, per entry,
// "recentFileNN" + "FriendlyName" / "Url" / "Bookmark" (NN the index, two
// digits, 00 the newest).
//
// Several instances share the settings file: each keeps its own list and
// writes all of it when it changes, so the last writer wins. Message thread.
class OBRecentFiles
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void recentFilesChanged() {}
    };

    static constexpr int maxEntries = 10;

    explicit OBRecentFiles (OBApplicationProperties& settings);

    // Appends what the settings file holds. A count written by hand outside
    // 0..10 is limited to that range; missing entries read as empty, and so
    // does a bookmark whose text is spoilt.
    void loadFromSettings();

    // Writes the count and every entry and saves the file at once. Keys of
    // entries beyond the count stay in the file, unread.
    void saveToSettings();

    // Puts the entry first unless its address is already listed (then
    // nothing changes at all); keeps the 10 newest, saves and tells the
    // listeners.
    void addFile (const juce::String& friendlyName, const juce::URL& file, const juce::MemoryBlock& bookmark);

    // A preset, library or folder that was renamed or moved (old, new): the
    // entries that name it or lie inside it name the new place, and an entry
    // that showed the old name of the moved entry itself shows the new one.
    // An entry that now names what a newer one names is dropped. Saves and
    // tells the listeners when anything changed.
    void followMovedEntry (const juce::File& oldEntry, const juce::File& newEntry);

    // Empties the list, saves and tells the listeners ("Clear Menu").
    void clear();

    const juce::Array<OBRecentFile>& getEntries() const noexcept { return entries; }

    // "recentFile" + the index padded to two digits + the field name.
    static juce::String keyFor (int index, const juce::String& field);

    void addListener (Listener* l)    { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

private:
    juce::ListenerList<Listener> listeners;
    juce::Array<OBRecentFile> entries;
    OBApplicationProperties& settings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBRecentFiles)
};
