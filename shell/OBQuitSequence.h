#pragma once

#include <JuceHeader.h>

// Steps of the standalone program's quit that need no window. Message thread.
namespace OBQuitSequence
{
    // Asks every framework modal component (dialogs, menus; not the editor's
    // own modals), the earliest shown first, to leave its modal state with
    // the result 0. Gives how many there were: the quit waits until none is left.
    int dismissFrameworkModals();
}
