#pragma once

#include <JuceHeader.h>

// Documents that the framework's XML parser cannot take: tests hand them to
// every road that reads XML from outside.
namespace OBHostileXml
{
    // A document type declaring nested entities: the parser loops for ever
    // expanding a reference to the outermost one.
    inline juce::String entityDeclarations (const juce::String& root)
    {
        return "<!DOCTYPE " + root + " [ <!ENTITY a0 \"hahahahahaha\"> <!ENTITY a1 \""
             + juce::String::repeatedString ("&a0;", 10) + "\"> <!ENTITY a2 \""
             + juce::String::repeatedString ("&a1;", 10) + "\"> ]>\n";
    }

    // The element's start tags nested by the hundred thousand inside the
    // root: parsing them recursively overflows the stack.
    inline juce::String deeplyNested (const juce::String& rootStartTag, const juce::String& rootEndTag)
    {
        return rootStartTag + juce::String::repeatedString ("<a>", 200000)
             + juce::String::repeatedString ("</a>", 200000) + rootEndTag;
    }
}
