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

    inline constexpr int timerPeriodMs           = 100;
    inline constexpr int storeStartDelayMs       = 500;
    inline constexpr int storeStartDelayLiveMs   = 200;
}
