#pragma once

#include <stdexcept>
#include <string>

namespace Tunings
{
    // Raised when a scale or keyboard-mapping file cannot be read or does
    // not parse, or when a scale and a mapping give no usable tuning. The
    // message is meant for the user ("Scale error: " + what()).
    class TuningError : public std::runtime_error
    {
    public:
        explicit TuningError (const std::string& message) : std::runtime_error (message) {}
    };
}
