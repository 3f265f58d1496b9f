// The preset panel's controls: "--element FILE.xml" renders the buttons,
// labels, menus and knobs of one `tab` snippet at their own coordinates, and
// the scene "knob-styles" shows the knob in each of its fifteen styles.
#include "OBUiShot.h"

#include "instrument_ui/OBPresetControls.h"
#include "model/OBIdentifiers.h"

#include <iostream>

namespace id = OBIdentifiers;

namespace
{
    // Colour in JUCE's ARGB order, fully opaque, so fillAll in paint covers the whole panel and no
    // control is drawn over leftover pixels.
    constexpr juce::uint32 panelBackground = 0xFFE9E9E6;

    // Controls of one tab placed at their element's x, y, width and height
    // (defaults 0, 0, 110, 130), over a plain panel.
    class ControlsPanel : public juce::Component
    {
    public:
        // Builds every control up front from the children of the tab. Each one is given the
        // address of the undo manager and of showBounds, or a reference to them, so the panel has
        // to stay alive and in place as long as its controls do.
        ControlsPanel (juce::ValueTree tabTree, OBUIElement::PathResolver resolver, bool tintBounds)
            : tab (std::move (tabTree)), showBounds (tintBounds)
        {
            // createControl gives null for a child it makes no control for; such a child is
            // skipped and does not count in getNumControls.
            for (auto child : tab)
                if (auto control = OBPresetControls::createControl (child, undoManager, resolver, &showBounds, this))
                {
                    // The control is added hidden and then shown or not by its `visible` property,
                    // which counts as true when absent. JUCE's parent does not own a child added
                    // this way, so the pointer stored in `controls` is what keeps it alive.
                    addChildComponent (*control);
                    control->setVisible ((bool) child.getProperty (id::visible, true));
                    controls.add (control);
                }
        }

        int getNumControls() const { return controls.size(); }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (panelBackground)); }

        void resized() override
        {
            for (auto& control : controls)
            {
                // Positions come from the element alone and ignore the panel's size: a control
                // beyond the right or bottom edge is cut off, not moved. JUCE calls this only when
                // the size changes, so controls have no bounds until the panel is given a size.
                const auto node = control->getValueTree();
                control->setBounds ((int) node.getProperty (id::x, 0), (int) node.getProperty (id::y, 0),
                                    (int) node.getProperty (id::width, 110), (int) node.getProperty (id::height, 130));
            }
        }

    private:
        juce::ValueTree tab;
        juce::UndoManager undoManager;
        bool showBounds;
        // Declared last and therefore destroyed first, while the undo manager and the flag that
        // the controls were given still exist.
        juce::Array<OBUIElement::Ptr> controls;
    };

    // Paths as a preset gives them (either separator), absolute or relative
    // to the snippet's folder.
    OBUIElement::PathResolver resolverFor (const juce::File& folder)
    {
        // The folder is captured by value because the resolver is stored and called after this
        // function has returned.
        return [folder] (const juce::String& path)
        {
            // With the folder /kits/a, " Images\knob.png " becomes "Images/knob.png" and then
            // /kits/a/Images/knob.png.
            const auto p = path.trim().replaceCharacter ('\\', '/');
            if (p.isEmpty())
                return juce::File();
            const auto file = juce::File::isAbsolutePath (p) ? juce::File (p) : folder.getChildFile (p);
            // A missing file, a directory and an empty path all give the same empty File, so the
            // caller has one case to test.
            return file.existsAsFile() ? file : juce::File();
        };
    }

    // Returns the exit code: 2 for a wrong command line, 1 for an input that cannot be used or a
    // picture that cannot be written, 0 on success.
    int renderElementSnippet (const juce::StringArray& args)
    {
        OBUiShot::Options options;
        juce::StringArray rest;
        if (const auto parsed = OBUiShot::parseOptions (args, options, rest); parsed.failed())
        {
            std::cerr << "ob-ui-shot: " << parsed.getErrorMessage() << "\n";
            return 2;
        }

        // The flag is taken out before the count below, which can then insist that exactly one
        // argument, the file, is left.
        const auto tintBounds = rest.contains ("--bounds");
        rest.removeString ("--bounds");
        if (rest.size() != 1 || rest[0].startsWith ("--") || options.out == juce::File())
        {
            std::cerr << "ob-ui-shot: --element needs FILE.xml and --out OUT.png\n";
            return 2;
        }

        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (rest[0]);
        const auto xml = juce::parseXML (file);
        if (xml == nullptr)
        {
            std::cerr << "ob-ui-shot: cannot read " << file.getFullPathName() << " as XML\n";
            return 1;
        }

        // A `tab` itself, or the first `tab` of a `ui` or of a whole preset.
        auto tab = juce::ValueTree::fromXml (*xml);
        // getChildWithName looks at direct children only and gives an invalid tree when nothing
        // matches or when asked of an invalid tree. The two steps can therefore follow each other
        // unchecked, with one isValid test at the end.
        if (! tab.hasType (id::tab))
        {
            auto ui = tab.hasType (id::ui) ? tab : tab.getChildWithName (id::ui);
            tab = ui.getChildWithName (id::tab);
        }
        if (! tab.isValid())
        {
            std::cerr << "ob-ui-shot: " << file.getFullPathName() << " holds no tab element\n";
            return 1;
        }

        // Relative paths in the snippet start from the snippet's own folder, not from the working
        // directory.
        ControlsPanel panel (tab, resolverFor (file.getParentDirectory()), tintBounds);
        const auto width = options.width > 0 ? options.width : 812;
        const auto height = options.height > 0 ? options.height : 375;
        const auto image = OBUiShot::renderComponent (panel, width, height, options.scale);
        if (const auto written = OBUiShot::writePng (image, options.out); written.failed())
        {
            std::cerr << "ob-ui-shot: " << written.getErrorMessage() << "\n";
            return 1;
        }

        std::cout << options.out.getFullPathName() << " (" << image.getWidth() << "x" << image.getHeight() << ", "
                  << panel.getNumControls() << " controls)\n";
        return 0;
    }

    // Makes the tab in memory, with one knob for each style name, and lets ControlsPanel build it
    // just as it would a tab read from a file.
    std::unique_ptr<juce::Component> makeKnobStyles()
    {
        juce::ValueTree tab (id::tab);
        const auto& names = OBLabeledKnob::styleNames();
        for (int i = 0; i < names.size(); ++i)
        {
            juce::ValueTree knob (id::labeled_knob);
            knob.setProperty (id::label, names[i], nullptr);
            knob.setProperty (id::style, names[i], nullptr);
            knob.setProperty (id::value, 0.35, nullptr);
            knob.setProperty (id::_uid, "knobStyle" + juce::String (i), nullptr);
            // Five knobs to a row: index 7 is column 2 of row 1, so x is 390 and y is 150. Index
            // 14 ends at 950 across and 420 down, which fits the 960x430 of the scene; more styles
            // would need a taller one.
            knob.setProperty (id::x, 10 + (i % 5) * 190, nullptr);
            knob.setProperty (id::y, 10 + (i / 5) * 140, nullptr);
            knob.setProperty (id::width, 180, nullptr);
            knob.setProperty (id::height, 130, nullptr);
            tab.appendChild (knob, nullptr);
        }
        // These knobs carry no path, so no resolver is passed. The tree is a shared handle, and
        // the panel keeps it alive after the local one is gone.
        auto panel = std::make_unique<ControlsPanel> (tab, nullptr, false);
        return panel;
    }

    // Constructed during static initialisation; nothing else here refers to it by name.
    const OBUiShot::CommandRegistration elementCommand ({ "--element",
                                                          "FILE.xml --out OUT.png [--size WxH] [--scale S] [--bounds]: "
                                                          "the controls of one tab snippet (default 812x375; --bounds "
                                                          "tints their areas)",
                                                          renderElementSnippet });

    const OBUiShot::SceneRegistration knobStylesScene ({ "knob-styles", "the preset knob in its fifteen styles", 960, 430,
                                                         makeKnobStyles });
}
