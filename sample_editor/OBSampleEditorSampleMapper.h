#pragma once

#include <JuceHeader.h>

#include "instrument_ui/OBMidiKeyboardComponent.h"

// One region of the key-by-velocity map: the notes and velocities a sample
// answers to, and the name shown on it.
struct OBSampleEditorRegion
{
    juce::String name;
    int velocityLow = 1;
    int velocityHigh = 127;
    int noteLow = 0;
    int noteHigh = 127;

    bool operator== (const OBSampleEditorRegion& other) const noexcept
    {
        return name == other.name && velocityLow == other.velocityLow && velocityHigh == other.velocityHigh
            && noteLow == other.noteLow && noteHigh == other.noteHigh;
    }
};

// The border of a region: the framework's edge resizer, which tells its own
// listeners of a press before it starts resizing.
class OBSampleRegionResizableBorderComponent : public juce::ResizableBorderComponent
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void borderMouseDown (OBSampleRegionResizableBorderComponent&) = 0;
    };

    OBSampleRegionResizableBorderComponent (juce::Component* toResize, juce::ComponentBoundsConstrainer* constrainer);

    void addListener (Listener* l)    { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    void mouseDown (const juce::MouseEvent&) override;

private:
    juce::ListenerList<Listener> listeners;
};

// A region's rectangle on the stage: moved by dragging its inside, resized by
// its edges, both constrained (snapped) by the stage.
class OBSampleEditorSampleMapperRegion : public juce::Component,
                                         private OBSampleRegionResizableBorderComponent::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void regionClicked (OBSampleEditorSampleMapperRegion&) = 0;
    };

    explicit OBSampleEditorSampleMapperRegion (juce::ComponentBoundsConstrainer* constrainer);
    ~OBSampleEditorSampleMapperRegion() override;

    void addListener (Listener* l)    { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    OBSampleRegionResizableBorderComponent& getBorder() noexcept { return border; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

    static constexpr float nameFontHeight = 12.0f;
    // The framework's own border thickness, kept on regions large enough.
    static constexpr int defaultBorderThickness = 5;

    bool selected = false;
    juce::String name;
    int index = 0;

private:
    void borderMouseDown (OBSampleRegionResizableBorderComponent&) override;

    juce::ListenerList<Listener> listeners;
    juce::ComponentBoundsConstrainer* constrainer;
    OBSampleRegionResizableBorderComponent border;
    juce::ComponentDragger dragger;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBSampleEditorSampleMapperRegion)
};

// The grid of the map: one column per MIDI note (placed over the keyboard's
// keys, twelve equal columns per octave) and one row per velocity (127 at
// the top). It holds no preset data: a data source supplies the regions and
// hears of every move, resize and selection change.
class OBSampleEditorSampleMapperStage : public juce::Component,
                                        public juce::ComponentBoundsConstrainer,
                                        private juce::ComponentListener,
                                        private OBSampleEditorSampleMapperRegion::Listener
{
public:
    class DataSource
    {
    public:
        virtual ~DataSource() = default;
        virtual int getNumRegions() { return 0; }
        virtual OBSampleEditorRegion getRegion (int index) = 0;
        virtual void regionResized (int index, OBSampleEditorRegion region) = 0;
        virtual void regionSelectionChanged (int focusedIndex) {}
        // Called before a selection is set: a source that puts off
        // rebuilding its regions brings them up to date here, so that the
        // indices count the regions it has now.
        virtual void updateRegionsNow() {}
    };

    static constexpr juce::uint32 backgroundColour = 0xFF555555;
    static constexpr juce::uint32 lineColour = 0xFF808080;
    static constexpr juce::uint32 lassoColour = 0xFF00BFFF;

    OBSampleEditorSampleMapperStage();
    ~OBSampleEditorSampleMapperStage() override;

    void setKeyboard (juce::MidiKeyboardComponent* k) noexcept { keyboard = k; }
    void setDataSource (DataSource*);
    void rebuildRegions();
    void setSelectedRegions (const juce::Array<int>& indices, bool notify);
    void updateRegion (int index);

    const juce::Array<int>& getSelection() const noexcept { return selection; }
    int getFocusedRegion() const noexcept { return focusedRegion; }
    int getNumRegionComponents() const noexcept { return regions.size(); }
    OBSampleEditorSampleMapperRegion* getRegionComponent (int index) const { return regions[index]; }
    juce::Rectangle<float> getLasso() const noexcept { return lasso; }

    // Position tables (cached per width and height).
    void updateKeyPositions();
    void updateVelocityPositions();
    // Makes the next resize rebuild the key edges (the keyboard scrolled).
    void invalidateKeyPositions() noexcept;
    float getSemitoneWidth() const;
    float getKeyEdge (int note) const;
    float getVelocityEdge (int velocity) const;
    int getNoteAtX (float x) const;
    int getVelocityAtY (float y) const;
    int getNumKeyEdges() const noexcept { return keyEdges.size(); }
    int getNumVelocityEdges() const noexcept { return velocityEdges.size(); }

    void updateLasso (juce::Rectangle<float>);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void modifierKeysChanged (const juce::ModifierKeys&) override;

    void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                      const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                      bool isStretchingBottom, bool isStretchingRight) override;

    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

    int firstKeyLine = 0;
    int keyLineEnd = 128;
    // Set while regions are placed by their owner or the stage; moves are
    // then not reported.
    bool updating = false;

private:
    void regionClicked (OBSampleEditorSampleMapperRegion&) override;
    void detachRegion (OBSampleEditorSampleMapperRegion&);

    // Snapped notes and velocities of a rectangle (the constrainer's steps).
    struct Snap
    {
        float semitone = 0.0f;
        int low = -1, high = -1, span = 0;
        float step = 0.0f;
        int topVelocity = 1;
        float heightInSteps = 0.0f;
        int bottomVelocity = 1;
    };
    Snap snap (juce::Rectangle<int> bounds) const;

    juce::MidiKeyboardComponent* keyboard = nullptr;
    DataSource* dataSource = nullptr;
    juce::OwnedArray<OBSampleEditorSampleMapperRegion> regions;
    juce::Array<int> selection;
    int focusedRegion = -1;
    bool shiftHeld = false;
    juce::Rectangle<float> lasso;
    juce::Array<float> keyEdges;
    float keyEdgesWidth = -1.0f;
    juce::Array<float> velocityEdges;
    float velocityEdgesHeight = -1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBSampleEditorSampleMapperStage)
};

// The stage over a 100-pixel keyboard that gives the columns their places.
class OBSampleEditorSampleMapper : public juce::Component,
                                   private juce::ChangeListener,
                                   private juce::ValueTree::Listener
{
public:
    static constexpr int keyboardHeight = 100;

    explicit OBSampleEditorSampleMapper (juce::MidiKeyboardState&);
    ~OBSampleEditorSampleMapper() override;

    OBMidiKeyboardComponent& getKeyboard() noexcept { return keyboard; }
    OBSampleEditorSampleMapperStage& getStage() noexcept { return stage; }

    void resized() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    OBMidiKeyboardComponent keyboard;
    OBSampleEditorSampleMapperStage stage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBSampleEditorSampleMapper)
};
