#pragma once

#include <JuceHeader.h>

#include <functional>
#include <memory>
#include <vector>

// Headless rendering of user-interface components to PNG, shared by the
// ob-ui-shot tool and the golden-image tests.
//
// Each user-interface area registers what it can show from a file of its own
// in tools/ui_shot/ (no central list to edit):
//  - a scene: a named component built with a default size
//    (`ob-ui-shot NAME --size WxH --out OUT.png [--scale S]`), registered with
//    a static OBUiShot::SceneRegistration;
//  - a command: a first argument of its own such as "--element" or
//    "--dialog" that parses the rest itself, registered with a static
//    OBUiShot::CommandRegistration.
namespace OBUiShot
{
    struct Scene
    {
        juce::String name;
        juce::String summary;
        int defaultWidth = 0;
        int defaultHeight = 0;
        std::function<std::unique_ptr<juce::Component>()> make;
    };

    struct Command
    {
        juce::String key;      // the first argument, e.g. "--element"
        juce::String usage;    // one line for the help text
        // Gets every argument after the key; returns the exit code.
        std::function<int (const juce::StringArray& args)> run;
    };

    void addScene (Scene);
    void addCommand (Command);
    const Scene* findScene (const juce::String& name);
    const Command* findCommand (const juce::String& key);
    std::vector<Scene> getScenes();     // sorted by name
    std::vector<Command> getCommands(); // sorted by key

    struct SceneRegistration
    {
        explicit SceneRegistration (Scene scene) { addScene (std::move (scene)); }
    };

    struct CommandRegistration
    {
        explicit CommandRegistration (Command command) { addCommand (std::move (command)); }
    };

    // The largest side of a picture in pixels (--size, and the size times
    // --scale of whatever is rendered).
    constexpr int maximumPictureSide = 16384;

    // The options every rendering command shares.
    struct Options
    {
        int width = 0;      // 0: the scene's default
        int height = 0;
        float scale = 1.0f;
        juce::File out;
    };

    // Reads --size WxH, --out FILE and --scale S from args; anything else
    // is left in `rest` in order. Fails on a malformed or missing value.
    juce::Result parseOptions (const juce::StringArray& args, Options&, juce::StringArray& rest);

    // For a command that renders to --out or shows a --window: the shared
    // options, then the command's own through parseRest, then --out unless
    // a window is wanted. On failure prints the error and the usage line of
    // `command` and returns false.
    bool parseRenderOrWindowOptions (const juce::StringArray& args, Options&,
                                     const std::function<juce::Result (const juce::StringArray& rest)>& parseRest,
                                     const std::function<bool()>& wantsWindow,
                                     const juce::String& command, const juce::String& usage);

    // The look-and-feel renders use: the program's own, whose default
    // typeface is the embedded family (bold for a bold request), so that no
    // picture depends on the fonts installed on the machine.
    std::unique_ptr<juce::LookAndFeel> makeLookAndFeel();

    // Lays the component out at width x height and paints it (and its
    // children) into an image of (width x scale, height x scale) pixels. The
    // component is drawn with a makeLookAndFeel() unless it has its own.
    // `beforeSnapshot` runs once the look-and-feel is set and the component
    // laid out (a new look-and-feel lays a scrolled panel out afresh). A
    // picture with a side of no pixels or of more than maximumPictureSide is
    // not made: the reason goes to the error output and the image is invalid.
    juce::Image renderComponent (juce::Component&, int width, int height, float scale = 1.0f,
                                 const std::function<void()>& beforeSnapshot = nullptr);

    // Builds and renders a registered scene; an invalid image if the name is
    // unknown. A width or height of 0 takes the scene's default.
    juce::Image renderScene (const juce::String& name, int width = 0, int height = 0, float scale = 1.0f);

    juce::Result writePng (const juce::Image&, const juce::File&);
    juce::Image readPng (const juce::File&);

    // Pixel-by-pixel comparison: a pixel differs when one of its four
    // channels differs by more than the tolerance. The diff image shows the
    // reference greyed out with the differing pixels in red.
    struct Comparison
    {
        bool sizesMatch = false;
        int differingPixels = 0;
        int totalPixels = 0;
        int largestChannelDifference = 0;
        juce::Image diff;

        juce::String describe() const;
    };

    Comparison compareImages (const juce::Image& actual, const juce::Image& expected, int tolerance);

    // A plain board for galleries: a background colour, children placed at
    // fixed bounds, and small captions painted under them.
    class Board : public juce::Component
    {
    public:
        explicit Board (juce::Colour background = juce::Colour (0xFF2E3138));

        // Takes ownership, adds it visible at the bounds, returns it.
        template <typename ComponentType>
        ComponentType& place (std::unique_ptr<ComponentType> component, juce::Rectangle<int> bounds,
                              const juce::String& caption = {})
        {
            auto& added = *component;
            placeOwned (std::move (component), bounds, caption);
            return added;
        }

        void paint (juce::Graphics&) override;
        void resized() override;

    private:
        void placeOwned (std::unique_ptr<juce::Component>, juce::Rectangle<int>, const juce::String& caption);

        struct Item
        {
            std::unique_ptr<juce::Component> component;
            juce::Rectangle<int> bounds;
            juce::String caption;
        };

        juce::Colour background;
        std::vector<Item> items;
    };

    // The tool's main: dispatches to a command, a scene or --compare.
    int run (const juce::StringArray& args);
}
