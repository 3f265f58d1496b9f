#include "OBFileReplace.h"

namespace OBFileReplace
{
    bool replaceWithData (const juce::File& target, const void* data, size_t size)
    {
        // A folder is never replaced (the framework would remove an empty
        // one to put the file in its place).
        if (target.isDirectory())
            return false;

        // Hidden, so that a program killed in the middle leaves no second
        // preset for the browsers to show.
        juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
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
