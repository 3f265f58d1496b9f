#pragma once

#include <functional>

// Three shaping curves available to every module, as callable objects; the
// shared velocity-curve tables are filled from them.
struct OBShapingCurves
{
    using Curve = std::function<float (float)>;

    // The hyperbolic tangent (tables over -20..20).
    static float tanh (float x) noexcept;
    // A rational approximation of tanh (tables over -20..20): sign(x) ·
    // (1 - 1 / (1 + |x| + x² + 0.66422417311781·x²·|x| + 0.36483285408241·x⁴)).
    static float fastTanh (float x) noexcept;
    // The inverse hyperbolic tangent (tables over 0.001..0.999).
    static float atanh (float x) noexcept;

    static const Curve tanhCurve;
    static const Curve fastTanhCurve;
    static const Curve atanhCurve;
};
