/*
 * Turns dropped paths into local absolute ones, trying in turn an absolute path, the "file:/" form
 * and a leading host name. What fits none of these becomes an empty string, which localPaths
 * leaves out.
 */
#include "files/OBDroppedFiles.h"

namespace
{
    bool isThisMachine (const juce::String& host, const juce::String& thisMachine)
    {
        if (host.equalsIgnoreCase ("localhost"))
            return true;
        if (thisMachine.isEmpty())
            return false;

        const auto shortName = [] (const juce::String& name) { return name.upToFirstOccurrenceOf (".", false, false); };
        // The short names let "studio.local" match "studio".
        return host.equalsIgnoreCase (thisMachine) || shortName (host).equalsIgnoreCase (shortName (thisMachine));
    }
}

namespace OBDroppedFiles
{
juce::String localPath (const juce::String& dropped, const juce::String& thisMachine)
{
    // JUCE counts a leading "~" as absolute, so it is ruled out here.
    if (juce::File::isAbsolutePath (dropped) && ! dropped.startsWithChar ('~'))
        return dropped;

    if (dropped.startsWithIgnoreCase ("file:/"))
        return localPath (dropped.substring (5), thisMachine);

    const auto slash = dropped.indexOfChar ('/');
    // "localhost/tmp/a.wav" has its slash at 9 and gives "/tmp/a.wav".
    if (slash > 0 && isThisMachine (dropped.substring (0, slash), thisMachine))
        return dropped.substring (slash);

    return {};
}

juce::StringArray localPaths (const juce::StringArray& dropped)
{
    const auto thisMachine = juce::SystemStats::getComputerName();
    juce::StringArray paths;
    for (const auto& path : dropped)
        if (const auto local = localPath (path, thisMachine); local.isNotEmpty())
            paths.add (local);
    return paths;
}
}
