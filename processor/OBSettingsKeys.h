/*
 * Holds the names under which the program's global settings are stored, so that code reading a
 * setting and code writing it can share one spelling. A mistyped constant fails to compile,
 * whereas a mistyped string literal would quietly look up a key that isn't there. Each constant's
 * text is identical to its identifier. Nothing here carries a type, range or default, so whoever
 * reads a key has to supply those.
 */
#pragma once

// Keys of the global settings file "Ombrellophone.xml" (compared without
// regard to case). Other parts keep their own keys in the same file:
// sampleLibraryDirectory, sampleLibraryUrl, numRecentFiles and the
// recentFileNN... entries, loginEmail, loginJwtExpiresAt, loginJwtToken,
// welcomeScreenAlreadyShown, sampleEditorWidth, sampleEditorHeight.
namespace OBSettingsKeys
{
    // The text is what sits in saved settings files: change it and values stored under the old key
    // are no longer found. Renaming the C++ identifier alone has no such effect.
    inline constexpr const char* sampleEngineMode                = "sampleEngineMode";
    inline constexpr const char* sampleEngineAutoMode            = "sampleEngineAutoMode";
    inline constexpr const char* diskStreamingPreloadBufferSize  = "diskStreamingPreloadBufferSize";
    inline constexpr const char* diskStreamingReadBufferSize     = "diskStreamingReadBufferSize";
    inline constexpr const char* maxVoices                       = "maxVoices";
    inline constexpr const char* disableEffectsWhenNotInUse      = "disableEffectsWhenNotInUse";
    inline constexpr const char* detailedLoggingEnabled          = "detailedLoggingEnabled";
    inline constexpr const char* mpeEnabled                      = "mpeEnabled";
    inline constexpr const char* masterPitchBendRange            = "masterPitchBendRange";
    inline constexpr const char* numMPEChannels                  = "numMPEChannels";
    inline constexpr const char* notePitchBendRange              = "notePitchBendRange";
    inline constexpr const char* midiInputChannel                = "midiInputChannel";
    // The five velocityPreprocessor keys line up with the five atomics in OBVelocityPreprocessor,
    // where the one spelled Random here is called randomisation.
    inline constexpr const char* velocityPreprocessorOutLow      = "velocityPreprocessorOutLow";
    inline constexpr const char* velocityPreprocessorOutHigh     = "velocityPreprocessorOutHigh";
    inline constexpr const char* velocityPreprocessorDrive       = "velocityPreprocessorDrive";
    inline constexpr const char* velocityPreprocessorCompression = "velocityPreprocessorCompression";
    inline constexpr const char* velocityPreprocessorRandom      = "velocityPreprocessorRandom";
    inline constexpr const char* mpePressureSensitivity          = "mpePressureSensitivity";
    inline constexpr const char* mpeTimbreSensitivity            = "mpeTimbreSensitivity";
    inline constexpr const char* forceBarebonesLayout            = "forceBarebonesLayout";
    inline constexpr const char* selectSamplesBasedOnAdjustedTuning = "selectSamplesBasedOnAdjustedTuning";
    inline constexpr const char* midiOutputEnabled               = "midiOutputEnabled";
    inline constexpr const char* onscreenKeyboardShouldRespondToComputerKeyboard = "onscreenKeyboardShouldRespondToComputerKeyboard";
    inline constexpr const char* dontQueryForUpdate              = "dontQueryForUpdate";
}
