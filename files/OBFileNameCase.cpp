#include "files/OBFileNameCase.h"
#include "files/OBRegularFile.h"
#include "model/OBAsciiCase.h"
#include "model/OBPathHelpers.h"

#include <atomic>
#include <dirent.h>
#include <glib.h>

namespace
{
    bool isAscii (const juce::String& text)
    {
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            if (*p > 127)
                return false;
        return true;
    }

    // A Mac writes "é" as "e" and a combining accent, a preset made
    // elsewhere as one letter, and the Mac's file system takes either for
    // the other.
    juce::String composed (const juce::String& name) { return OBFileNameCase::withComposedLetters (name); }

    std::atomic<juce::int64> foldersListed { 0 };

    // Calls back with the name of each entry of the folder. Only names are
    // read, so that a large folder costs one listing and no look at each entry.
    template <typename Callback>
    void forEachEntryName (const juce::File& folder, Callback&& callback)
    {
        auto* dir = ::opendir (folder.getFullPathName().toRawUTF8());
        if (dir == nullptr)
            return;

        ++foldersListed;
        while (const auto* entry = ::readdir (dir))
        {
            const auto entryName = juce::String::fromUTF8 (entry->d_name);
            if (entryName != "." && entryName != "..")
                callback (entryName);
        }
        ::closedir (dir);
    }

    // The entries of the folder whose name equals the given one ignoring
    // letter case and the form of accented letters.
    void addEntriesNamed (const juce::File& folder, const juce::String& name, juce::Array<juce::File>& out)
    {
        const auto composedName = composed (name);
        forEachEntryName (folder, [&] (const juce::String& entryName)
        {
            if (OBAsciiCase::equal (entryName, name)
                || ((! isAscii (entryName) || ! isAscii (name)) && OBAsciiCase::equal (composed (entryName), composedName)))
                out.addIfNotAlreadyThere (getChildFileLiterally (folder, entryName));
        });
    }
}

juce::int64 OBFileNameCase::getNumFoldersListed() { return foldersListed.load(); }

const OBFileNameCase::FolderListings::Listing& OBFileNameCase::FolderListings::listingOf (const juce::File& folder)
{
    const auto key = folder.getFullPathName();
    if (const auto found = listings.find (key); found != listings.end())
        return found->second;

    auto& listing = listings[key];
    forEachEntryName (folder, [&listing] (const juce::String& entryName)
    {
        listing.byFolded.emplace (OBAsciiCase::toLower (entryName), entryName);
        if (! isAscii (entryName))
            listing.byComposedFolded.emplace (OBAsciiCase::toLower (composed (entryName)), entryName);
    });
    return listing;
}

void OBFileNameCase::FolderListings::addEntriesNamed (const juce::File& folder, const juce::String& name,
                                                      juce::Array<juce::File>& out)
{
    // The same matches as a listing of its own finds: the name ignoring
    // case, or, where either name has letters beyond ASCII, the composed
    // forms ignoring case.
    const juce::ScopedLock sl (lock);
    const auto& listing = listingOf (folder);
    const auto composedKey = OBAsciiCase::toLower (composed (name));

    auto addAll = [&] (const std::multimap<juce::String, juce::String>& names, const juce::String& key)
    {
        const auto range = names.equal_range (key);
        for (auto at = range.first; at != range.second; ++at)
            out.addIfNotAlreadyThere (getChildFileLiterally (folder, at->second));
    };

    addAll (listing.byFolded, OBAsciiCase::toLower (name));
    addAll (listing.byComposedFolded, composedKey);
    if (! isAscii (name))
        addAll (listing.byFolded, composedKey);
}

namespace
{
    juce::String normalised (const juce::String& name, GNormalizeMode mode)
    {
        if (isAscii (name))
            return name;
        auto* text = g_utf8_normalize (name.toRawUTF8(), -1, mode);
        if (text == nullptr)
            return name;
        const auto result = juce::String::fromUTF8 (text);
        g_free (text);
        return result;
    }
}

juce::String OBFileNameCase::withComposedLetters (const juce::String& name)   { return normalised (name, G_NORMALIZE_NFC); }
juce::String OBFileNameCase::withDecomposedLetters (const juce::String& name) { return normalised (name, G_NORMALIZE_NFD); }

juce::File OBFileNameCase::findIgnoringCase (const juce::File& base, const juce::String& relativePath,
                                             FolderListings* listings)
{
    if (base.getFullPathName().isEmpty() || relativePath.isEmpty() || juce::File::isAbsolutePath (relativePath))
        return {};

    auto parts = juce::StringArray::fromTokens (relativePath, "/", {});
    parts.removeEmptyStrings (false);
    if (parts.isEmpty())
        return {};

    // Every folder (then file) the path can lead to so far: more than one
    // when a folder name matches several folders ignoring case.
    juce::Array<juce::File> reached { base };
    for (int i = 0; i < parts.size(); ++i)
    {
        const auto& part = parts[i];
        const bool last = i == parts.size() - 1;
        juce::Array<juce::File> next;

        for (const auto& at : reached)
        {
            if (part == ".")
                next.addIfNotAlreadyThere (at);
            else if (part == "..")
                next.addIfNotAlreadyThere (at.getParentDirectory());
            else if (listings != nullptr)
                listings->addEntriesNamed (at, part, next);
            else
                addEntriesNamed (at, part, next);
        }

        next.removeIf ([last] (const juce::File& f) { return last ? ! OBRegularFile::isReadable (f) : ! f.isDirectory(); });
        if (next.isEmpty())
            return {};
        reached = std::move (next);
    }

    return reached.size() == 1 ? reached.getFirst() : juce::File();
}
