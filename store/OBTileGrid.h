#pragma once

#include <JuceHeader.h>
#include "instrument_ui/OBLabel.h"

// A scrolling grid of tiles in up to four columns: a square cover with an
// optional 20 x 20 badge, and under it a title, a price and a subtitle. A
// model gives the texts and images; listeners hear of clicks. Tiles are
// reused and refilled when the model changes, never rebuilt. Message thread
// only.
class OBTileGrid : public juce::Component
{
public:
    class Tile;

    class Model
    {
    public:
        virtual ~Model() = default;
        virtual int getNumTiles (OBTileGrid&) = 0;
        virtual juce::String getTileTitle (OBTileGrid&, int index) = 0;
        virtual juce::String getTileSubtitle (OBTileGrid&, int index) = 0;
        virtual juce::String getTilePriceText (OBTileGrid&, int index) = 0;
        virtual juce::Image getTileImage (OBTileGrid&, int index) = 0;
        virtual juce::Image getTileBadge (OBTileGrid&, int index) = 0; // null: no badge
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void tileClicked (OBTileGrid&, Tile&, int index) = 0;
    };

    class Tile : public juce::Component
    {
    public:
        explicit Tile (OBTileGrid& owner);

        void paint (juce::Graphics&) override;
        void paintOverChildren (juce::Graphics&) override;
        void resized() override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

        // The keys: Return or space opens the tile as a click does, the
        // arrows move to the tile beside, above or below it.
        bool keyPressed (const juce::KeyPress&) override;
        void focusGained (FocusChangeType) override;
        void focusLost (FocusChangeType) override { repaint(); }

        OBLabel title, subtitle, price;
        juce::ImageComponent cover, badge;

    private:
        void clicked();
        void scrollIntoView();

        OBTileGrid& grid;
        bool pressed = false;
    };

    class TileContainer : public juce::Component
    {
    public:
        explicit TileContainer (OBTileGrid& owner) : grid (owner) { setSize (1000, 1000); }
        void resized() override;

    private:
        OBTileGrid& grid;
    };

    OBTileGrid();
    ~OBTileGrid() override;

    void setModel (Model*);
    void refresh();
    void updateTile (int index);

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    void resized() override;
    void paint (juce::Graphics&) override;

    int getNumColumns() const noexcept { return numColumns; }
    int getTileWidth() const noexcept { return tileWidth; }
    int getNumTileComponents() const noexcept { return tiles.size(); }
    Tile* getTile (int index) const noexcept { return tiles[index]; }
    TileContainer& getContainer() noexcept { return container; }
    juce::Viewport& getViewport() noexcept { return viewport; }

    // The columns that fit a width: at most four of 200 pixels, and at least
    // one, so that a narrow grid still shows its tiles.
    static int columnsFor (int availableWidth) noexcept;

    // The gap between columns: (width - n x tile - 40) / (n - 1), at least 20.
    static int columnGap (int containerWidth, int columns, int tile) noexcept;

    // The height of the tiles' container: one row more than the tiles fill.
    static int containerHeight (int numTiles, int columns, int tile) noexcept;

protected:
    juce::ListenerList<Listener> listeners;
    juce::Viewport viewport;
    int numColumns = 4;
    int tileWidth = 200;
    // After the numbers it lays itself out with (it is sized as it is built).
    TileContainer container { *this };
    juce::OwnedArray<Tile> tiles;
    Model* model = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBTileGrid)
};
