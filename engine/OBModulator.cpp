/*
 * Holds a modulator's shared state and turns an element's binding children into OBBinding objects
 * that all get the same input range.
 */
#include "engine/OBModulator.h"

#include "model/OBIdentifiers.h"
#include "processor/OBBinding.h"

OBModulator::OBModulator()
    : bindings (std::make_shared<BindingList>()), typeName (OBIdentifiers::unknown)
{
}

OBModulator::~OBModulator() = default;

void OBModulator::rebuildBindings (const juce::ValueTree& element, OBInstrument* owner,
                                   double inputMin, double inputMax)
{
    auto list = std::make_shared<BindingList>();
    for (const auto& child : element)
    {
        if (! child.hasType (OBIdentifiers::binding))
            continue;

        auto b = std::make_unique<OBBinding> (owner);
        b->setBindingTree (child);
        b->inputMin = inputMin;
        b->inputMax = inputMax;
        list->push_back (std::move (b));
    }
    // Swapped in only once complete; references from getBindings() taken earlier die with the old
    // list unless another owner holds it.
    bindings = std::move (list);
}
