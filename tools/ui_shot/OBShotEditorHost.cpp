#include "OBShotEditorHost.h"
#include "OBUiShot.h"

#include <iostream>

namespace OBUiShot
{
    int writeRendered (const juce::Image& image, const juce::String& error, const juce::File& out)
    {
        if (! image.isValid())
        {
            std::cerr << "ob-ui-shot: " << error << "\n";
            return 1;
        }
        if (const auto written = writePng (image, out); written.failed())
        {
            std::cerr << "ob-ui-shot: " << written.getErrorMessage() << "\n";
            return 1;
        }
        std::cout << out.getFullPathName() << " (" << image.getWidth() << "x" << image.getHeight() << ")\n";
        return 0;
    }

    //==============================================================================
    SettlingWindow::SettlingWindow (const juce::String& title, int width, int height)
        : juce::DocumentWindow (title, juce::Colours::black, juce::DocumentWindow::closeButton),
          wantedWidth (width), wantedHeight (height)
    {
        setUsingNativeTitleBar (true);
    }

    void SettlingWindow::showContent (juce::Component& c)
    {
        content = &c;
        content->setSize (wantedWidth, wantedHeight);
        setContentNonOwned (content, true);
        centreWithSize (getWidth(), getHeight());
        setVisible (true);
        startTimer (50);
    }

    void SettlingWindow::closeButtonPressed()
    {
        juce::MessageManager::getInstance()->stopDispatchLoop();
    }

    void SettlingWindow::timerCallback()
    {
        ++ticks;
        if (content == nullptr)
            return;
        if (content->getWidth() != wantedWidth || content->getHeight() != wantedHeight)
        {
            steadyTicks = 0;
            if (ticks < ticksToGiveUp)
            {
                setContentComponentSize (wantedWidth, wantedHeight);
                return;
            }
            std::cout << "the window manager keeps the window at " << content->getWidth() << "x"
                      << content->getHeight() << std::endl;
        }
        else if (++steadyTicks < ticksToSettle)
        {
            return;
        }

        stopTimer();
        contentSettled();
    }
}
