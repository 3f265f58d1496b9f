#pragma once

#include <juce_events/juce_events.h>

// Hands on the display events that wait unread in the X library's own queue.
//
// The framework reads the display connection when its socket has data. Every
// reply the message thread waits for (the mouse position a tooltip or a
// timer asks for, a window's attributes, a property) makes the X library read
// whatever came with it as well, events included, into its queue; the socket
// then has nothing more to say, and those events wait there until the next
// event from the display arrives. A click with nothing after it (a press
// while the mouse keeps still) was taken only when the button was let go or
// the mouse moved. This watcher looks at the queue every pollMs and has the
// framework's own reader take what waits there. The standalone program
// holds one; the editors open in a process (the plug-in's, in a host whose
// run loop calls the framework's readers the same way) share another.
//
// It also asks each display it meets to report a held key's repeats as
// presses only. By default the display sends each repeat as a let-go and a
// press; the framework takes the let-go for part of a repeat only when the
// press already waits in the queue behind it, so now and then a held key
// was let go and pressed again: a note played on the computer keyboard
// stopped and started again about three times a second.
//
// Message thread only; does nothing without a display.
class OBDisplayEventWatcher : private juce::Timer
{
public:
    static constexpr int pollMs = 10;

    OBDisplayEventWatcher();
    ~OBDisplayEventWatcher() override;

private:
    void timerCallback() override;
    void setUpDisplay();

    // The display whose key repeats were last set up (a plug-in's process
    // may close the framework's display and open another).
    void* setUpDisplayHandle = nullptr;

    JUCE_DECLARE_NON_COPYABLE (OBDisplayEventWatcher)
};
