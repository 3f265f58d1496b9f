#include "shell/OBModal.h"
#include "shell/OBModalManager.h"
#include "instrument_ui/OBLabel.h"
#include "shell/OBEmbeddedFonts.h"

// Holds the focus in the dialog for its first two seconds: whenever it is
// found outside (the window's late focus-in event gives it back to whatever
// had it before the menu), the target takes it again. Gives up early when
// the dialog is dismissed or covered by another one.
struct OBModal::FocusRetry : private juce::Timer
{
    FocusRetry (OBModal& m, juce::Component& t) : modal (m), target (&t) {}

    void start()
    {
        ticksLeft = settleTicks;
        attempt();
        startTimer (intervalMs);
    }

    static constexpr int intervalMs = 50;
    static constexpr int settleTicks = 40;

private:
    void timerCallback() override
    {
        if (--ticksLeft <= 0)
            stopTimer();
        else
            attempt();
    }

    bool isTopDialog() const
    {
        auto* manager = modal.getModalManager();
        return manager != nullptr && ! manager->getModals().empty()
            && manager->getModals().back().modal.get() == &modal;
    }

    void attempt()
    {
        auto* t = target.getComponent();
        if (t == nullptr || modal.isDismissed() || ! isTopDialog())
        {
            stopTimer();
            return;
        }
        if (! t->isShowing() || modal.hasKeyboardFocus (true))
            return;
        t->grabKeyboardFocus();

        // The window remembers, for its next focus-in event, the component
        // that had the focus when it last lost it (the button that opened
        // the menu), and hands the focus back to it then; that event can
        // come with the next key press, which would go to that button. A
        // loss and gain run here make the dialog the one it remembers.
        if (modal.hasKeyboardFocus (true))
            if (auto* peer = modal.getPeer())
            {
                peer->handleFocusLoss();
                peer->handleFocusGain();
            }
    }

    OBModal& modal;
    juce::Component::SafePointer<juce::Component> target;
    int ticksLeft = 0;
};

OBModal::OBModal()
{
    // Tab and Shift+Tab go round the dialog's own controls and never reach
    // the ones hidden under the backdrop. The panel itself holds the keys
    // while none of its controls has them (the manager gives it the focus
    // when it shows it), so that they stay in the dialog.
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    setWantsKeyboardFocus (true);
}

bool OBModal::keyPressed (const juce::KeyPress& key)
{
    if (! key.isKeyCode (juce::KeyPress::tabKey) || ! hasKeyboardFocus (false))
        return false;

    // From the panel, Tab enters its first control and Shift+Tab its last.
    const auto controls = createKeyboardFocusTraverser()->getAllComponents (this);
    if (! controls.empty())
        (key.getModifiers().isShiftDown() ? controls.back() : controls.front())->grabKeyboardFocus();
    return true;
}

OBModal::~OBModal()
{
    dismissed = true;
    focusRetry.reset();
}

void OBModal::grabFocusWhenShown (juce::Component& target)
{
    focusRetry = std::make_unique<FocusRetry> (*this, target);
    focusRetry->start();
}

bool OBModal::closesOnBackgroundClick()
{
    return closeOnBackgroundClick;
}

void OBModal::showMessage (const juce::String& text)
{
    if (auto* manager = getModalManager())
        manager->showMessage (text);
}

OBModalManager* OBModal::getModalManager() const noexcept
{
    return modalManager.getComponent();
}

juce::Colour OBModal::titleColour()
{
    return juce::Colour::fromFloatRGBA (0.1f, 0.1f, 0.1f, 0.9f);
}

void OBModal::makeTitle (OBLabel& label, const juce::String& text, float fontHeight)
{
    label.setText (text, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.weight = OBEmbeddedFonts::bold;
    label.fixedFontHeight = fontHeight;
    label.setColour (juce::Label::textColourId, titleColour());
    label.updateFont();
}

void OBModal::dismissSelf()
{
    if (dismissed)
        return;
    if (auto* manager = getModalManager())
        manager->dismissModal (this);
}

std::shared_ptr<OBModal> OBModal::keepAlive()
{
    return weak_from_this().lock();
}

void OBModal::setPanelColour (juce::uint32 colour, juce::uint8 alpha) noexcept
{
    panel = juce::Colour (colour).withAlpha (alpha);
}

void OBModal::paint (juce::Graphics& g)
{
    if (panel.isTransparent())
        return;
    g.setColour (panel);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), cornerSize);
}

juce::Rectangle<int> OBModal::getInsetArea() const
{
    return { inset, inset, juce::jmax (0, getWidth() - 2 * inset), juce::jmax (0, getHeight() - 2 * inset) };
}

void OBModal::escapeToManager()
{
    if (modalManager != nullptr)
        modalManager->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
}
