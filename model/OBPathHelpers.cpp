#include "model/OBPathHelpers.h"
#include "model/OBAsciiCase.h"
#include "model/OBSystemTempFolder.h"
#include "processor/OBLogger.h"

#include <algorithm>
#include <set>
#include <dirent.h>
#include <sys/stat.h>

namespace
{
    // The name with each byte that is not part of valid UTF-8 written as %XX.
    juce::String escapedName (const std::string& bytes)
    {
        juce::String text;
        for (size_t i = 0; i < bytes.size(); ++i)
        {
            const auto c = (unsigned char) bytes[i];
            const auto length = c < 0x80 ? 1 : (c & 0xe0) == 0xc0 ? 2 : (c & 0xf0) == 0xe0 ? 3 : (c & 0xf8) == 0xf0 ? 4 : 0;
            if (length > 0 && i + (size_t) length <= bytes.size()
                 && juce::CharPointer_UTF8::isValidString (bytes.data() + i, length))
            {
                text += juce::String::fromUTF8 (bytes.data() + i, length);
                i += (size_t) length - 1;
            }
            else
            {
                text += "%" + OBAsciiCase::toUpper (juce::String::toHexString ((int) c).paddedLeft ('0', 2));
            }
        }
        return text;
    }

    // Whether the entry at this path is reported for the first time in the
    // current log file: a folder is listed again for each kind of entry, each
    // search and each refresh of the browser, and its log is not to repeat
    // the same name.
    bool firstReportOf (const juce::String& path)
    {
        static juce::CriticalSection lock;
        static std::set<juce::String> reported;
        static juce::File reportedIn;
        const auto logFile = OBLogger::getInstance()->getLogFile();
        const juce::ScopedLock sl (lock);
        if (logFile != reportedIn)
        {
            reported.clear();
            reportedIn = logFile;
        }
        return reported.insert (path).second;
    }

    // One entry of a folder as read from the disk: its name and whether it
    // is a folder (a link counts as what it leads to).
    struct ListedEntry
    {
        juce::String name;
        bool isFolder = false;
    };

    // A folder's entries by name, letter case aside (as the file systems
    // presets are made on list them), not in the order the disk keeps them:
    // the browser and the preset arrows show and step in this order, the
    // same in every locale.
    bool comesBefore (const ListedEntry* a, const ListedEntry* b)
    {
        const auto blind = OBAsciiCase::compare (a->name, b->name);
        return blind != 0 ? blind < 0 : a->name.compare (b->name) < 0;
    }

    // The folder's entries of the given kinds, in the order the disk keeps
    // them. The folder is read once and each entry examined once: the browser
    // opens folders of tens of thousands of samples on the message thread.
    //
    // Names beginning with "." are left out. So is an entry whose name is not
    // valid UTF-8: the framework's strings read such a byte as the start of a
    // longer character and swallow the bytes after it (an extension, a "/",
    // the end of the name). FIFOs, sockets and devices are left out too:
    // opening a FIFO to read it waits for a writer. An entry that cannot be
    // examined (a link to nothing) is kept as a file, as the framework lists it.
    std::vector<ListedEntry> listEntries (const juce::File& folder, int kinds)
    {
        std::vector<ListedEntry> entries;
        const auto& folderPath = folder.getFullPathName();
        auto* dir = ::opendir (folderPath.toRawUTF8());
        if (dir == nullptr)
            return entries;

        while (const auto* de = ::readdir (dir))
        {
            const std::string name (de->d_name);
            if (name.empty() || name[0] == '.')
                continue;

            // The type the folder gives is the entry's own, so only links
            // (and entries of a file system that gives none) are examined.
            bool isFolder = de->d_type == DT_DIR;
            if (de->d_type != DT_REG && de->d_type != DT_DIR)
            {
                struct stat info;
                const bool examined = ::fstatat (::dirfd (dir), de->d_name, &info, 0) == 0;
                if (examined && ! S_ISREG (info.st_mode) && ! S_ISDIR (info.st_mode))
                    continue;
                isFolder = examined && S_ISDIR (info.st_mode);
            }
            if ((kinds & (isFolder ? juce::File::findDirectories : juce::File::findFiles)) == 0)
                continue;

            if (! juce::CharPointer_UTF8::isValidString (name.data(), (int) name.size()))
            {
                const auto shown = escapedName (name);
                if (firstReportOf (juce::File::addTrailingSeparator (folderPath) + shown))
                    OBLogger::logWarning ("Left out \"" + shown + "\" in " + folderPath
                                          + ": its name is not valid UTF-8 (rename it to show it)");
                continue;
            }

            entries.push_back ({ juce::String::fromUTF8 (name.data(), (int) name.size()), isFolder });
        }
        ::closedir (dir);
        return entries;
    }

    // A pattern "*.ext" (or "*") with no other wildcard is matched as the end
    // of the name, without trying it at each position of the name. Its letter
    // case is folded for A to Z only, as file types are everywhere else: the
    // general matcher's folding follows the locale, and in a host that took
    // a Turkish one "Strings.OBLIBRARY" did not end in ".oblibrary".
    struct NamePattern
    {
        explicit NamePattern (const juce::String& p) : pattern (p), tail (p.substring (1))
        {
            plainTail = pattern.startsWithChar ('*') && ! tail.containsAnyOf ("*?");
        }

        bool matches (const juce::String& name) const
        {
            if (! plainTail)
                return name.matchesWildcard (pattern, true);

            return OBAsciiCase::endsWith (name, tail);
        }

        juce::String pattern, tail;
        bool plainTail = false;
    };

    // Each pattern's matches by name, then the sub-folders' in turn. Only
    // what matches is sorted: a folder of samples holds few presets.
    void appendMatches (const juce::File& folder, int depth, int kinds, const juce::StringArray& patterns,
                        juce::Array<juce::File>& result)
    {
        if (! folder.isDirectory())
            return;

        const auto entries = listEntries (folder, depth > 0 ? kinds | juce::File::findDirectories : kinds);
        const auto parent = juce::File::addTrailingSeparator (folder.getFullPathName());
        const auto sortedWhere = [&entries] (auto&& keep)
        {
            std::vector<const ListedEntry*> kept;
            for (const auto& entry : entries)
                if (keep (entry))
                    kept.push_back (&entry);
            std::sort (kept.begin(), kept.end(), comesBefore);
            return kept;
        };

        for (const auto& pattern : patterns)
        {
            if (pattern.isEmpty())
                continue;
            const NamePattern namePattern (pattern);
            const auto matches = sortedWhere ([&] (const ListedEntry& e)
            {
                return (kinds & (e.isFolder ? juce::File::findDirectories : juce::File::findFiles)) != 0
                    && namePattern.matches (e.name);
            });
            for (const auto* entry : matches)
                result.add (juce::File (parent + entry->name));
        }

        if (depth > 0)
            for (const auto* sub : sortedWhere ([] (const ListedEntry& e) { return e.isFolder; }))
                appendMatches (juce::File (parent + sub->name), depth - 1, kinds, patterns, result);
    }

    bool isLibraryFolder (const juce::File& folder)
    {
        return folder.hasFileExtension (".obbundle") || folder.getChildFile ("OBLibraryInfo.xml").existsAsFile();
    }

    // "+" becomes a blank and "%" with two hexadecimal digits that byte. When
    // the decoded bytes are not valid UTF-8 the escapes are left as they are
    // (the framework's decoder would hand such bytes on and later string
    // operations would read past their end).
    juce::String decodeUrlEscapes (const juce::String& text)
    {
        const auto withBlanks = text.replaceCharacter ('+', ' ');
        const std::string source = withBlanks.toStdString();

        std::string bytes;
        bytes.reserve (source.size());
        for (size_t i = 0; i < source.size(); ++i)
        {
            const int high = i + 2 < source.size() && source[i] == '%' ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (juce::uint8) source[i + 1]) : -1;
            const int low = high >= 0 ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (juce::uint8) source[i + 2]) : -1;

            if (high >= 0 && low >= 0)
            {
                bytes.push_back ((char) ((high << 4) | low));
                i += 2;
            }
            else
            {
                bytes.push_back (source[i]);
            }
        }

        if (! juce::CharPointer_UTF8::isValidString (bytes.data(), (int) bytes.size()))
            return withBlanks;
        return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
    }

}

juce::File getUserApplicationDataDirectory()
{
    // JUCE 7 reads ~/.config/user-dirs.dirs but not the environment variable.
    const auto xdg = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    if (juce::File::isAbsolutePath (xdg))
        return juce::File (xdg);
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}

//==============================================================================
bool canListFolder (const juce::File& folder)
{
    auto* dir = ::opendir (folder.getFullPathName().toRawUTF8());
    if (dir == nullptr)
        return false;
    ::closedir (dir);
    return true;
}

juce::Array<juce::File> findFilesMatching (const juce::File& folder, int depth, int kinds, const juce::String& patternList)
{
    juce::StringArray patterns;
    patterns.addTokens (patternList, ",;|", "\"");
    for (auto& p : patterns)
        p = p.unquoted();

    juce::Array<juce::File> result;
    appendMatches (folder, depth, kinds & juce::File::findFilesAndDirectories, patterns, result);
    return result;
}

juce::File getChildFileLiterally (const juce::File& folder, const juce::String& relativePath)
{
    return juce::File (folder.getFullPathName() + "/" + relativePath);
}

juce::Array<juce::File> findPresetFiles (const juce::File& folder)
{
    return findFilesMatching (folder, 1, obFindFiles, "*.obpreset");
}

juce::Array<juce::File> findPresetsAndLibraries (const juce::File& folder, int depth)
{
    auto result = findFilesMatching (folder, depth, obFindFiles, "*.obpreset;*.oblibrary;*.obbundle;*.zip");

    for (const auto& sub : findFilesMatching (folder, depth, obFindFolders, "*"))
    {
        if (! isLibraryFolder (sub))
            continue;

        result.removeIf ([&sub] (const juce::File& f) { return f.isAChildOf (sub); });
        result.add (sub);
    }

    return result;
}

juce::String getFileExtension (const juce::URL& url)
{
    auto text = decodeUrlEscapes (url.toString (false));

    const int dot = text.lastIndexOfChar ('.');
    if (dot > 0)
        text = text.substring (dot);

    while (text.endsWithChar ('/'))
        text = text.dropLastCharacters (1);

    return text;
}

juce::String getFileTypeExtension (const juce::URL& url)
{
    auto text = decodeUrlEscapes (url.toString (false));
    while (text.endsWithChar ('/'))
        text = text.dropLastCharacters (1);

    const auto name = text.fromLastOccurrenceOf ("/", false, false);
    const int dot = name.lastIndexOfChar ('.');
    return dot < 0 ? juce::String() : OBAsciiCase::toLower (name.substring (dot));
}

juce::String getFileTypeExtension (const juce::File& file)
{
    return OBAsciiCase::toLower (file.getFileExtension());
}

juce::String withUpperCasePatterns (const juce::String& patterns)
{
    juce::StringArray list;
    list.addTokens (patterns, ";,", "\"");
    list.trim();
    list.removeEmptyStrings();

    const auto given = list.size();
    for (int i = 0; i < given; ++i)
        list.addIfNotAlreadyThere (OBAsciiCase::toUpper (list[i]));
    return list.joinIntoString (";");
}

//==============================================================================
juce::File getAppDataFolder()
{
    auto folder = getAppDataFolderPath();

    if (! folder.exists() && ! folder.createDirectory().wasOk())
        return getProductAppDataFolder();

    const auto testFile = folder.getNonexistentChildFile ("test-file", ".tmp", false);
    if (! testFile.create().wasOk())
        return getProductAppDataFolder();

    testFile.deleteFile();
    return folder;
}

juce::File getProductAppDataFolder()
{
    return getUserApplicationDataDirectory().getChildFile ("Ombrellophone");
}

juce::File getAppDataFolderPath()
{
    return getUserApplicationDataDirectory().getChildFile ("Quorvane/Ombrellophone");
}

juce::File getDefaultSampleLibraryFolder()
{
    return getAppDataFolder().getChildFile ("Sample Libraries");
}

juce::File getTempFolder()
{
    const auto systemTemp = OBSystemTempFolder::get();
    if (systemTemp == juce::File())
        return {};

    const auto candidate = systemTemp.getChildFile ("Ombrellophone");
    if (candidate.isDirectory())
        return candidate;
    if (candidate.exists())
        return systemTemp;
    return candidate.createDirectory().wasOk() ? candidate : systemTemp;
}

juce::File getThumbnailFolder()
{
    const auto tempFolder = getTempFolder();
    if (tempFolder == juce::File())
    {
        OBLogger::logError ("Unable to create a thumbnail directory: there is no temporary folder.");
        return {};
    }

    const auto folder = tempFolder.getChildFile ("Images");
    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
    {
        OBLogger::logError ("Unable to create a thumbnail directory at " + folder.getFullPathName());
        return {};
    }

    return folder;
}

juce::File getUniqueTempDirectory()
{
    const auto tempFolder = getTempFolder();
    if (tempFolder == juce::File())
        return {};

    thread_local juce::Random random = []
    {
        juce::Random r;
        r.setSeedRandomly();
        return r;
    }();

    // A 32-bit name space: an endless run of taken names means something else
    // is wrong, so give up after many tries.
    for (int attempt = 0; attempt < 10000; ++attempt)
    {
        const auto candidate = tempFolder.getChildFile ("temp_" + juce::String::toHexString ((juce::uint32) random.nextInt()));
        if (! candidate.exists())
            return candidate;
    }

    return {};
}

juce::File createTempDirectory()
{
    const auto folder = getUniqueTempDirectory();

    if (folder == juce::File() || ! folder.createDirectory().wasOk())
    {
        OBLogger::logError ("createTempDirectory() cannot create a temporary folder"
                            + (folder == juce::File() ? juce::String() : " at " + folder.getFullPathName()));
        return {};
    }

    return folder;
}
