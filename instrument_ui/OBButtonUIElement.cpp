/*
 * Shows one of two child buttons, text or image, that share the same bounds, and ties the current
 * state to the element's `value` property. A click just writes the next index into the tree; the
 * tree listener picks that up and passes setState to applyOrDefer. setState then changes the face
 * and writes the index back with this listener left out, so it does not trigger itself. Property
 * changes also leave their values in the pending atomics, which handleAsyncUpdate applies
 * together.
 */
#include "instrument_ui/OBButtonUIElement.h"
#include "model/OBAsciiCase.h"

#include "instrument_ui/OBPresetPicture.h"
#include "model/OBIdentifiers.h"

namespace id = OBIdentifiers;

OBButtonUIElement::OBButtonUIElement (juce::UndoManager& undo, PathResolver resolver, const juce::ValueTree& element,
                                      const bool* showBounds)
    : OBUIElement (showBounds), undoManager (undo), resolvePath (std::move (resolver))
{
    // Both start hidden; setStyle makes the matching one visible.
    addChildComponent (textButton);
    addChildComponent (imageButton);
    textButton.addListener (this);
    imageButton.addListener (this);
    setValueTree (element);
    updateFromTree();
}

OBButtonUIElement::~OBButtonUIElement()
{
    cancelPendingUpdate();
    elementNode.removeListener (this);
    textButton.removeListener (this);
    imageButton.removeListener (this);
}

void OBButtonUIElement::setValueTree (const juce::ValueTree& element)
{
    moveTreeListener (*this, element);
}

void OBButtonUIElement::restoreValue()
{
    // The pending index is -1 until a property change has stored one, and setState ignores that.
    setState (pendingIndex);
}

juce::Image OBButtonUIElement::loadPicture (const juce::String& path) const
{
    if (path.isEmpty() || resolvePath == nullptr)
        return {};
    return OBPresetPicture::load (resolvePath (path));
}

void OBButtonUIElement::setElementImage (juce::Image& target, const juce::String& path)
{
    // An attribute without a path leaves the target picture as it was; it does not clear it.
    if (path.isEmpty())
        return;
    target = loadPicture (path);
    updateImages();
}

void OBButtonUIElement::updateFromTree()
{
    const auto opacity = (float) (double) elementNode.getProperty (id::disabledOpacity, 0.5);
    textButton.disabledOpacity = opacity;
    imageButton.disabledOpacity = opacity;
    textButton.repaint();
    imageButton.repaint();

    setEnabled ((bool) elementNode.getProperty (id::enabled, true));

    const auto styleText = elementNode.getProperty (id::style, "text").toString();
    // Any other text leaves the style alone. On a new element that is noStyle, with both buttons
    // hidden. The style is set ahead of the pictures because updateImages does nothing outside the
    // image style.
    if (OBAsciiCase::equal (styleText, "text"))
        setStyle (textStyle);
    else if (OBAsciiCase::equal (styleText, "image"))
        setStyle (imageStyle);

    const auto tooltip = elementNode.getProperty (id::tooltip).toString();
    textButton.setTooltip (tooltip);
    imageButton.setTooltip (tooltip);

    setElementImage (mainImage, elementNode.getProperty (id::mainImage).toString());
    setElementImage (hoverImage, elementNode.getProperty (id::hoverImage).toString());
    setElementImage (clickImage, elementNode.getProperty (id::clickImage).toString());

    for (const auto& child : elementNode)
        if (child.hasType (id::state))
            addState (child[id::name].toString(), child[id::mainImage].toString(), child[id::hoverImage].toString(),
                      child[id::clickImage].toString());

    // Has to come last: setState rejects an index that has no state yet, and looks at the style to
    // decide which button to update.
    setState ((int) elementNode.getProperty (id::value, 0));
}

void OBButtonUIElement::addState (const juce::String& name, const juce::String& mainPath,
                                  const juce::String& hoverPath, const juce::String& clickPath)
{
    // The pictures are loaded here once, so switching states later reads no files.
    states.add ({ name, loadPicture (mainPath), loadPicture (hoverPath), loadPicture (clickPath) });
}

void OBButtonUIElement::setStyle (int newStyle)
{
    style = newStyle;
    imageButton.setVisible (style == imageStyle);
    textButton.setVisible (style == textStyle);
    repaint();
}

void OBButtonUIElement::setState (int index)
{
    // Leaves the tree, the current state and the face untouched, for instance when a preset's
    // `value` is 3 but it has 3 states (0 to 2).
    if (index < 0 || index >= states.size())
        return;

    currentIndex = index;
    // Leaving this listener out keeps the write from coming back through valueTreePropertyChanged;
    // other listeners of the tree still hear it.
    elementNode.setPropertyExcludingListener (this, id::value, index, &undoManager);
    currentState = states.getReference (index);

    if (style == textStyle)
    {
        textButton.setButtonText (currentState.name);
        resized();
    }
    else if (style == imageStyle)
    {
        updateImages();
    }
}

void OBButtonUIElement::updateImages()
{
    if (style != imageStyle)
        return;

    // Each picture falls back on its own: a state with just a main image still uses the element's
    // hover and click images.
    const auto normal = currentState.mainImage.isValid() ? currentState.mainImage : mainImage;
    const auto over = currentState.hoverImage.isValid() ? currentState.hoverImage : hoverImage;
    const auto down = currentState.clickImage.isValid() ? currentState.clickImage : clickImage;
    const juce::Colour none;
    const juce::Colour dark (darkOverlay);

    imageButton.setImages (false, true, true,
                           normal, 1.0f, none,
                           over, 1.0f, over.isValid() ? none : dark,
                           down, down.isValid() ? 1.0f : 0.5f, (over.isValid() || down.isValid()) ? none : dark,
                           0.0f);
}

void OBButtonUIElement::resized()
{
    textButton.setBounds (getLocalBounds());
    imageButton.setBounds (getLocalBounds());
}

void OBButtonUIElement::valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property)
{
    // A tree listener also hears changes in child nodes, so a property edited on a `state` child
    // arrives here and is dropped.
    if (! node.hasType (id::button))
        return;

    if (property == id::visible)
    {
        pendingVisible = (bool) node.getProperty (id::visible, true);
        pendingEnabled = (bool) node.getProperty (id::enabled, true);
        pendingIndex = currentIndex.load();
        applyOrDefer (*this, [this] { setVisible (pendingVisible); });
    }
    else if (property == id::enabled)
    {
        pendingEnabled = (bool) node.getProperty (id::enabled, true);
        pendingVisible = (bool) node.getProperty (id::visible, true);
        pendingIndex = currentIndex.load();
        applyOrDefer (*this, [this] { setEnabled (pendingEnabled); });
    }
    else if (property == id::value)
    {
        // The two flags are reread along with the index because handleAsyncUpdate applies all
        // three, and would otherwise set old flags over the element's present ones.
        pendingIndex = (int) node[id::value];
        pendingVisible = (bool) node.getProperty (id::visible, true);
        pendingEnabled = (bool) node.getProperty (id::enabled, true);
        applyOrDefer (*this, [this] { setState (pendingIndex); });
    }
}

void OBButtonUIElement::handleAsyncUpdate()
{
    setState (pendingIndex);
    setVisible (pendingVisible);
    setEnabled (pendingEnabled);
}

void OBButtonUIElement::buttonClicked (juce::Button*)
{
    if (states.isEmpty())
        return;

    const int current = currentIndex;
    // Wraps round: with three states, 0, 1, 2 and then 0 again.
    const auto next = current + 1 < states.size() ? current + 1 : 0;
    // Each click is one undo step of its own.
    undoManager.beginNewTransaction();
    // Written with this listener included, unlike in setState: the resulting callback is what
    // changes the button's own face.
    elementNode.setProperty (id::value, next, &undoManager);
}
