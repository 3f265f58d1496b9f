// The X library's declarations and the framework's X layer come with the
// framework's own switch, before anything else includes the module (the X
// headers' macros would clash with the DSP module's names, so this file
// includes no more than it needs); the event loop's entry for a descriptor
// is the one the framework's VST3 wrapper calls from a host's run loop.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>
#include "shell/OBDisplayEventWatcher.h"

#include <dlfcn.h>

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

    // Has the display send a held key's repeats as presses alone, with no
    // let-go between them. The framework opens the X library itself at run
    // time and has no entry for this call: it is taken from the library the
    // framework loaded (and left alone when that has none).
    void reportKeyRepeatsAsPresses (::Display* display)
    {
        auto* library = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
        if (library == nullptr)
            return;

        using SetDetectableAutoRepeat = Bool (*) (::Display*, Bool, Bool*);
        if (auto* setDetectableAutoRepeat = reinterpret_cast<SetDetectableAutoRepeat> (::dlsym (library, "XkbSetDetectableAutoRepeat")))
        {
            juce::XWindowSystemUtilities::ScopedXLock xLock;
            Bool supported = False;
            setDetectableAutoRepeat (display, True, &supported);
        }
        ::dlclose (library);
    }
}

OBDisplayEventWatcher::OBDisplayEventWatcher()
{
    setUpDisplay();
    startTimer (pollMs);
}

OBDisplayEventWatcher::~OBDisplayEventWatcher()
{
    stopTimer();
}

void OBDisplayEventWatcher::setUpDisplay()
{
    auto* display = getDisplay();
    if (display == nullptr || display == setUpDisplayHandle)
        return;

    setUpDisplayHandle = display;
    reportKeyRepeatsAsPresses (display);
}

void OBDisplayEventWatcher::timerCallback()
{
    // The framework opens its display when the first window needs it, which
    // can be after this watcher started.
    setUpDisplay();

    auto* display = getDisplay();
    if (display != nullptr && countQueuedEvents (display) > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (juce::X11Symbols::getInstance()->xConnectionNumber (display));
}
