#pragma once

// Limits and fixed names of the processor, in one place.
namespace OBProcessorConfig
{
    inline constexpr const char* productName    = "Ombrellophone";
    inline constexpr const char* productVersion = OB_PRODUCT_VERSION; // "1.13.0"

    inline constexpr int numAuxOutputBuses   = 16;
    inline constexpr int numOutputBuses      = 1 + numAuxOutputBuses; // main + 16 aux
    inline constexpr int numGenericParameters = 32;
    inline constexpr int numHostParameters   = 2 + numGenericParameters;   // 34

    inline constexpr const char* stateTreeType  = "Ombrellophone";
    inline constexpr const char* settingsFileName = "Ombrellophone.xml";
    // The one program's name while no preset is loaded.
    inline constexpr const char* defaultProgramName = "Default";

    inline constexpr int timerPeriodMs           = 100;
    inline constexpr int storeStartDelayMs       = 500;
    inline constexpr int storeStartDelayLiveMs   = 200;
    inline constexpr int randomNotesPeriodMs     = 250;
    inline constexpr double bypassFadeSeconds    = 0.005;
    inline constexpr int randomNotesHistory      = 15;
    inline constexpr int loadingThreadStopTimeoutMs = 1000;
    // How long a host's save on another thread waits for the message thread
    // to copy the preset tree.
    inline constexpr int hostStateCopyTimeoutMs = 2000;

    // Engine limits that settings read from the file are held to.
    inline constexpr int minVoices = 1, maxVoices = 500;
    inline constexpr int minStreamingBufferSize = 4096, maxStreamingBufferSize = 262144;
}
