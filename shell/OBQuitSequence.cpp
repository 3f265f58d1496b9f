#include "shell/OBQuitSequence.h"

int OBQuitSequence::dismissFrameworkModals()
{
    // Index 0 is the most recent.
    auto& modals = *juce::ModalComponentManager::getInstance();
    const int numModals = modals.getNumModalComponents();
    juce::Array<juce::Component::SafePointer<juce::Component>> active;
    for (int i = numModals; --i >= 0;)
        active.add (modals.getModalComponent (i));

    // Leaving may delete a later one.
    for (auto& c : active)
        if (c != nullptr)
            c->exitModalState (0);

    return numModals;
}
