#include "library/OBFilenameBox.h"
#include "files/OBFileManager.h"

OBFilenameBox::OBFilenameBox (OBFileManager& fileManager)
{
    presetName.referTo (fileManager.getPresetNameValue());
    presetName.addListener (this);

    const std::pair<juce::Button*, const char*> buttons[] = { { &leftArrow, leftArrowId },
                                                              { &rightArrow, rightArrowId },
                                                              { &nameButton, fileNameId } };
    for (auto [button, id] : buttons)
    {
        button->setComponentID (id);
        button->setName (id);
        addAndMakeVisible (*button);
    }

    nameButton.setButtonText (presetName.toString());
}

OBFilenameBox::~OBFilenameBox()
{
    presetName.removeListener (this);
}

void OBFilenameBox::addListener (juce::Button::Listener* l)
{
    for (auto* b : { &leftArrow, &rightArrow, &nameButton })
    {
        b->removeListener (l);
        b->addListener (l);
    }
}

void OBFilenameBox::removeListener (juce::Button::Listener* l)
{
    for (auto* b : { &leftArrow, &rightArrow, &nameButton })
        b->removeListener (l);
}

void OBFilenameBox::setLeftArrowVisible (bool visible)
{
    if (visible == leftVisible)
        return;
    leftVisible = visible;
    leftArrow.setVisible (visible);
    resized();
}

void OBFilenameBox::setRightArrowVisible (bool visible)
{
    if (visible == rightVisible)
        return;
    rightVisible = visible;
    rightArrow.setVisible (visible);
    resized();
}

void OBFilenameBox::setNameButtonEnabled (bool enabled)
{
    nameButton.setEnabled (enabled);
}

void OBFilenameBox::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0x8c000000));
}

void OBFilenameBox::resized()
{
    auto area = getLocalBounds();
    const int arrowWidth = juce::jmin (30, area.getWidth() / 4);
    auto left = area.removeFromLeft (arrowWidth);
    auto right = area.removeFromRight (arrowWidth);
    leftArrow.setBounds (left);
    rightArrow.setBounds (right);
    nameButton.setBounds (area);
}

void OBFilenameBox::valueChanged (juce::Value&)
{
    nameButton.setButtonText (presetName.toString());
}
