/*
 * Keeps a short list of opened files in memory and mirrors it to the user settings. Each change
 * edits the array first, then writes the whole list and only then tells the listeners, so a
 * listener that reads the entries sees the new state. Loading appends without saving or notifying,
 * so calling it on a list that is already filled repeats entries.
 */
#include "files/OBRecentFiles.h"
#include "model/OBPathHelpers.h"
#include "model/OBValueHelpers.h"
#include "shell/OBApplicationProperties.h"

namespace
{
    constexpr const char* countKey = "numRecentFiles";
}

OBRecentFiles::OBRecentFiles (OBApplicationProperties& s) : settings (s) {}

juce::String OBRecentFiles::keyFor (int index, const juce::String& field)
{
    // Index 3 with the field "Url" gives "recentFile03Url". Loading and saving both build their
    // keys here, so a change to the format loses the lists already stored.
    return "recentFile" + juce::String (index).paddedLeft ('0', 2) + field;
}

void OBRecentFiles::loadFromSettings()
{
    auto* file = settings.getUserSettings();
    if (file == nullptr)
        return;

    // A hand-edited count must not make us read (or later write) more than
    // the list can hold, nor a negative number of entries.
    const int count = juce::jlimit (0, maxEntries, OBApplicationProperties::readInteger (file, countKey, 0));

    for (int i = 0; i < count; ++i)
    {
        OBRecentFile entry;
        entry.friendlyName = file->getValue (keyFor (i, "FriendlyName"), {});
        const auto url = file->getValue (keyFor (i, "Url"), {});
        // A missing address gives an empty URL. The entry still takes its place in the list, and
        // followMovedEntry passes over it.
        entry.file = url.isEmpty() ? juce::URL() : juce::URL (url);
        entry.bookmark = decodeBlockText (file->getValue (keyFor (i, "Bookmark"), {}));
        entries.add (entry);
    }
}

void OBRecentFiles::saveToSettings()
{
    auto* file = settings.getUserSettings();
    if (file == nullptr)
        return;

    // The whole list is this copy's, also the entries that are where
    // another copy's list had them: a list made of two would repeat files.
    const auto write = [file] (const juce::String& key, const juce::var& value)
    {
        file->setValue (key, value);
        OBApplicationProperties::claim (*file, key);
    };
    write (countKey, entries.size());
    for (int i = 0; i < entries.size(); ++i)
    {
        const auto& e = entries.getReference (i);
        write (keyFor (i, "FriendlyName"), e.friendlyName);
        write (keyFor (i, "Url"), e.file.toString (true));
        write (keyFor (i, "Bookmark"), e.bookmark.toBase64Encoding());
    }
    settings.saveIfNeeded();
}

void OBRecentFiles::addFile (const juce::String& friendlyName, const juce::URL& file, const juce::MemoryBlock& bookmark)
{
    for (const auto& e : entries)
        if (e.file == file)
            return;

    entries.insert (0, { friendlyName, file, bookmark });
    // With ten entries the insert makes eleven, and removeRange (10, 1) drops the last, which is
    // the oldest.
    if (entries.size() > maxEntries)
        entries.removeRange (maxEntries, entries.size() - maxEntries);

    saveToSettings();
    listeners.call ([] (Listener& l) { l.recentFilesChanged(); });
}

void OBRecentFiles::followMovedEntry (const juce::File& oldEntry, const juce::File& newEntry)
{
    if (oldEntry == juce::File() || newEntry == juce::File() || oldEntry == newEntry)
        return;

    bool changed = false;
    for (auto& e : entries)
    {
        if (e.file.toString (false).isEmpty() || ! e.file.isLocalFile())
            continue;

        // An exact match takes the new place itself, while a file inside a moved folder keeps its
        // relative path: moving /a to /b turns /a/x/p into /b/x/p.
        const auto f = e.file.getLocalFile();
        if (f == oldEntry)
        {
            // A name that differs from the old file name was not derived from it, so it is kept.
            if (e.friendlyName == oldEntry.getFileNameWithoutExtension())
                e.friendlyName = newEntry.getFileNameWithoutExtension();
            e.file = juce::URL (newEntry);
        }
        else if (f.isAChildOf (oldEntry))
            e.file = juce::URL (getChildFileLiterally (newEntry, f.getRelativePathFrom (oldEntry)));
        else
            continue;
        changed = true;
    }
    if (! changed)
        return;

    // The list names each file once, as adding keeps it.
    for (int i = entries.size(); --i > 0;)
        for (int j = 0; j < i; ++j)
            if (entries.getReference (j).file == entries.getReference (i).file)
            {
                // The larger index is the older entry, so the newer one survives. The break is
                // needed because index i no longer names the entry being compared.
                entries.remove (i);
                break;
            }

    saveToSettings();
    listeners.call ([] (Listener& l) { l.recentFilesChanged(); });
}

void OBRecentFiles::clear()
{
    entries.clear();
    saveToSettings();
    listeners.call ([] (Listener& l) { l.recentFilesChanged(); });
}
