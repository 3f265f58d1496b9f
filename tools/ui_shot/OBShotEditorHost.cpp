/*
 * Gives commands a throwaway settings folder, readable class names, a one-line report of the
 * keyboard focus, and the write-and-print end of a render. A ScratchSettings object redirects
 * XDG_CONFIG_HOME from its constructor to its destructor, so it has to be made before whatever
 * reads the settings folder and has to outlive it. describeFocus() names classes through
 * typeName(), and writeRendered() turns a picture or an error text into an exit code.
 */
#include "OBShotEditorHost.h"
#include "OBUiShot.h"

#include <cstdlib>
#include <cxxabi.h>
#include <iostream>

namespace OBUiShot
{
    ScratchSettings::ScratchSettings()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("ob-ui-shot-settings", "", false))
    {
        folder.createDirectory();
        if (const char* old = std::getenv ("XDG_CONFIG_HOME"))
            previous = old;
        setenv ("XDG_CONFIG_HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ScratchSettings::~ScratchSettings()
    {
        // A variable that was unset before is unset again, not left as an empty string.
        if (previous.has_value())
            setenv ("XDG_CONFIG_HOME", previous->toRawUTF8(), 1);
        else
            unsetenv ("XDG_CONFIG_HOME");
        folder.deleteRecursively();
    }

    juce::String typeName (const std::type_info& type)
    {
        int status = 0;
        // The ABI call allocates its result with malloc, so the text is copied into name before
        // free(). If demangling fails the raw type name is used, and free() on null does nothing.
        char* demangled = abi::__cxa_demangle (type.name(), nullptr, nullptr, &status);
        const juce::String name (status == 0 && demangled != nullptr ? demangled : type.name());
        std::free (demangled);
        return name;
    }

    juce::String describeFocus (juce::Component& window)
    {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        if (focused == nullptr)
            return "focus none";
        if (focused != &window && ! window.isParentOf (focused))
            return "focus elsewhere " + typeName (typeid (*focused));

        juce::String text;
        if (auto* button = dynamic_cast<juce::Button*> (focused))
            text = button->getButtonText();
        else if (auto* field = dynamic_cast<juce::TextEditor*> (focused))
            text = field->getPasswordCharacter() != 0 ? juce::String (field->getTotalNumChars()) + " hidden characters"
                                                      : field->getText();
        else if (auto* box = dynamic_cast<juce::ComboBox*> (focused))
            text = box->getText();
        if (text.isEmpty())
            text = focused->getComponentID().isNotEmpty() ? focused->getComponentID()
                 : focused->getTitle().isNotEmpty()       ? focused->getTitle() : focused->getName();

        // Turned from the control's own coordinates into the window's: a 100 by 20 button placed
        // at 30, 40 directly in the window gives 80 50.
        const auto centre = window.getLocalPoint (focused, focused->getLocalBounds().getCentre());
        return "focus " + typeName (typeid (*focused)) + " '" + text.replace ("\n", " ") + "' at "
             + juce::String (centre.x) + " " + juce::String (centre.y);
    }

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

}
