#include "shell/OBApplication.h"
#include "shell/OBAudioDeviceWatcher.h"
#include "shell/OBCommandLine.h"
#include "shell/OBInstanceChannel.h"
#include "shell/OBQuitSequence.h"
#include "shell/OBTerminationWatcher.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBLogger.h"
#include "model/OBSystemTempFolder.h"
#include <iostream>

namespace
{
    // The framework's window quits straight from its close button; this one
    // goes through systemRequestedQuit like every other way of quitting.
    class OBStandaloneWindow : public juce::StandaloneFilterWindow
    {
    public:
        using juce::StandaloneFilterWindow::StandaloneFilterWindow;

        void closeButtonPressed() override
        {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        }
    };
}

OBApplication::OBApplication() = default;

OBApplication::~OBApplication()
{
    audioDeviceWatcher = nullptr;
    mainWindow = nullptr;
}

juce::JUCEApplicationBase* OBApplication::createApplication()
{
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
    return new OBApplication();
}

void OBApplication::initialise (const juce::String&)
{
    const auto arguments = getCommandLineParameterArray();
    const auto workingDirectory = juce::File::getCurrentWorkingDirectory();

    auto start = OBInstanceChannel::startOrHandOver (OBSystemTempFolder::get(),
                                                     OBCommandLine::makeHandOverText (arguments, workingDirectory),
                                                     [this] (const juce::String& text) { anotherInstanceStarted (text); });
    switch (start.outcome)
    {
        case OBInstanceChannel::Outcome::handedOver:
            quit();
            return;
        case OBInstanceChannel::Outcome::refused:
            std::cerr << "Ombrellophone: " << start.error << std::endl;
            setApplicationReturnValue (1);
            quit();
            return;
        case OBInstanceChannel::Outcome::failed:
            OBLogger::logWarning ("Running without the single-instance channel: " + start.error);
            break;
        case OBInstanceChannel::Outcome::listening:
            channel = std::move (start.channel);
            break;
    }

    terminationWatcher = std::make_unique<OBTerminationWatcher> ([this] { systemRequestedQuit(); });

    // The plug-in holder built next restores nothing.
    if (auto* user = settings.getUserSettings())
        user->setValue ("filterState", juce::String());

    mainWindow.reset (createWindow());
    mainWindow->setVisible (true);
    if (auto* processor = mainWindow->getAudioProcessor())
        audioDeviceWatcher = std::make_unique<OBAudioDeviceWatcher> (mainWindow->pluginHolder->deviceManager,
                                                                     processor->getMainBusNumInputChannels(),
                                                                     processor->getMainBusNumOutputChannels());

    for (const auto& argument : arguments)
        if (openFileFromCommandLine (argument))
            break;
}

void OBApplication::shutdown()
{
    terminationWatcher = nullptr;
    channel = nullptr;
    audioDeviceWatcher = nullptr;
    mainWindow = nullptr;
    settings.saveIfNeeded();
}

void OBApplication::anotherInstanceStarted (const juce::String& commandLine)
{
    openFileFromCommandLine (commandLine);
}

void OBApplication::systemRequestedQuit()
{
    if (mainWindow != nullptr)
        mainWindow->pluginHolder->savePluginState();

    if (OBQuitSequence::dismissFrameworkModals() == 0)
    {
        quit();
        return;
    }

    juce::Timer::callAfterDelay (100, []
    {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    });
}

juce::StandaloneFilterWindow* OBApplication::createWindow()
{
    return new OBStandaloneWindow (getApplicationName(),
                                   juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                                   settings.getUserSettings(), false,
                                   juce::String(), nullptr, {}, false);
}

bool OBApplication::openFileFromCommandLine (const juce::String& text)
{
    if (mainWindow == nullptr)
        return false;
    auto* processor = dynamic_cast<OBAudioProcessor*> (mainWindow->getAudioProcessor());
    if (processor == nullptr)
        return false;
    return OBCommandLine::openFile (processor->getFileManager(), text, juce::File::getCurrentWorkingDirectory());
}

//==============================================================================
juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return OBApplication::createApplication(); }
