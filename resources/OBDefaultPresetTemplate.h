#pragma once

// The skeleton every imported instrument starts from: an effects section
// (low-pass filter, chorus, reverb) and a one-page panel whose seven knobs
// drive the amplitude envelope and those effects. Both are XML texts,
// compiled in, parsed when an import builds its preset.
namespace OBDefaultPresetTemplate
{
    extern const char* const defaultEffectsTemplate;
    extern const char* const defaultUiTemplate;
}
