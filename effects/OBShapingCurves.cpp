/*
 * Computes three odd-symmetric curves sample by sample and wraps each one as a callable object.
 */
#include "effects/OBShapingCurves.h"

#include <cmath>

float OBShapingCurves::tanh (float x) noexcept
{
    return std::tanh (x);
}

float OBShapingCurves::fastTanh (float x) noexcept
{
    const float ax = std::abs (x);
    const float x2 = x * x;
    // The first three terms sum in single precision, the rest in double.
    const float head = 1.0f + ax + x2;
    const double denominator = (double) head + 0.66422417311781 * (double) x2 * (double) ax
                             + 0.36483285408241 * (double) x2 * (double) x2;
    // For x = 1 the denominator is about 4.031, giving 0.752 where the true tanh is 0.762.
    const double magnitude = 1.0 - 1.0 / denominator;
    return (float) (x < 0.0f ? -magnitude : magnitude);
}

float OBShapingCurves::atanh (float x) noexcept
{
    const double ax = std::abs ((double) x);
    // For x = 0.5 this is half the logarithm of 3, about 0.549; the input must stay inside -1..1,
    // as the quotient is infinite at either end.
    const double y = 0.5 * std::log1p (2.0 * ax / (1.0 - ax));
    return (float) (x < 0.0f ? -y : y);
}

const OBShapingCurves::Curve OBShapingCurves::tanhCurve { &OBShapingCurves::tanh };
const OBShapingCurves::Curve OBShapingCurves::fastTanhCurve { &OBShapingCurves::fastTanh };
const OBShapingCurves::Curve OBShapingCurves::atanhCurve { &OBShapingCurves::atanh };
