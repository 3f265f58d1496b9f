#pragma once

#include <JuceHeader.h>

namespace OBUiShot
{
    // A real window for tests that drive it with xdotool. The window manager
    // may map a new window at a size of its own before it takes the one asked
    // for (openbox now and then maps it at 128x128), and then printed
    // geometry would not be the one on screen: the window insists on its
    // content's size and calls settled() once that size has held for a few
    // ticks (or it gave up), then tick() every 100 ms. Closing it ends the
    // message loop.
    class SettlingWindow : public juce::DocumentWindow,
                           private juce::Timer
    {
    public:
        // The content may be a member of the derived class: it is not
        // touched before showAndSettle().
        SettlingWindow (const juce::String& title, juce::Component& content, int width, int height,
                        juce::Colour background = juce::Colours::white)
            : juce::DocumentWindow (title, background, juce::DocumentWindow::closeButton),
              shown (content), wantedWidth (width), wantedHeight (height)
        {
            setUsingNativeTitleBar (true);
        }

        // Shows the content in the window and starts watching its size; call
        // it at the end of the derived class's constructor.
        void showAndSettle()
        {
            shown.setSize (wantedWidth, wantedHeight);
            setContentNonOwned (&shown, true);
            centreWithSize (getWidth(), getHeight());
            setVisible (true);
            startTimer (50);
        }

        void closeButtonPressed() override { juce::MessageManager::getInstance()->stopDispatchLoop(); }

    protected:
        virtual void settled() = 0;
        virtual void tick() {}

    private:
        static constexpr int ticksToSettle = 4;
        static constexpr int ticksToGiveUp = 60;

        void timerCallback() override
        {
            if (isSettled)
            {
                tick();
                return;
            }

            ++ticks;
            if (shown.getWidth() != wantedWidth || shown.getHeight() != wantedHeight)
            {
                steadyTicks = 0;
                if (ticks < ticksToGiveUp)
                {
                    setContentComponentSize (wantedWidth, wantedHeight);
                    return;
                }
                std::cout << "the window manager keeps the window at " << shown.getWidth() << "x"
                          << shown.getHeight() << std::endl;
            }
            else if (++steadyTicks < ticksToSettle)
            {
                return;
            }

            isSettled = true;
            startTimer (100);
            settled();
        }

        juce::Component& shown;
        const int wantedWidth, wantedHeight;
        int ticks = 0, steadyTicks = 0;
        bool isSettled = false;
    };
}
