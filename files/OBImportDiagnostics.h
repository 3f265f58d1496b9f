#pragma once

#include <JuceHeader.h>

// What an instrument import tells about itself. The importers write their
// reports to the process's standard output and standard error streams; this
// sink writes each line there as it arrives and also keeps it, so that a
// caller (the file manager, a command-line tool, a test) can show the lines
// and learn whether the import failed as a whole.
class OBImportDiagnostics
{
public:
    enum class Stream { output, error };

    struct Line
    {
        Stream stream;
        juce::String text;
    };

    // Lines kept (and echoed) before the rest are summarised in one line, so
    // that a hostile file cannot flood the streams or the memory.
    static constexpr int maxLines = 1000;

    OBImportDiagnostics() = default;

    // Whether lines also go to the process's standard streams (on by default).
    void setEchoToStandardStreams (bool shouldEcho) { echo = shouldEcho; }

    void writeOutput (const juce::String& line) { write (Stream::output, line); }
    void writeError (const juce::String& line)  { write (Stream::error, line); }
    void write (Stream stream, const juce::String& line);

    // Marks the import as failed as a whole; the message is also written to
    // the error stream. The first failure message is the one kept.
    void fail (const juce::String& message);

    bool hasFailed() const { return failed; }
    const juce::String& getFailureMessage() const { return failureMessage; }

    const juce::Array<Line>& getLines() const { return lines; }
    int getNumSuppressedLines() const { return numSuppressed; }

    // The kept lines of one stream, each followed by a line feed.
    juce::String getText (Stream stream) const;

    // A text from the file as a report shows it: on one line, printable
    // characters only (see printable), and whole unless a runaway one (a
    // header with no end on a huge line, say) must be cut short.
    static juce::String shorten (const juce::String& text);

    // The text with line ends and tabs as spaces and every other control or
    // invisible formatting character written as its code ("\x1b",
    // "\u202e"), so that a quoted file text can neither drive a terminal
    // nor hide or reorder what a message says.
    static juce::String printable (const juce::String& text);

    // Writes to the sink when there is one, else straight to the standard stream.
    static void write (OBImportDiagnostics* sink, Stream stream, const juce::String& line);

private:
    static void echoLine (Stream stream, const juce::String& line);

    juce::Array<Line> lines;
    int numSuppressed = 0;
    bool echo = true;
    bool failed = false;
    juce::String failureMessage;
};
