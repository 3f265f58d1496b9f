/*
 * Fills two lookup tables from a pair of inverse curves at construction and copies the atomic
 * settings into the plain struct the velocity curve takes.
 */
#include "processor/OBVelocityPreprocessor.h"

float OBVelocityPreprocessor::expandCurve (float x) noexcept
{
    // A negative base with exponent 0.2 would give NaN, so the lower half is computed from -d and
    // mirrored.
    const auto d = x - 0.5f;
    return d > 0.0f ? std::pow (d, 0.2f) / 1.74f + 0.5f
                    : 0.5f - std::pow (-d, 0.2f) / 1.74f;
}

float OBVelocityPreprocessor::compressCurve (float x) noexcept
{
    const auto d = x - 0.5f;
    // An odd power keeps the sign of d, so no mirroring is needed.
    return std::pow (1.74f * d, 5.0f) + 0.5f;
}

OBVelocityPreprocessor::OBVelocityPreprocessor()
{
    expandTable.initialise (expandCurve, 0.0f, 1.0f, (size_t) tableSize);
    compressTable.initialise (compressCurve, 0.0f, 1.0f, (size_t) tableSize);
}

OBVelocityCurve::Settings OBVelocityPreprocessor::getSettings() const noexcept
{
    OBVelocityCurve::Settings settings;
    settings.outputLow = outLow.load();
    settings.outputHigh = outHigh.load();
    settings.drive = drive.load();
    settings.compression = compression.load();
    settings.random = randomisation.load();
    return settings;
}
