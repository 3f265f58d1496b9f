#include "shell/OBApplication.h"
#include "shell/OBAudioDeviceWatcher.h"
#include "shell/OBAudioProcessorEditor.h"
#include "shell/OBCommandLine.h"
#include "shell/OBDisplayEventWatcher.h"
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
    //
    // It also stays on the screen as a whole. The framework places it at the
    // kept position limited by the editor's size alone, so its frame reached
    // past the screen's edge; and a window that grows with its editor (the
    // preset editor is far larger than the main view) kept its top-left
    // corner and reached past the edge with its close button.
    class OBStandaloneWindow : public juce::StandaloneFilterWindow,
                               private juce::AsyncUpdater
    {
    public:
        OBStandaloneWindow (const juce::String& title, juce::Colour background, juce::PropertySet* settings)
            : juce::StandaloneFilterWindow (title, background, settings, false, juce::String(), nullptr, {}, false)
        {
            keepOnScreen();
        }

        void closeButtonPressed() override
        {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        }

        void resized() override
        {
            juce::StandaloneFilterWindow::resized();
            // The window manager can give the window a size the editor refuses
            // (below its smallest, or off the preset's aspect ratio): the editor
            // keeps a size it can take, cut off at the window's edge or beside
            // a bare strip, and it changes nothing the framework would follow
            // when it already had that size. Once the window manager is done,
            // the window takes the editor's size again.
            triggerAsyncUpdate();
        }

    protected:
        void childBoundsChanged (juce::Component* child) override
        {
            // Only a size the editor asked for moves the window: while the
            // user drags an edge the window has its size already.
            const auto width = getWidth(), height = getHeight();
            juce::StandaloneFilterWindow::childBoundsChanged (child);
            if (getWidth() != width || getHeight() != height)
                keepOnScreen();
        }

    private:
        void handleAsyncUpdate() override
        {
            if (isMinimised() || isFullScreen() || isKioskMode())
                return;
            auto* content = getContentComponent();
            auto* processor = getAudioProcessor();
            auto* editor = processor != nullptr ? processor->getActiveEditor() : nullptr;
            if (content == nullptr || editor == nullptr || ! content->isParentOf (editor))
                return;
            // The editor's place in the content counts what sits above it (the
            // framework's notification bar).
            const auto needed = content->getLocalArea (editor, editor->getLocalBounds());
            if (needed.getRight() == content->getWidth() && needed.getBottom() == content->getHeight())
            {
                correctionsInARow = 0;
                return;
            }
            // A window manager that holds the window at its own size (a tiling
            // layout) answers each correction with that size again: after a
            // few, the window is left as it is put, rather than asked back and
            // forth without end.
            if (++correctionsInARow > maxCorrectionsInARow)
                return;
            content->setSize (needed.getRight(), needed.getBottom());
        }

        static constexpr int maxCorrectionsInARow = 3;
        int correctionsInARow = 0;

        // Makes the editor small enough for the screen (see
        // OBAudioProcessorEditor::fitIntoMainDisplay), then moves the window,
        // with any frame the window manager puts round it, into the work
        // area of the display it is mostly on; one larger than that area goes
        // to its top-left corner, where the title bar is in reach.
        void keepOnScreen()
        {
            if (auto* processor = getAudioProcessor())
                if (auto* editor = dynamic_cast<OBAudioProcessorEditor*> (processor->getActiveEditor()))
                    editor->fitIntoMainDisplay();

            auto bounds = getBounds();
            juce::BorderSize<int> frame;
            if (auto* peer = getPeer())
                if (const auto size = peer->getFrameSizeIfPresent())
                    frame = *size;
            bounds = frame.addedTo (bounds);

            const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (bounds);
            if (display == nullptr)
                return;
            const auto area = display->userArea;
            const auto x = juce::jlimit (area.getX(), juce::jmax (area.getX(), area.getRight() - bounds.getWidth()), bounds.getX());
            const auto y = juce::jlimit (area.getY(), juce::jmax (area.getY(), area.getBottom() - bounds.getHeight()), bounds.getY());
            if (x != bounds.getX() || y != bounds.getY())
                setTopLeftPosition (x + frame.getLeft(), y + frame.getTop());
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
    displayEventWatcher = std::make_unique<juce::SharedResourcePointer<OBDisplayEventWatcher>>();

    // The plug-in holder built next restores nothing.
    if (auto* user = settings.getUserSettings())
        user->setValue ("filterState", juce::String());

    mainWindow.reset (createWindow());
    mainWindow->setVisible (true);
    // The framework paints a new window for the first time from a timer and
    // sends the window's place to the display once more as it does. By then
    // it can have read the place the window has for a moment while the
    // window manager puts its frame round it (the screen's top-left corner)
    // and taken that as the window's own: the window was moved there for
    // good. Painted now, before any event from the display is handled, the
    // place sent once more is the one the window was given.
    if (auto* peer = mainWindow->getPeer())
        peer->performAnyPendingRepaintsNow();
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
    displayEventWatcher = nullptr;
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
    // Settings not owned by the window; no preferred device or setup, the
    // default channels, MIDI inputs not opened by themselves.
    return new OBStandaloneWindow (getApplicationName(),
                                   juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                                   settings.getUserSettings());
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
