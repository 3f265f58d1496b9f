#pragma once

#include <JuceHeader.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>
#include "shell/OBApplicationProperties.h"

class OBInstanceChannel;
class OBTerminationWatcher;
class OBDisplayEventWatcher;
class OBAudioDeviceWatcher;

// The standalone program: the framework's standalone window and plug-in
// holder around one processor, with a settings file of its own, one instance
// per user (a later launch hands its command line over and ends) and the
// files named on the command line opened. Only the standalone program is
// built with this class.
class OBApplication : public juce::JUCEApplication
{
public:
    OBApplication();
    ~OBApplication() override;

    static juce::JUCEApplicationBase* createApplication();

    const juce::String getApplicationName() override    { return "Ombrellophone"; }
    const juce::String getApplicationVersion() override { return "1.13.0"; }

    // The framework's own check cannot hand a command line over on Linux; the
    // instance channel decides in initialise(), before any window is built.
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;

    // Saves the processor's state, asks every framework modal component to
    // leave its modal state, and quits once there are none (retried every 100 ms).
    void systemRequestedQuit() override;

    juce::StandaloneFilterWindow* createWindow();

    // Opens the file the text names; true when it opened.
    bool openFileFromCommandLine (const juce::String& text);

private:
    OBApplicationProperties settings { "OmbrellophoneStandalone.xml" };
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    std::unique_ptr<OBInstanceChannel> channel;
    std::unique_ptr<OBTerminationWatcher> terminationWatcher;
    // Shared with the editor, which holds the same one.
    std::unique_ptr<juce::SharedResourcePointer<OBDisplayEventWatcher>> displayEventWatcher;
    std::unique_ptr<OBAudioDeviceWatcher> audioDeviceWatcher;

    JUCE_DECLARE_NON_COPYABLE (OBApplication)
};
