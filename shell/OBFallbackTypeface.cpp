/*
 * Puts system fonts behind a main typeface, character by character. slotFor asks MainCoverage
 * whether the main face has a character and otherwise lets findSystemSlot choose a font, which
 * slotForFile opens as a SystemFace in a list shared by the whole process. Measuring and
 * positioning cut text into runs by slot, and the glyph numbers handed out carry that slot, so
 * that the outline and edge table calls find the same face again. The FreeType library, the shared
 * list and the per-character table are used with fallbackLock held.
 */
#include "shell/OBFallbackTypeface.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <mutex>

namespace
{
    // 21 bits hold any Unicode code point, the highest being 0x10FFFF. The slot is stored plus
    // one, which leaves 0 in the upper bits for the main face: slot 2 with character 0x4E2D
    // becomes (3 << 21) | 0x4E2D = 0x604E2D.
    constexpr int slotShift = 21;
    constexpr int characterMask = (1 << slotShift) - 1;
    // Slots above this would not fit a positive glyph number.
    constexpr int maximumSlots = 1000;

    // One lock for every fallback typeface and the faces they share: glyphs
    // load on demand into shared tables, and FreeType's library is not safe
    // to use from two threads at once.
    std::recursive_mutex& fallbackLock()
    {
        // Recursive because forInstalledFace holds the lock while it constructs a typeface, whose
        // constructor takes it again. The mutex is never deleted, so it still exists for typefaces
        // destroyed late in process shutdown.
        static auto* lock = new std::recursive_mutex();
        return *lock;
    }

    // Started once, on first use. A failed start is remembered as nullptr, which callers must test
    // for. The library is never shut down, as that would also destroy the faces opened from it.
    FT_Library freeTypeLibrary()
    {
        static FT_Library library = []
        {
            FT_Library made = nullptr;
            if (FT_Init_FreeType (&made) != 0)
                return (FT_Library) nullptr;
            return made;
        }();
        return library;
    }

    // A system font face, drawn from its outlines at the same normalised
    // height as JUCE's own faces (ascender to descender is 1.0).
    class SystemFace : public juce::CustomTypeface
    {
    public:
        // Takes ownership of f. Its Unicode charmap must already be selected, because character
        // codes are passed straight to FreeType's lookup.
        SystemFace (FT_Face f, const juce::String& filePath, int index)
            : face (f), path (filePath), faceIndex (index)
        {
            // FreeType's descender is normally negative, so the difference is the full height: 800
            // and -200 give a span of 1000 and an ascent of 0.8. A face without a usable height
            // gets 0.8 instead of a division by zero.
            const auto span = (float) (face->ascender - face->descender);
            setCharacteristics (juce::String (juce::CharPointer_UTF8 (face->family_name)),
                                juce::String (juce::CharPointer_UTF8 (face->style_name)),
                                span > 0.0f ? (float) face->ascender / span : 0.8f, L' ');
        }

        ~SystemFace() override
        {
            FT_Done_Face (face);
        }

        // Glyph index 0 is FreeType's answer for a character the charmap lacks.
        bool holds (juce::juce_wchar character) const
        {
            return FT_Get_Char_Index (face, (FT_ULong) character) != 0;
        }

        // One font file can contain several faces, so the path alone does not identify one.
        bool isFile (const juce::String& filePath, int index) const
        {
            return path == filePath && faceIndex == index;
        }

        // CustomTypeface calls this for a character missing from its glyph table. Success adds the
        // glyph, so the next request finds it there; a false return leaves the table as it was.
        bool loadGlyphIfPossible (juce::juce_wchar character) override
        {
            const auto glyphIndex = FT_Get_Char_Index (face, (FT_ULong) character);
            if (glyphIndex == 0)
                return false;

            // Unscaled loading gives the outline and advance in font units, the same units as
            // ascender and descender, so one factor normalises them all. A glyph that is not an
            // outline cannot be decomposed below.
            if (FT_Load_Glyph (face, glyphIndex, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP
                                                     | FT_LOAD_IGNORE_TRANSFORM | FT_LOAD_NO_HINTING) != 0
                || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
                return false;

            const auto span = (float) (face->ascender - face->descender);
            if (span <= 0.0f)
                return false;

            // A span of 1000 gives a scale of 0.001, so an advance of 600 units becomes 0.6. The
            // zeroed funcs leave FreeType's own shift and delta at 0, so points arrive unaltered.
            PathBuilder builder { {}, 1.0f / span, false };
            FT_Outline_Funcs funcs {};
            funcs.move_to = &PathBuilder::moveTo;
            funcs.line_to = &PathBuilder::lineTo;
            funcs.conic_to = &PathBuilder::conicTo;
            funcs.cubic_to = &PathBuilder::cubicTo;
            if (FT_Outline_Decompose (&face->glyph->outline, &funcs, &builder) != 0)
                return false;
            // FreeType reports where a contour starts but not where it ends: moveTo closes the
            // previous one, and the last is closed here.
            if (builder.open)
                builder.path.closeSubPath();

            addGlyph (character, builder.path, (float) face->glyph->metrics.horiAdvance * builder.scale);
            return true;
        }

    private:
        // State that FT_Outline_Decompose passes back through its user pointer. The callbacks are
        // static because FreeType takes plain function pointers, and they return 0 because any
        // other value would stop the walk.
        struct PathBuilder
        {
            juce::Path path;
            float scale;
            bool open;

            juce::Point<float> point (const FT_Vector* v) const
            {
                // Font y coordinates grow upwards and JUCE's grow downwards, hence the sign.
                return { (float) v->x * scale, -(float) v->y * scale };
            }

            static PathBuilder& of (void* user) { return *static_cast<PathBuilder*> (user); }

            static int moveTo (const FT_Vector* to, void* user)
            {
                auto& b = of (user);
                if (b.open)
                    b.path.closeSubPath();
                b.path.startNewSubPath (b.point (to));
                b.open = true;
                return 0;
            }

            static int lineTo (const FT_Vector* to, void* user)
            {
                auto& b = of (user);
                b.path.lineTo (b.point (to));
                return 0;
            }

            static int conicTo (const FT_Vector* control, const FT_Vector* to, void* user)
            {
                auto& b = of (user);
                b.path.quadraticTo (b.point (control), b.point (to));
                return 0;
            }

            static int cubicTo (const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user)
            {
                auto& b = of (user);
                b.path.cubicTo (b.point (c1), b.point (c2), b.point (to));
                return 0;
            }
        };

        FT_Face face;
        juce::String path;
        int faceIndex;
    };

    // The system faces opened so far, shared by every weight; the slot of a
    // face is its place here. Never shrinks: glyph numbers handed out name
    // their slot.
    std::vector<juce::ReferenceCountedObjectPtr<SystemFace>>& systemFaces()
    {
        static auto* faces = new std::vector<juce::ReferenceCountedObjectPtr<SystemFace>>();
        return *faces;
    }

    // Finds the slot of an open face or opens the file and appends it. -1 means the file cannot be
    // used; that is not recorded, so a later call tries it again.
    int slotForFile (const juce::String& filePath, int index)
    {
        auto& faces = systemFaces();
        for (size_t i = 0; i < faces.size(); ++i)
            if (faces[i]->isFile (filePath, index))
                return (int) i;

        // Slots run from 0 to 999, so the largest stored value is 1000, and 1000 << 21 =
        // 2097152000 still fits a signed 32-bit int.
        if ((int) faces.size() >= maximumSlots || freeTypeLibrary() == nullptr)
            return -1;

        FT_Face face = nullptr;
        if (FT_New_Face (freeTypeLibrary(), filePath.toRawUTF8(), index, &face) != 0)
            return -1;
        // Bitmap-only faces have no outlines to draw, and without a Unicode charmap the character
        // codes would be looked up in the wrong table. No SystemFace owns the face yet, so it is
        // released here.
        if ((face->face_flags & FT_FACE_FLAG_SCALABLE) == 0 || FT_Select_Charmap (face, FT_ENCODING_UNICODE) != 0)
        {
            FT_Done_Face (face);
            return -1;
        }

        faces.push_back (new SystemFace (face, filePath, index));
        return (int) faces.size() - 1;
    }

    // The first font fontconfig ranks for a sans-serif of this weight that has
    // outlines for the character and is not the main face's own family.
    int findSystemSlot (juce::juce_wchar character, int weight, const juce::String& mainFamily)
    {
        // Tried once per process; after a failure every search returns -1 and the main face draws
        // the character.
        static const bool initialised = FcInit() == FcTrue;
        if (! initialised)
            return -1;

        auto* pattern = FcPatternCreate();
        FcPatternAddString (pattern, FC_FAMILY, (const FcChar8*) "sans-serif");
        FcPatternAddInteger (pattern, FC_WEIGHT, weight);
        FcPatternAddBool (pattern, FC_SCALABLE, FcTrue);
        // The pattern keeps its own reference to the character set, so this one can be released
        // straight after it is added.
        auto* wanted = FcCharSetCreate();
        FcCharSetAddChar (wanted, (FcChar32) character);
        FcPatternAddCharSet (pattern, FC_CHARSET, wanted);
        FcCharSetDestroy (wanted);
        // Both substitutions must precede the sort: the first applies the configuration's rules,
        // the second fills in values still unset.
        FcConfigSubstitute (nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute (pattern);

        FcResult result = FcResultNoMatch;
        // FcFalse keeps the list untrimmed. Trimming drops fonts that add no characters to those
        // ranked before them, yet the earlier ones may be passed over below.
        auto* sorted = FcFontSort (nullptr, pattern, FcFalse, nullptr, &result);
        FcPatternDestroy (pattern);
        if (sorted == nullptr)
            return -1;

        int slot = -1;
        for (int i = 0; i < sorted->nfont && slot < 0; ++i)
        {
            // The values fetched from font belong to sorted. They are not freed here and are valid
            // only until FcFontSetDestroy, so the strings are copied.
            auto* font = sorted->fonts[i];
            FcCharSet* charset = nullptr;
            FcBool outline = FcFalse, colour = FcFalse;
            FcChar8* file = nullptr;
            FcChar8* family = nullptr;
            int index = 0;

            // The sort ranks fonts but does not filter them, so the list also has fonts without
            // the character.
            if (FcPatternGetCharSet (font, FC_CHARSET, 0, &charset) != FcResultMatch
                || ! FcCharSetHasChar (charset, (FcChar32) character))
                continue;
            if (FcPatternGetBool (font, FC_OUTLINE, 0, &outline) != FcResultMatch || ! outline)
                continue;
            if (FcPatternGetBool (font, FC_COLOR, 0, &colour) == FcResultMatch && colour)
                continue; // colour bitmap faces have no outlines to draw
            if (FcPatternGetString (font, FC_FAMILY, 0, &family) == FcResultMatch
                && mainFamily == juce::String (juce::CharPointer_UTF8 ((const char*) family)))
                continue;
            if (FcPatternGetString (font, FC_FILE, 0, &file) != FcResultMatch)
                continue;
            // The result is not checked: without an index in the pattern, 0 remains, the first
            // face of the file.
            FcPatternGetInteger (font, FC_INDEX, 0, &index);

            // The opened face is asked again, because the glyph will come through FreeType's
            // charmap and not fontconfig's record. A face that fails here keeps its slot and the
            // search goes on.
            const auto candidate = slotForFile (juce::String (juce::CharPointer_UTF8 ((const char*) file)), index);
            if (candidate >= 0 && systemFaces()[(size_t) candidate]->holds (character))
                slot = candidate;
        }

        FcFontSetDestroy (sorted);
        return slot;
    }
}

// Which characters the main face holds, read from its own font file or
// asked of fontconfig.
struct OBFallbackTypeface::MainCoverage
{
    // From the font file image where there is one, else from fontconfig.
    MainCoverage (const void* data, size_t size, const juce::String& family, const juce::String& style)
    {
        if (data != nullptr)
            readFontFile (data, size);
        else
            askFontconfig (family, style);
    }

    // FreeType reads from data without copying it, so the buffer must outlive this object.
    void readFontFile (const void* data, size_t size)
    {
        if (freeTypeLibrary() != nullptr
            && FT_New_Memory_Face (freeTypeLibrary(), (const FT_Byte*) data, (FT_Long) size, 0, &face) == 0)
        {
            if (FT_Select_Charmap (face, FT_ENCODING_UNICODE) != 0)
                FT_Set_Charmap (face, face->charmaps[0]);
        }
        else
        {
            face = nullptr;
        }
    }

    void askFontconfig (const juce::String& family, const juce::String& style)
    {
        if (FcInit() != FcTrue)
            return;

        auto* pattern = FcPatternCreate();
        FcPatternAddString (pattern, FC_FAMILY, (const FcChar8*) family.toRawUTF8());
        FcPatternAddString (pattern, FC_STYLE, (const FcChar8*) style.toRawUTF8());
        auto* objects = FcObjectSetBuild (FC_CHARSET, (const char*) nullptr);
        if (auto* list = FcFontList (nullptr, pattern, objects))
        {
            FcCharSet* found = nullptr;
            // The copy holds its own reference, which keeps the character set alive after the list
            // is destroyed.
            if (list->nfont > 0 && FcPatternGetCharSet (list->fonts[0], FC_CHARSET, 0, &found) == FcResultMatch)
                charset = FcCharSetCopy (found);
            FcFontSetDestroy (list);
        }
        FcObjectSetDestroy (objects);
        FcPatternDestroy (pattern);
    }

    ~MainCoverage()
    {
        if (face != nullptr)
            FT_Done_Face (face);
        if (charset != nullptr)
            FcCharSetDestroy (charset);
    }

    // Without a readable font file or a known face every character counts as
    // held: the main face then draws everything, as it would with no fallback.
    bool holds (juce::juce_wchar character) const
    {
        if (face != nullptr)
            return FT_Get_Char_Index (face, (FT_ULong) character) != 0;
        if (charset != nullptr)
            return FcCharSetHasChar (charset, (FcChar32) character);
        return true;
    }

    // Owned here, and at most one of the two is set, depending on which way the constructor took.
    FT_Face face = nullptr;
    FcCharSet* charset = nullptr;
};

// The base class is initialised before mainFace, so main is still intact when its name and style
// are read and is moved only afterwards. It must not be null: the metric calls dereference
// mainFace unchecked.
OBFallbackTypeface::OBFallbackTypeface (juce::Typeface::Ptr main, const void* fontFileData, size_t fontFileDataSize,
                                        int fontconfigWeight)
    : juce::Typeface (main != nullptr ? main->getName() : juce::String(),
                      main != nullptr ? main->getStyle() : juce::String()),
      mainFace (std::move (main)),
      weight (fontconfigWeight)
{
    jassert (mainFace != nullptr);
    std::lock_guard<std::recursive_mutex> lock (fallbackLock());
    coverage = std::make_unique<MainCoverage> (fontFileData, fontFileDataSize, getName(), getStyle());
}

OBFallbackTypeface::OBFallbackTypeface (juce::Typeface::Ptr installed, int fontconfigWeight)
    : OBFallbackTypeface (std::move (installed), nullptr, 0, fontconfigWeight)
{
}

// Releasing the coverage closes a FreeType face, which needs the lock. Left to the member's own
// destruction, it would happen after the lock is gone.
OBFallbackTypeface::~OBFallbackTypeface()
{
    std::lock_guard<std::recursive_mutex> lock (fallbackLock());
    coverage.reset();
}

juce::Typeface::Ptr OBFallbackTypeface::forInstalledFace (juce::Typeface::Ptr installed)
{
    // A typeface that already has fallbacks comes back unchanged, so they are never nested.
    if (installed == nullptr || dynamic_cast<OBFallbackTypeface*> (installed.get()) != nullptr)
        return installed;

    std::lock_guard<std::recursive_mutex> lock (fallbackLock());
    static auto* made = new std::map<juce::String, juce::Typeface::Ptr>();
    // The line break keeps the pairs apart: family "A B" with style "C" and family "A" with style
    // "B C" get different keys.
    const auto key = installed->getName() + "\n" + installed->getStyle();
    auto& entry = (*made)[key];
    if (entry == nullptr)
    {
        const auto& style = installed->getStyle();
        // Only parts of the name are tested, bold first: "SemiBold" counts as bold, "ExtraLight"
        // as light, "Medium" as regular. style may refer into installed, so it is read before the
        // move below.
        const auto fontconfigWeight = style.containsIgnoreCase ("bold") ? FC_WEIGHT_BOLD
                                    : (style.containsIgnoreCase ("light") || style.containsIgnoreCase ("thin")) ? FC_WEIGHT_LIGHT
                                    : FC_WEIGHT_REGULAR;
        entry = new OBFallbackTypeface (std::move (installed), fontconfigWeight);
    }
    return entry;
}

int OBFallbackTypeface::fontconfigWeightForLight() noexcept   { return FC_WEIGHT_LIGHT; }
int OBFallbackTypeface::fontconfigWeightForRegular() noexcept { return FC_WEIGHT_REGULAR; }
int OBFallbackTypeface::fontconfigWeightForBold() noexcept    { return FC_WEIGHT_BOLD; }

int OBFallbackTypeface::slotFor (juce::juce_wchar character)
{
    // Control characters (line breaks, tabs) are the layout's business.
    if (character < 0x20 || coverage->holds (character))
        return -1;

    const auto known = slotsByCharacter.find (character);
    if (known != slotsByCharacter.end())
        return known->second;

    const auto slot = findSystemSlot (character, weight, getName());
    // -1 is stored too, so a character no font holds is searched for once. A font installed later
    // is therefore not noticed for it by this typeface.
    slotsByCharacter.emplace (character, slot);
    return slot;
}

// Stops at the first character that needs a fallback. The slots looked up here are remembered, so
// a following splitIntoRuns does not search for them again.
bool OBFallbackTypeface::mainFaceDrawsAll (const juce::String& text)
{
    for (auto t = text.getCharPointer(); ! t.isEmpty();)
        if (slotFor (t.getAndAdvance()) >= 0)
            return false;
    return true;
}

std::vector<OBFallbackTypeface::Run> OBFallbackTypeface::splitIntoRuns (const juce::String& text)
{
    std::vector<Run> runs;
    for (auto t = text.getCharPointer(); ! t.isEmpty();)
    {
        const auto character = t.getAndAdvance();
        const auto slot = slotFor (character);
        // "a", a character from slot 0 and "b" give three runs with slots -1, 0 and -1; runs of
        // the same face are not joined across another, which keeps the text order.
        if (runs.empty() || runs.back().slot != slot)
            runs.push_back ({ slot, {} });
        runs.back().text += juce::String::charToString (character);
    }
    return runs;
}

// The pointer is borrowed from mainFace or the shared list. A slot that is not negative must be
// below the list's size.
juce::Typeface* OBFallbackTypeface::faceFor (int slot) const
{
    if (slot < 0)
        return mainFace.get();
    return systemFaces()[(size_t) slot].get();
}

juce::String OBFallbackTypeface::getFamilyDrawing (juce::juce_wchar character)
{
    std::lock_guard<std::recursive_mutex> lock (fallbackLock());
    const auto slot = slotFor (character);
    return slot < 0 ? juce::String() : faceFor (slot)->getName();
}

// Vertical metrics come from the main face even for mixed text, so fallback characters do not
// change a line's height or baseline.
float OBFallbackTypeface::getAscent() const                 { return mainFace->getAscent(); }
float OBFallbackTypeface::getDescent() const                { return mainFace->getDescent(); }
float OBFallbackTypeface::getHeightToPointsFactor() const   { return mainFace->getHeightToPointsFactor(); }
bool OBFallbackTypeface::isHinted() const                   { return mainFace->isHinted(); }

float OBFallbackTypeface::getStringWidth (const juce::String& text)
{
    std::lock_guard<std::recursive_mutex> lock (fallbackLock());
    if (mainFaceDrawsAll (text))
        return mainFace->getStringWidth (text);

    float width = 0.0f;
    for (const auto& run : splitIntoRuns (text))
        width += faceFor (run.slot)->getStringWidth (run.text);
    return width;
}

void OBFallbackTypeface::getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets)
{
    std::lock_guard<std::recursive_mutex> lock (fallbackLock());
    if (mainFaceDrawsAll (text))
    {
        mainFace->getGlyphPositions (text, glyphs, xOffsets);
        return;
    }

    // There is one offset more than there are glyphs: a leading 0, then each glyph's end. Runs
    // with offsets 0, 0.5, 1.0 and 0, 0.9 combine to 0, 0.5, 1.0, 1.9.
    xOffsets.add (0.0f);
    float x = 0.0f;
    for (const auto& run : splitIntoRuns (text))
    {
        juce::Array<int> runGlyphs;
        juce::Array<float> runOffsets;
        faceFor (run.slot)->getGlyphPositions (run.text, runGlyphs, runOffsets);

        for (int i = 0; i < runGlyphs.size(); ++i)
        {
            const auto glyph = runGlyphs.getUnchecked (i);
            glyphs.add (run.slot < 0 ? glyph : (((run.slot + 1) << slotShift) | (glyph & characterMask)));
            xOffsets.add (x + runOffsets[i + 1]);
        }
        x += runOffsets.isEmpty() ? 0.0f : runOffsets.getLast();
    }
}

bool OBFallbackTypeface::getOutlineForGlyph (int glyphNumber, juce::Path& path)
{
    std::lock_guard<std::recursive_mutex> lock (fallbackLock());
    // Undoes the packing: 0x604E2D >> 21 is 3, so slot 2, and the mask leaves 0x4E2D. Main face
    // numbers, below 0x200000, give slot -1. A slot that was never opened is refused before it can
    // index past the list.
    const auto slot = (glyphNumber >> slotShift) - 1;
    if (slot >= (int) systemFaces().size())
        return false;
    return faceFor (slot)->getOutlineForGlyph (slot < 0 ? glyphNumber : (glyphNumber & characterMask), path);
}

juce::EdgeTable* OBFallbackTypeface::getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform,
                                                           float fontHeight)
{
    std::lock_guard<std::recursive_mutex> lock (fallbackLock());
    // Decoded as in getOutlineForGlyph; here nullptr is the answer for a slot that is not open.
    const auto slot = (glyphNumber >> slotShift) - 1;
    if (slot >= (int) systemFaces().size())
        return nullptr;
    return faceFor (slot)->getEdgeTableForGlyph (slot < 0 ? glyphNumber : (glyphNumber & characterMask),
                                                 transform, fontHeight);
}
