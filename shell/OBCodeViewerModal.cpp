#include "shell/OBCodeViewerModal.h"
#include "files/OBFileManager.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBLogger.h"

OBCodeViewerModal::OBCodeViewerModal (OBAudioProcessor& p)
    : processor (p)
{
    setPanelColour (lightPanelColour, panelAlpha);
    setWantsKeyboardFocus (true);

    document.setNewLineCharacters ("\r\n");
    codeEditor = std::make_unique<juce::CodeEditorComponent> (document, &tokeniser);
    codeEditor->setReadOnly (true);
    codeEditor->setColourScheme (makeColourScheme());
    codeEditor->setColour (juce::CodeEditorComponent::backgroundColourId, juce::Colour (0xff555555).darker (0.4f));
    codeEditor->setColour (juce::CodeEditorComponent::lineNumberBackgroundId, juce::Colour (0xffd3d3d3));
    codeEditor->setColour (juce::CodeEditorComponent::lineNumberTextId, juce::Colour (0xff000000));
    // The framework's code editor puts each character one width of "0" after
    // the one before: its caret, selection, scrolling and where it stops
    // drawing a line are all counted in those columns. In a face whose
    // letters differ in width (the embedded one) the text drifts from its
    // columns, selections miss it and a line's last values are not drawn at
    // all; a monospaced face keeps every character in its column. (The XML
    // writer turns everything beyond ASCII into character references, so
    // every character shown is one that face holds.)
    codeEditor->setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), fontHeight, juce::Font::plain));

    codeEditor->loadContent (processor.getFileManager().getStateAsText (false));
    document.clearUndoHistory();
    document.setSavePoint();
    codeEditor->moveCaretToTop (false);
    codeEditor->scrollToLine (0);
    addAndMakeVisible (*codeEditor);

    backButton.addListener (this);
    addAndMakeVisible (backButton);

    makeTitle (title, "XML VIEWER", titleHeight);
    addAndMakeVisible (title);
}

OBCodeViewerModal::~OBCodeViewerModal()
{
    OBLogger::logDebug ("OBCodeViewModal got destroyed");
}

juce::CodeEditorComponent::ColourScheme OBCodeViewerModal::makeColourScheme()
{
    static const std::pair<const char*, juce::uint32> tokens[] = {
        { "Error",             0xffe60000 },
        { "Comment",           0xff72d20c },
        { "Keyword",           0xffee6f6f },
        { "Operator",          0xffc4eb19 },
        { "Identifier",        0xffcfcfcf },
        { "Integer",           0xff42c8c4 },
        { "Float",             0xff885500 },
        { "String",            0xffbc45dd },
        { "Bracket",           0xff058202 },
        { "Punctuation",       0xffcfbeff },
        { "Preprocessor Text", 0xfff8f631 },
    };

    // Starting from the tokeniser's own scheme keeps its token order, so
    // each name above colours the XML token of that name. The two numeric
    // names have no XML token and are only appended.
    auto scheme = juce::XmlTokeniser().getDefaultColourScheme();
    for (const auto& [name, colour] : tokens)
        scheme.set (name, juce::Colour (colour));
    return scheme;
}

void OBCodeViewerModal::resized()
{
    const int w = getWidth(), h = getHeight();
    backButton.setBounds (7, 7, OBBackButton::imageWidth, OBBackButton::imageHeight);
    title.setBounds ((w - 200) / 2, 7, 200, 36);
    codeEditor->setBounds (7, 50, w - 14, h - 57);
}

void OBCodeViewerModal::modalShown()
{
    grabFocusWhenShown (*this);
}

bool OBCodeViewerModal::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() != juce::KeyPress::escapeKey && key.getKeyCode() != juce::KeyPress::F11Key)
        return OBModal::keyPressed (key);

    const auto self = keepAlive();
    dismissSelf();
    return true;
}

void OBCodeViewerModal::buttonClicked (juce::Button*)
{
    const auto self = keepAlive();
    dismissSelf();
}
