#pragma once

#include <JuceHeader.h>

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
// Any thread but the audio thread (it lists folders). No state.
namespace OBFileNameCase
{
    // The one readable regular file (OBRegularFile::isReadable) that the relative path (separated by "/";
    // "." and ".." allowed) names under the base folder when letter case is
    // ignored; an empty file when none or more than one does, or when the
    // path is absolute or empty.
    juce::File findIgnoringCase (const juce::File& base, const juce::String& relativePath);

    // The name with its accented letters composed ("e" and a combining acute
    // accent become "é"), as names are written on this system and typed in
    // searches.
    juce::String withComposedLetters (const juce::String& name);

    // The name with its accented letters taken apart ("é" becomes "e" and a
    // combining acute accent), as a Mac's file system writes names.
    juce::String withDecomposedLetters (const juce::String& name);
}
