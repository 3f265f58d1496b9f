/*
 * Defines one global juce::Identifier for each entry of the shared list by expanding
 * OBIdentifierList.inc, then offers lookups by number over families of them. Controller names are
 * put together once per family from a prefix and a number, while the output lookups point straight
 * at the list's own globals. A number outside a table's range gives the shared `invalid`
 * identifier instead of reading past the array. The order of definitions matters: the controller
 * tables are built while this unit's statics are initialised, after `invalid`.
 */
#include "model/OBIdentifiers.h"

namespace OBIdentifiers
{
   #define OB_IDENTIFIER(name, text) const juce::Identifier name (text);
   #include "model/OBIdentifierList.inc"
   #undef OB_IDENTIFIER

    namespace
    {
        const juce::Identifier invalid;

        using ControllerTable = std::array<juce::Identifier, numControllers>;

        // Identifiers are pooled strings, so these are the same names as the
        // onLoCC0.. globals above.
        ControllerTable makeControllerTable (const char* prefix)
        {
            ControllerTable table;
            for (int i = 0; i < numControllers; ++i)
                table[(size_t) i] = juce::Identifier (juce::String (prefix) + juce::String (i));
            return table;
        }

        const juce::Identifier& byNumber (const ControllerTable& table, int number)
        {
            // Number 127 reads the last entry; 128 and -1 both give `invalid`, so the returned
            // reference stays good for the whole run.
            return number >= 0 && number < numControllers ? table[(size_t) number] : invalid;
        }
    }

    const juce::Identifier& onLoCC (int c) { static const auto t = makeControllerTable ("onLoCC"); return byNumber (t, c); }
    const juce::Identifier& onHiCC (int c) { static const auto t = makeControllerTable ("onHiCC"); return byNumber (t, c); }
    const juce::Identifier& loCC (int c)   { static const auto t = makeControllerTable ("loCC"); return byNumber (t, c); }
    const juce::Identifier& hiCC (int c)   { static const auto t = makeControllerTable ("hiCC"); return byNumber (t, c); }

    const juce::Identifier& outputTarget (int o)
    {
        static const juce::Identifier* table[] = { &output1Target, &output2Target, &output3Target, &output4Target,
                                                   &output5Target, &output6Target, &output7Target, &output8Target };
        // Outputs count from 1 and the array from 0: output 8 reads table[7], while 0 and 9 give
        // `invalid`.
        return o >= 1 && o <= 8 ? *table[o - 1] : invalid;
    }

    const juce::Identifier& outputVolume (int o)
    {
        static const juce::Identifier* table[] = { &output1Volume, &output2Volume, &output3Volume, &output4Volume,
                                                   &output5Volume, &output6Volume, &output7Volume, &output8Volume };
        return o >= 1 && o <= 8 ? *table[o - 1] : invalid;
    }

    namespace
    {
        // Build the controller tables during static initialisation, so that the
        // first lookup (possibly on the audio thread) neither allocates nor
        // takes the identifier pool's lock.
        [[maybe_unused]] const bool controllerTablesBuilt = (onLoCC (0), onHiCC (0), loCC (0), hiCC (0), true);
    }

    const juce::Array<juce::Identifier>& all()
    {
        // Filled on the first call by copying the globals, so they must be constructed by then; a
        // static initialiser elsewhere is too early to call this.
        static const juce::Array<juce::Identifier> list {
           #define OB_IDENTIFIER(name, text) name,
           #include "model/OBIdentifierList.inc"
           #undef OB_IDENTIFIER
        };
        return list;
    }
}
