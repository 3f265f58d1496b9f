#pragma once

#include <JuceHeader.h>

// The program's system temporary folder on Linux: a private per-user folder
// "$TMPDIR/Ombrellophone-<uid>" (TMPDIR falls back to /tmp when unset, not
// absolute or missing). The folder is created with mode 0700; an existing one
// is used only when it is a real folder (not a link) owned by this user, and
// its mode is narrowed to 0700. Otherwise it is refused: get() then gives an
// empty file, and the callers above it report that they have no folder.
class OBSystemTempFolder
{
public:
    static juce::File get();

    // Creates the folder when missing and checks it as above, for an owner
    // given by user id. True when the folder may be used.
    static bool ensurePrivateFolder (const juce::File& folder, unsigned int ownerUserId);

private:
    OBSystemTempFolder() = delete;
};
