#pragma once

#include <JuceHeader.h>
#include <map>

// Finding a file that a preset made on a system whose file names ignore
// letter case (Windows, a Mac) names in another case than the disk holds:
// "Piano_C3.WAV" for Piano_C3.wav, "samples\..." for a folder Samples. Used
// only after every exact lookup failed, so that a file named exactly always
// wins and nothing that was found before is found elsewhere now.
//
// Letters are folded for A to Z only (OBAsciiCase): other letters must match
// exactly, but in either form of an accented letter (one character, or a
// letter and a combining accent as a Mac writes names: a library unpacked
// from a Mac's archive holds such names, its presets may name the other
// form). A name that matches two entries of a folder ignoring case (x.wav
// and X.wav) is ambiguous and finds nothing, as does a path that leads to
// two files through differently cased folders.
//
// Any thread but the audio thread (it lists folders). Nothing is kept
// between look-ups but what a FolderListings given to them keeps.
namespace OBFileNameCase
{
    // The names in folders listed once and kept for a run of look-ups: a
    // preset of thousands of samples missing from a folder of thousands of
    // files listed that folder again for each of them, so its load grew
    // with the product of the two (5,000 of each took 20 s). A listing
    // shows the folder as it was when first asked for: keep one only as
    // long as the folders are not expected to change (one preset's load).
    // Any thread; the listings are guarded by their own lock.
    class FolderListings
    {
    public:
        // Adds the entries of the folder whose names equal the given one
        // ignoring letter case and the form of accented letters.
        void addEntriesNamed (const juce::File& folder, const juce::String& name, juce::Array<juce::File>& out);

    private:
        struct Listing
        {
            // Folded name -> the entry names that fold to it; the second
            // map holds the names with letters beyond ASCII by their
            // composed and folded form.
            std::multimap<juce::String, juce::String> byFolded, byComposedFolded;
        };

        const Listing& listingOf (const juce::File& folder);   // under the lock

        juce::CriticalSection lock;
        std::map<juce::String, Listing> listings;
    };

    // How many folders the look-ups have listed in this process so far (the
    // benchmarks and tests watch it).
    juce::int64 getNumFoldersListed();

    // The one readable regular file (OBRegularFile::isReadable) that the relative path (separated by "/";
    // "." and ".." allowed) names under the base folder when letter case is
    // ignored; an empty file when none or more than one does, or when the
    // path is absolute or empty. With listings, each folder is listed once
    // for all the look-ups that share them.
    juce::File findIgnoringCase (const juce::File& base, const juce::String& relativePath,
                                 FolderListings* listings = nullptr);

    // The name with its accented letters composed ("e" and a combining acute
    // accent become "é"), as names are written on this system and typed in
    // searches.
    juce::String withComposedLetters (const juce::String& name);

    // The name with its accented letters taken apart ("é" becomes "e" and a
    // combining acute accent), as a Mac's file system writes names.
    juce::String withDecomposedLetters (const juce::String& name);
}
