#pragma once

#include <JuceHeader.h>

// Mouse events made up for a component and delivered straight to its
// handlers, so that tests can press, drag, release and double-click without a
// window. Positions are in the component's own coordinates.
namespace OBMouseEvents
{
    inline const juce::ModifierKeys left { juce::ModifierKeys::leftButtonModifier };
    inline const juce::ModifierKeys right { juce::ModifierKeys::rightButtonModifier };

    inline juce::MouseEvent make (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods,
                                  juce::Point<float> downPosition, int clicks = 1, bool dragged = false)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &component, &component, now, downPosition, now, clicks, dragged);
    }

    // Press at `from`, drag through to `to` in a few steps, release at `to`.
    // The release event carries the buttons that were held, as the
    // framework's own do.
    inline void drag (juce::Component& component, juce::Point<float> from, juce::Point<float> to,
                      juce::ModifierKeys buttons = left)
    {
        component.mouseDown (make (component, from, buttons, from));
        for (int step = 1; step <= 4; ++step)
            component.mouseDrag (make (component, from + (to - from) * ((float) step / 4.0f), buttons, from, 1, true));
        component.mouseUp (make (component, to, buttons, from, 1, from != to));
    }

    inline void click (juce::Component& component, juce::Point<float> at, juce::ModifierKeys buttons = left)
    {
        drag (component, at, at, buttons);
    }

    inline void doubleClick (juce::Component& component, juce::Point<float> at)
    {
        click (component, at);
        component.mouseDown (make (component, at, left, at, 2));
        component.mouseUp (make (component, at, left, at, 2));
        component.mouseDoubleClick (make (component, at, left, at, 2));
    }
}
