#pragma once

#include <JuceHeader.h>

#include <cmath>
#include <iostream>

// Small pieces the command-line tools share for reading their arguments:
// a help request, numbers read whole (so "abc" or "12x" is refused instead
// of read as 0 or 12), and an output path checked before anything is
// written (a folder given as the output is never replaced by the file).
namespace OBToolArguments
{
    inline bool isHelp (const juce::String& argument)
    {
        return argument == "--help" || argument == "-h";
    }

    // Prints a tool's usage text: asked for (--help), on standard output
    // with status 0; otherwise on standard error after the problem, if any,
    // with the status given (2 unless the tool says otherwise).
    inline int usage (const char* tool, const char* text, bool asked, const juce::String& problem = {}, int status = 2)
    {
        if (asked)
        {
            std::cout << text;
            return 0;
        }
        if (problem.isNotEmpty())
            std::cerr << tool << ": " << problem << "\n";
        std::cerr << text;
        return status;
    }

    // The whole text is one finite number from low to high.
    inline bool readNumber (const juce::String& text, double& out,
                            double low = -1.0e300, double high = 1.0e300)
    {
        const auto t = text.trim();
        if (t.isEmpty() || ! t.containsOnly ("0123456789.+-eE") || ! t.containsAnyOf ("0123456789"))
            return false;
        const auto value = t.getDoubleValue();
        if (! std::isfinite (value) || value < low || value > high)
            return false;
        out = value;
        return true;
    }

    // The whole text is one whole number from low to high (an optional
    // leading minus).
    inline bool readInteger (const juce::String& text, int& out, int low, int high)
    {
        const auto t = text.trim();
        const auto digits = t.startsWithChar ('-') ? t.substring (1) : t;
        if (digits.isEmpty() || ! digits.containsOnly ("0123456789") || digits.length() > 10)
            return false;
        const auto value = t.getLargeIntValue();
        if (value < low || value > high)
            return false;
        out = (int) value;
        return true;
    }

    // Why the file cannot be an output (empty when it can): an existing
    // folder would be removed by the framework's replace when empty.
    inline juce::String outputProblem (const juce::File& file)
    {
        if (file.isDirectory())
            return file.getFullPathName() + " is a folder, not a file";
        return {};
    }
}
