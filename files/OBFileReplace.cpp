#include "OBFileReplace.h"

namespace
{
    // Hidden, so that a program killed in the middle leaves no second
    // preset for the browsers to show, and named after the target. The
    // target's own name is cut when the additions would make the whole
    // longer than a name may be: a target whose name just fits could
    // otherwise never be written.
    juce::File makeTemporaryFile (const juce::File& target)
    {
        const auto extension = target.getFileExtension();
        const auto tail = "_temp" + juce::String::toHexString (juce::Random().nextInt());
        auto stem = target.getFileNameWithoutExtension();
        const auto added = 1 + (int) (tail.getNumBytesAsUTF8() + extension.getNumBytesAsUTF8());
        while (stem.isNotEmpty() && (int) stem.getNumBytesAsUTF8() + added > OBFileReplace::longestNameBytes)
            stem = stem.dropLastCharacters (1);
        return target.getParentDirectory().getNonexistentChildFile ("." + stem + tail, extension, false);
    }
}

namespace OBFileReplace
{
    bool replaceWithData (const juce::File& target, const void* data, size_t size)
    {
        // A folder is never replaced (the framework would remove an empty
        // one to put the file in its place).
        if (target.isDirectory())
            return false;

        juce::TemporaryFile temporary (target, makeTemporaryFile (target));
        {
            juce::FileOutputStream out (temporary.getFile());
            if (! out.openedOk())
                return false;
            if (size > 0 && ! out.write (data, size))
                return false;
            out.flush();   // flushes the buffer and syncs the file
            if (out.getStatus().failed())
                return false;
        }

        // A write the disk took only in part returns its count without an
        // error: what reached the file is the test.
        if (temporary.getFile().getSize() != (juce::int64) size)
            return false;
        return temporary.overwriteTargetFileWithTemporary();
    }
}
