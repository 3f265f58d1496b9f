#include "instrument_ui/OBPresetPicture.h"
#include "files/OBPictureReader.h"

#include <sys/stat.h>

namespace OBPresetPicture
{
bool isRegularFile (const juce::File& file)
{
    if (file == juce::File())
        return false;

    // stat follows links, so a link to a regular file counts and a link to a
    // device does not.
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

juce::Image load (const juce::File& file)
{
    if (! isRegularFile (file))
        return {};
    return OBPictureReader::loadCached (file);
}
}
