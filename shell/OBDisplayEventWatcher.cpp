// The X library's declarations and the framework's X layer come with the
// framework's own switch, before anything else includes the module (the X
// headers' macros would clash with the DSP module's names, so this file
// includes no more than it needs); the event loop's entry for a descriptor
// is the one the framework's VST3 wrapper calls from a host's run loop.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>
#include "shell/OBDisplayEventWatcher.h"

namespace
{
    ::Display* getDisplay()
    {
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    }

    // How many events the X library holds read but not yet handed on.
    int countQueuedEvents (::Display* display)
    {
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        return juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready);
    }
}

OBDisplayEventWatcher::OBDisplayEventWatcher()
{
    startTimer (pollMs);
}

OBDisplayEventWatcher::~OBDisplayEventWatcher()
{
    stopTimer();
}

void OBDisplayEventWatcher::timerCallback()
{
    auto* display = getDisplay();
    if (display != nullptr && countQueuedEvents (display) > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (juce::X11Symbols::getInstance()->xConnectionNumber (display));
}
