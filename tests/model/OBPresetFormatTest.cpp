/*
 * Follows a preset from text to tree and back, then checks how values are read out of the tree.
 * Text is first refused or accepted as XML, an accepted document becomes a ValueTree that keeps
 * what it does not know, missing children are added, and saving turns the tree into XML without
 * its run-time attributes. The later tests read attributes from sample nodes, where a value may
 * come from the enclosing group or groups, and convert them to numbers, notes, lists and paths.
 * Each test builds its own tree; only the inheritance preset text is used by two of them.
 */
#include "model/OBIdentifiers.h"
#include "model/OBPresetFormat.h"
#include "model/OBPresetValues.h"
#include "model/OBTreeHelpers.h"
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace id = OBIdentifiers;

namespace
{
    // Uses EXPECT because an ASSERT cannot stand in a function that returns a value. After a
    // failure the caller therefore goes on with whatever tree the result holds.
    juce::ValueTree readOrFail (const juce::String& xml)
    {
        auto result = OBPresetFormat::readPresetText (xml, "/presets/test.obpreset");
        EXPECT_TRUE (result.wasOk()) << result.errorMessage;
        return result.tree;
    }

    // Values sit on three levels so that each lookup has a different winner. The first sample sets
    // only its path and shows what comes from above; the second overrides part of it. Both the
    // inheritance and the controller test assert these numbers, so an edit here must be followed
    // in both.
    const char* inheritancePreset = R"(
        <Ombrellophone>
          <groups loNote="24" volume="0.25" pan="10" loCC7="10" onLoCC3="5">
            <group name="g" trigger="release" loNote="36" volume="0.5" hiCC7="90" hiCC9="64" onHiCC3="20">
              <effects/>
              <sample path="a.wav"/>
              <sample path="b.wav" loNote="C3" hiNote="E3" volume="-6dB" loVel="100" hiVel="20" loCC7="3" loCC128="1" hiCCx="2"/>
            </group>
          </groups>
        </Ombrellophone>)";
}

TEST (OBPresetFormat, RootCheckAndErrors)
{
    const auto expectedError = juce::String ("Unable to parse XML from Ombrellophone preset file: /presets/test.obpreset");

    // Six ways to fail: nothing at all, no markup, crossed tags, a wrong root, a tag cut off, and
    // a header without an element. The message is the same for each, and the path is its only
    // variable part.
    for (const char* bad : { "", "not xml at all", "<Ombrellophone><groups></Ombrellophone>",
                             "<groups/>", "<Ombrellophone", "<?xml version=\"1.0\"?>" })
    {
        const auto result = OBPresetFormat::readPresetText (bad, "/presets/test.obpreset");
        EXPECT_FALSE (result.wasOk()) << bad;
        EXPECT_EQ (result.errorMessage, expectedError) << bad;
    }

    // Documents that declare a document type are refused unread: nested
    // entities declared there would make the parser loop.
    const char* withDocumentType =
        "<?xml version=\"1.0\"?>\n<!-- made by hand -->\n"
        "<!DOCTYPE Ombrellophone [ <!ENTITY b \"bb\"> <!ENTITY c \"&b;&b;\"> ]>\n"
        "<Ombrellophone name=\"&c;\"/>";
    EXPECT_EQ (OBPresetFormat::readPresetText (withDocumentType, "/presets/test.obpreset").errorMessage, expectedError);
    // The document type here stands inside a comment and so declares nothing. A plain search of
    // the text for the word would refuse this document wrongly.
    EXPECT_TRUE (OBPresetFormat::readPresetText ("<?xml version=\"1.0\"?><!-- <!DOCTYPE --><Ombrellophone a=\"&amp;\"/>", "x").wasOk());

    // So are processing instructions after the prolog (one followed by text
    // would make the parser loop).
    for (const char* withInstruction : { "<Ombrellophone><ui><?pi?>text</ui></Ombrellophone>",
                                         "<Ombrellophone>%<Ombrellophonetext&x;<?x?>&amp;</Ombrellophone>" })
        EXPECT_EQ (OBPresetFormat::readPresetText (withInstruction, "/presets/test.obpreset").errorMessage, expectedError);
    // The accepted counterpart: an instruction ahead of the root, a ">" inside single quotes and a
    // CDATA section must not trip the checks above.
    EXPECT_TRUE (OBPresetFormat::readPresetText ("<?xml version=\"1.0\"?>\n<?other?><!-- c --><Ombrellophone b='>'><ui><![CDATA[x]]></ui></Ombrellophone>", "x").wasOk());

    // An unknown entity is read past, as the parser does.
    EXPECT_TRUE (OBPresetFormat::readPresetText ("<Ombrellophone name=\"R&B;\"/>", "x").wasOk());

    // The root's name is matched in any letter case, although the file formats' own spelling has a
    // capital.
    EXPECT_TRUE (OBPresetFormat::readPresetText ("<ombrellophone/>", "x").wasOk());
    EXPECT_TRUE (OBPresetFormat::readPresetText ("<OMBRELLOPHONE a=\"1\"/>", "x").wasOk());

    // A file that cannot be read gives the same message as one that cannot be parsed, with its
    // full path.
    const auto missing = OBPresetFormat::readPresetFile (juce::File ("/nonexistent/folder/p.obpreset"));
    EXPECT_EQ (missing.errorMessage, "Unable to parse XML from Ombrellophone preset file: /nonexistent/folder/p.obpreset");
}

// Elements may nest maximumDepth deep, counted as the parser counts them:
// empty elements, closing tags, comments, CDATA and quoted ">" or "/>"
// inside attribute values open nothing.
TEST (OBPresetFormat, NestingDepthIsBounded)
{
    // The root is level 1, so depth - 1 copies of the opening text follow it. Depth 3 with "<a>"
    // gives the root, two "<a>", two "</a>" and the closing root. Each opening text must leave
    // exactly one "a" open, or the closing tags no longer match.
    auto nested = [] (int depth, const juce::String& open)
    {
        return "<Ombrellophone>" + juce::String::repeatedString (open, depth - 1)
             + juce::String::repeatedString ("</a>", depth - 1) + "</Ombrellophone>";
    };
    const auto limit = OBPresetFormat::maximumDepth;

    // With "<a><b/><b />" the innermost "b" lies one level below the last "a", yet the document at
    // the limit is accepted, because an empty element opens nothing.
    for (const juce::String open : { "<a>", "<a x=\"/>\" y='>'>", "<a><b/><b />", "<a><!-- <c> --><![CDATA[<d>]]><?pi?>" })
    {
        SCOPED_TRACE (open);
        const bool instructions = open.contains ("<?pi");   // refused whatever the depth
        // The bound is inclusive: a depth equal to the limit passes and one more fails. The text
        // with the instruction is refused in both cases, so only the other three show where the
        // boundary lies.
        EXPECT_EQ (OBPresetFormat::parseDocument (nested (limit, open)) != nullptr, ! instructions);
        EXPECT_EQ (OBPresetFormat::parseDocument (nested (limit + 1, open)), nullptr);
    }
    EXPECT_FALSE (OBPresetFormat::readPresetText (nested (limit + 1, "<a>"), "x").wasOk());
}

// The parser ends an element at a value without quotes and reads the rest of
// its tag as text, so what follows would land under the wrong elements.
TEST (OBPresetFormat, AttributeValuesWithoutQuotesAreRefused)
{
    // The missing quotes appear ahead of nested elements, with blanks around "=", with no value at
    // all, and on a later line after a properly quoted attribute.
    for (const char* refused : { "<Ombrellophone><groups volume=1><group><sample path=\"a.wav\"/></group></groups></Ombrellophone>",
                                 "<Ombrellophone><groups volume = 2 /></Ombrellophone>",
                                 "<Ombrellophone a=\"1\" b=></Ombrellophone>",
                                 "<Ombrellophone><ui><tab><labeled-knob label=\"Cutoff\"\n\tvalue=0.5/></tab></ui></Ombrellophone>" })
        EXPECT_FALSE (OBPresetFormat::readPresetText (refused, "x").wasOk()) << refused;

    // Quotes of either kind, blanks around "=", and "=" inside values,
    // comments, CDATA and text.
    for (const char* accepted : { "<Ombrellophone a = \"1\" b=\n'2'><groups volume=\"x=1\" name='a=b'/></Ombrellophone>",
                                  "<Ombrellophone><!-- a=1 --><ui>x=1<![CDATA[ y=2 ]]></ui></Ombrellophone>" })
        EXPECT_TRUE (OBPresetFormat::readPresetText (accepted, "x").wasOk()) << accepted;
}

// What a refused document is told with: what was wrong, and the line where
// that is known.
TEST (OBPresetFormat, RefusedDocumentsSayWhy)
{
    struct Case { const char* text; const char* problem; };
    const Case cases[] = {
        { "<?xml version=\"1.0\"?>\r\n<Ombrellophone>\r\n\t<groups volume=1/>\r\n</Ombrellophone>", "line 3: an attribute value without quotes" },
        { "<?xml version=\"1.0\"?>\n<Ombrellophone minVersion=\"1.0\"", "the text does not end with the last \">\" of the document: it is cut off, or text follows it" },
        { "<Ombrellophone", "the text does not end with the last \">\" of the document: it is cut off, or text follows it" },
        { "<Ombrellophone/>\nx", "the text does not end with the last \">\" of the document: it is cut off, or text follows it" },
        { "<Ombrellophone><groups></Ombrellophone>", "unmatched tags" },
        { "<?xml version=\"1.0\"?>\n<!DOCTYPE x>\n<Ombrellophone/>", "line 2: a document type declaration" },
        { "<Ombrellophone>\n<?pi?></Ombrellophone>", "line 2: a processing instruction after the first element begins" },
        { "<Ombrellophone><groups>\n<group name=\"a\"></group\n<group name=\"b\"><sample/></group></groups></Ombrellophone>",
          "line 2: a closing tag without its \">\"" },
        { "<Ombrellophone><groups><group/></group>\n</groups><effects/></Ombrellophone>", "line 2: markup after the end of the root element" },
        { "<Ombrellophone/>\r\n<Ombrellophone/>", "line 2: markup after the end of the root element" },
        { "<Ombrellophone>\n\n<ui label=\"Bass & Drums\" table=\"0,0;1,1\"/></Ombrellophone>",
          "line 3: an \"&\" that begins no entity (the character itself is written \"&amp;\")" },
        { "<Ombrellophone><ui>R&B</ui></Ombrellophone>", "line 1: an \"&\" that begins no entity (the character itself is written \"&amp;\")" },
    };
    for (const auto& c : cases)
    {
        juce::String problem;
        EXPECT_EQ (OBPresetFormat::parseDocument (c.text, &problem), nullptr) << c.text;
        EXPECT_EQ (problem, c.problem) << c.text;
    }

    // Blanks in a closing tag and comments after the root are well-formed.
    for (const char* fine : { "<Ombrellophone><groups></groups\r\n></Ombrellophone>\r\n<!-- end -->\r\n", "<Ombrellophone/>",
                              "<Ombrellophone a=\"&#233;&#xE9;&amp;&lt;&quot;\"><!-- A & B --><ui><![CDATA[ & ]]></ui></Ombrellophone>" })
    {
        // Starts with text in it, so the check below proves that success empties the string and
        // does not merely leave it alone.
        juce::String problem = "unset";
        EXPECT_NE (OBPresetFormat::parseDocument (fine, &problem), nullptr) << fine;
        EXPECT_EQ (problem, juce::String()) << fine;
    }
}

TEST (OBPresetFormat, CommentsAndTextAreFound)
{
    struct Case { const char* text; bool found; };
    // Blanks and line breaks between elements are not text, and neither is an entity in an
    // attribute value. Comments count both before the root and inside it.
    const Case cases[] = {
        { "<Ombrellophone>\r\n\t<ui/>\n  </Ombrellophone>", false },
        { "<Ombrellophone a=\"x\"><groups><group name=\"&#233;\"/></groups></Ombrellophone>", false },
        { "<!-- v3 --><Ombrellophone/>", true },
        { "<Ombrellophone><groups><!-- a --></groups></Ombrellophone>", true },
        { "<Ombrellophone><groups><group>notes</group></groups></Ombrellophone>", true },
        { "<Ombrellophone><ui><![CDATA[ x ]]></ui></Ombrellophone>", true },
    };
    for (const auto& c : cases)
    {
        const auto xml = OBPresetFormat::parseDocument (c.text);
        ASSERT_NE (xml, nullptr) << c.text;
        // Takes the raw text along with the parsed document, since JUCE's XmlElement tree does not
        // keep comments.
        EXPECT_EQ (OBPresetFormat::holdsCommentsOrText (c.text, *xml), c.found) << c.text;
    }
}

// Every reader takes the first of repeated attributes; the tree must hold
// only that one, or saving would write the last (and lose an edit of it).
TEST (OBPresetFormat, RepeatedAttributesKeepTheFirst)
{
    struct Case { const char* text; const char* found; const char* written; };
    // A repeat is the same name within one element; in the first case two sibling elements each
    // hold a volume and nothing changes. The last case has repeats in two elements: both are
    // cleaned, but only the first is reported, and as "twice" even for three values. An empty
    // first value still wins over a later one, as y shows.
    const Case cases[] = {
        { "<Ombrellophone a=\"1\"><groups volume=\"1\"/><groups volume=\"2\"/></Ombrellophone>", "",
          "<Ombrellophone a=\"1\"><groups volume=\"1\"/><groups volume=\"2\"/></Ombrellophone>" },
        { "<Ombrellophone><groups volume=\"1\" pan=\"0\" volume=\"2\"/></Ombrellophone>", "<groups> holds volume twice",
          "<Ombrellophone><groups volume=\"1\" pan=\"0\"/></Ombrellophone>" },
        { "<Ombrellophone><a><b x=\"1\" x=\"2\" x=\"3\"/></a><c y=\"\" y=\"4\"/></Ombrellophone>", "<b> holds x twice",
          "<Ombrellophone><a><b x=\"1\"/></a><c y=\"\"/></Ombrellophone>" },
    };
    for (const auto& c : cases)
    {
        auto xml = OBPresetFormat::parseDocument (c.text);
        ASSERT_NE (xml, nullptr) << c.text;
        // Changes the document in place, so the written form has to be compared after this call.
        EXPECT_EQ (OBPresetFormat::keepFirstOfRepeatedAttributes (*xml), juce::String (c.found)) << c.text;
        EXPECT_EQ (xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()), c.written);
    }

    // The same rule through the whole path of reading, editing and saving: the edit must reach the
    // one volume that is written, giving 0.5 and no trace of 1 or 2.
    auto root = readOrFail ("<Ombrellophone><groups volume=\"1\" volume=\"2\"/></Ombrellophone>");
    root.getChildWithName (id::groups).setProperty (id::volume, 0.5, nullptr);
    const auto saved = OBPresetFormat::createPresetXml (root);
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()),
               "<Ombrellophone><groups volume=\"0.5\"/></Ombrellophone>");
}

TEST (OBPresetFormat, TreeKeepsEveryElementAndAttribute)
{
    auto tree = readOrFail ("<Ombrellophone minVersion=\"1.2\" custom=\"x\"><unknownThing a=\"b\"/><groups/></Ombrellophone>");
    EXPECT_EQ (tree.getProperty ("custom").toString(), "x");
    EXPECT_TRUE (tree.getChildWithName ("unknownThing").isValid());
    // The unknown element keeps its place in front, so groups is still the second child.
    EXPECT_EQ (tree.getChild (1).getType(), id::groups);
}

TEST (OBPresetFormat, EmptyRootGetsTheEightChildrenInOrder)
{
    auto tree = readOrFail ("<Ombrellophone><tags/><groups><group/><group><effects/></group></groups><buses><bus/></buses></Ombrellophone>");
    OBPresetFormat::addMissingChildren (tree);

    // The three children already present keep their places and the five missing ones follow behind
    // them. The order in getRootChildTypes holds as a whole only for a root that was empty, as
    // checked further down.
    const juce::Identifier expected[] = { id::tags, id::groups, id::buses, id::ui, id::effects, id::midi, id::modulators, id::noteSequences };
    ASSERT_EQ (tree.getNumChildren(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (tree.getChild (i).getType(), expected[i]);

    // The first group gains a child and the second, which already has its effects, gets no
    // duplicate, so both end with one.
    for (auto group : tree.getChildWithName (id::groups))
        EXPECT_EQ (group.getNumChildren(), 1);
    EXPECT_TRUE (tree.getChildWithName (id::buses).getChild (0).getChildWithName (id::effects).isValid());

    auto empty = readOrFail ("<Ombrellophone/>");
    OBPresetFormat::addMissingChildren (empty);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (empty.getChild (i).getType(), OBPresetFormat::getRootChildTypes()[i]);
}

TEST (OBPresetFormat, MinimumVersion)
{
    // The cases turn on 1.13.0: that version is not newer, 1.13.1 is. Parts are compared as whole
    // numbers from left to right, so "01.014" reads as 1.14 and is newer, while 1.12.9 is not
    // despite its 9. A fourth part is ignored, and empty or unreadable text never asks for a newer
    // program.
    const std::pair<const char*, bool> cases[] = {
        { "1.14", true }, { "1.13", false }, { "1.13.0", false }, { "2", true }, { "1.12.9", false },
        { "1.13.1", true }, { "", false }, { "banana", false }, { "1.13.0.9", false }, { "01.014", true },
    };
    for (const auto& [text, newer] : cases)
        EXPECT_EQ (OBPresetFormat::needsNewerProgram (text), newer) << text;
}

TEST (OBPresetFormat, SavingStripsRunTimeAttributesTenLevelsDeep)
{
    juce::ValueTree root ("Ombrellophone");
    // The two names differ only in the underscore. The first must vanish from the saved XML and
    // the second must stay.
    root.setProperty (id::_presetName, "p", nullptr);
    root.setProperty (id::presetName, "kept", nullptr);

    // A chain of nodes 1..12 levels below the root, each with _uid and name.
    auto parent = root;
    for (int level = 1; level <= 12; ++level)
    {
        juce::ValueTree child ("level" + juce::String (level));
        child.setProperty (id::_uid, "u" + juce::String (level), nullptr);
        child.setProperty (id::name, level, nullptr);
        parent.appendChild (child, nullptr);
        // Copies of a ValueTree refer to the same node, so moving this handle down makes the next
        // child hang below the one just added.
        parent = child;
    }

    const auto xml = OBPresetFormat::createPresetXml (root);
    ASSERT_NE (xml, nullptr);
    EXPECT_FALSE (xml->hasAttribute ("_presetName"));
    EXPECT_EQ (xml->getStringAttribute ("presetName"), "kept");

    // A plain pointer for walking down; xml keeps the ownership and must outlive it. Every node
    // has a single child, so the first child is always the next level.
    auto* element = xml.get();
    for (int level = 1; level <= 12; ++level)
    {
        element = element->getFirstChildElement();
        ASSERT_NE (element, nullptr);
        // Level 10 is the last one stripped: levels 1 to 10 lose _uid, while 11 and 12 still have
        // it in the output. The ordinary name attribute stays on all of them.
        EXPECT_EQ (element->hasAttribute ("_uid"), level > 10) << level;
        EXPECT_TRUE (element->hasAttribute ("name"));
    }

    // The tree itself keeps them (host state needs them).
    EXPECT_TRUE (root.hasProperty (id::_presetName));
}

TEST (OBPresetFormat, InheritedSampleAttributes)
{
    const auto tree = readOrFail (inheritancePreset);
    const auto group = tree.getChildWithName (id::groups).getChildWithName (id::group);
    // Counts samples only. The group's first child is its effects element, so sample 0 is child 1
    // of the tree.
    const auto first = getChildOfTypeAtIndex (group, id::sample, 0);
    const auto second = getChildOfTypeAtIndex (group, id::sample, 1);

    // loNote: group 36 wins over groups 24; the sample's own value wins over both.
    EXPECT_EQ (OBPresetValues::getKeyRange (first).low, 36);
    // No level sets hiNote, so the range runs up to the top of the keyboard.
    EXPECT_EQ (OBPresetValues::getKeyRange (first).high, 127);
    // Note names put middle C at C3: C3 is 60 and E3, four semitones up, is 64.
    EXPECT_EQ (OBPresetValues::getKeyRange (second).low, 60);
    EXPECT_EQ (OBPresetValues::getKeyRange (second).high, 64);

    // volume is the sample's alone.
    EXPECT_DOUBLE_EQ (OBPresetValues::toGain (OBPresetValues::findInherited (first, id::volume), 1.0), 1.0);
    // -6 dB is 10 to the power of -6/20, about 0.501187. The first sample above gets the fallback
    // 1.0, although group says 0.5 and groups 0.25; taking those in here would mix up separate
    // volumes.
    EXPECT_NEAR (OBPresetValues::toGain (OBPresetValues::findInherited (second, id::volume), 1.0), 0.501187, 1.0e-6);

    // pan comes from groups; the source node is reported.
    const auto pan = OBPresetValues::lookUpInherited (first, id::pan);
    EXPECT_EQ (pan.source, tree.getChildWithName (id::groups));
    EXPECT_DOUBLE_EQ (OBPresetValues::toNumber (pan.value, 0.0) / 100.0, 0.1);
    // An attribute set on no level gives a void value, which lets a caller tell "absent" from a
    // written 0.
    EXPECT_TRUE (OBPresetValues::lookUpInherited (first, id::tuning).value.isVoid());

    // loVel 100 with hiVel 20 gives 100/127 to 100/127.
    const auto velocity = OBPresetValues::getVelocityRange (second);
    // The upper end is raised to the lower one; the two are not swapped, which would give 20/127
    // to 100/127.
    EXPECT_FLOAT_EQ (velocity.low, 100.0f / 127.0f);
    EXPECT_FLOAT_EQ (velocity.high, 100.0f / 127.0f);
    EXPECT_FLOAT_EQ (OBPresetValues::getVelocityRange (first).high, 1.0f);

    // A group's own attributes are not sample attributes; sample attributes on a group are.
    EXPECT_TRUE (OBPresetValues::findInherited (first, id::name).isVoid());
    EXPECT_EQ (OBPresetValues::findInherited (first, id::trigger).toString(), "release");
    // Controller numbers end at 127, so an attribute named for 128 is not recognised. _fileLoopEnd
    // shows that the two questions differ: it belongs to a sample but is never taken from a
    // parent.
    EXPECT_TRUE (OBPresetValues::isInheritedSampleAttribute (id::onHiCC127));
    EXPECT_FALSE (OBPresetValues::isInheritedSampleAttribute (juce::Identifier ("loCC128")));
    EXPECT_FALSE (OBPresetValues::isInheritedSampleAttribute (id::_fileLoopEnd));
    EXPECT_TRUE (OBPresetValues::isSampleAttribute (id::_fileLoopEnd));

    // Run-time attributes are not inherited.
    auto detachedGroup = group.createCopy();
    // Set on a copy of the group, so the parsed tree stays as it was. Child 1 is the first sample,
    // behind the effects element, and it must not see its parent's value.
    detachedGroup.setProperty (id::_fileLength, 100, nullptr);
    EXPECT_TRUE (OBPresetValues::findInherited (detachedGroup.getChild (1), id::_fileLength).isVoid());
}

TEST (OBPresetFormat, ControllerRangesAreFoundByName)
{
    const auto tree = readOrFail (inheritancePreset);
    const auto group = tree.getChildWithName (id::groups).getChildWithName (id::group);

    const auto secondRanges = OBPresetValues::getControllerRanges (getChildOfTypeAtIndex (group, id::sample, 1));
    ASSERT_EQ (secondRanges.size(), 2); // 7 and 9; loCC128 and hiCCx are ignored
    EXPECT_EQ (secondRanges[0].controller, 7);
    // Each end is looked up by itself: for controller 7 the low end 3 is the sample's own and the
    // high end 90 is the group's.
    EXPECT_EQ (secondRanges[0].low, 3);
    EXPECT_EQ (secondRanges[0].high, 90);
    EXPECT_EQ (secondRanges[1].controller, 9);
    // Controller 9 has only a high end anywhere, so its low end falls back to 0.
    EXPECT_EQ (secondRanges[1].low, 0);
    EXPECT_EQ (secondRanges[1].high, 64);

    const auto firstRanges = OBPresetValues::getControllerRanges (getChildOfTypeAtIndex (group, id::sample, 0));
    ASSERT_EQ (firstRanges.size(), 2);
    EXPECT_EQ (firstRanges[0].low, 10); // from groups

    // The trigger's two ends come from different levels, 5 from groups and 20 from group, and must
    // still be joined into one entry for controller 3.
    const auto triggers = OBPresetValues::getControllerTriggers (getChildOfTypeAtIndex (group, id::sample, 0));
    ASSERT_EQ (triggers.size(), 1);
    EXPECT_EQ (triggers[0].controller, 3);
    EXPECT_EQ (triggers[0].low, 5);
    EXPECT_EQ (triggers[0].high, 20);
    EXPECT_TRUE (triggers[0].isActiveTrigger());
    // A low end of -1 is enough to make a trigger inactive, even with a high end set. The extra
    // parentheses keep the macro from splitting its argument at the commas in the braces.
    EXPECT_FALSE ((OBPresetValues::ControllerRange { 1, -1, 20 }).isActiveTrigger());
}

TEST (OBPresetValues, ValueKinds)
{
    juce::ValueTree node ("sample");
    node.setProperty ("int", "12.9abc", nullptr);
    node.setProperty ("bool", "0.5", nullptr);
    node.setProperty ("yes", " Yes ", nullptr);
    node.setProperty ("realBool", true, nullptr);
    node.setProperty ("note", "c#4", nullptr);
    node.setProperty ("list", "a, b,\"c,d\"", nullptr);
    node.setProperty ("colour", "#00ff00", nullptr);
    node.setProperty ("trigger", "Release", nullptr);
    node.setProperty ("seqMode", "Round_Robin", nullptr);

    // For the values that are present, each fallback passed in differs from the expected result,
    // so a reader that wrongly fell back would be noticed. Trailing letters are dropped and an
    // integer is cut, not rounded: "12.9abc" gives 12, and 12.9 as a number.
    EXPECT_EQ (OBPresetValues::getInteger (node, "int", -1), 12);
    EXPECT_EQ (OBPresetValues::getInteger (node, "absent", -1), -1);
    EXPECT_DOUBLE_EQ (OBPresetValues::getNumber (node, "int", 0.0), 12.9);
    // "0.5" is false although it is not zero, and the fallback true shows that the text really was
    // read. Words are matched without regard to blanks around them or letter case.
    EXPECT_FALSE (OBPresetValues::getBoolean (node, "bool", true));
    EXPECT_TRUE (OBPresetValues::getBoolean (node, "yes", false));
    EXPECT_TRUE (OBPresetValues::getBoolean (node, "realBool", false));
    EXPECT_TRUE (OBPresetValues::getBoolean (node, "absent", true));
    // C4 is 72 in this numbering, and the sharp makes it 73.
    EXPECT_EQ (OBPresetValues::getNote (node, "note", -1), 73);
    // Commas inside quotes do not split. Blanks and the quotes themselves stay in the parts, so a
    // caller that wants bare names has to trim them.
    EXPECT_EQ (OBPresetValues::getList (node, "list"), juce::StringArray ({ "a", " b", "\"c,d\"" }));
    EXPECT_TRUE (OBPresetValues::getList (node, "absent").isEmpty());
    // Six hex digits carry no alpha, and the colour comes out opaque.
    EXPECT_EQ (OBPresetValues::getColour (node, "colour", {}), juce::Colour (0xff00ff00));

    // A value held as a number reads as its text does.
    for (const auto& v : { juce::var (0.1), juce::var (-1.0e300), juce::var (5e-324), juce::var (42), juce::var ((juce::int64) 1 << 60),
                           juce::var (std::numeric_limits<double>::infinity()), juce::var (-std::numeric_limits<double>::infinity()),
                           juce::var (std::numeric_limits<double>::quiet_NaN()), juce::var (true), juce::var ("7.25 dB") })
    {
        // (The framework's text of a NaN converts it to an integer, which
        // the sanitizers refuse: its text is written here.)
        const auto text = v.isDouble() && std::isnan ((double) v) ? juce::String ("nan") : v.toString();
        SCOPED_TRACE (text);
        const auto fromText = OBPresetValues::toNumber (text, -1.0);
        const auto read = OBPresetValues::toNumber (v, -1.0);
        // A NaN is unequal even to itself, so that pair needs its own condition.
        EXPECT_TRUE (read == fromText || (std::isnan (read) && std::isnan (fromText))) << read << " " << fromText;
    }

    const juce::StringArray triggers { "attack", "release", "first", "legato", "cc" };
    // "Release" is entry 1 when letter case is ignored. With exact matching nothing fits and the
    // result is 0, the same number as "attack".
    EXPECT_EQ (OBPresetValues::toEnumeration (node.getProperty ("trigger"), triggers, 0, 0, OBPresetValues::Case::ignored), 1);
    EXPECT_EQ (OBPresetValues::toEnumeration (node.getProperty ("trigger"), triggers, 0, 0, OBPresetValues::Case::exact), 0);

    const juce::StringArray seqModes { "always", "round_robin", "random", "true_random" };
    EXPECT_EQ (OBPresetValues::toEnumeration (node.getProperty ("seqMode"), seqModes, 0, 0, OBPresetValues::Case::exact), 0);
    // An absent value gives the third argument, 2, and not the fourth.
    EXPECT_EQ (OBPresetValues::toEnumeration ({}, seqModes, 2, 0, OBPresetValues::Case::exact), 2);
}

TEST (OBPresetValues, PathsResolveAgainstThePresetOrSamplePath)
{
    const auto presetFile = juce::File ("/libraries/piano/presets/grand.obpreset");

    juce::ValueTree root ("Ombrellophone");
    juce::ValueTree sample ("sample");
    root.appendChild (sample, nullptr);

    sample.setProperty (id::path, "..\\samples\\c3.wav", nullptr);
    // Backslashes count as separators, and ".." starts from the folder that holds the preset: from
    // /libraries/piano/presets up to /libraries/piano, then down into samples.
    EXPECT_EQ (OBPresetValues::getPath (sample, id::path, presetFile).getFullPathName(), "/libraries/piano/samples/c3.wav");

    sample.setProperty (id::path, "/abs/x.wav", nullptr);
    EXPECT_EQ (OBPresetValues::getPath (sample, id::path, presetFile).getFullPathName(), "/abs/x.wav");

    sample.setProperty (id::path, "", nullptr);
    // An empty path gives no file at all; joined to the folder it would name the preset's folder
    // itself.
    EXPECT_EQ (OBPresetValues::getPath (sample, id::path, presetFile), juce::File());

    // Set on the root and found from the sample through its parent, which is why the sample was
    // appended above. It takes the place of the preset's folder.
    root.setProperty (id::_samplePath, "/moved/library", nullptr);
    sample.setProperty (id::path, "samples/d3.wav", nullptr);
    EXPECT_EQ (OBPresetValues::getPath (sample, id::path, presetFile).getFullPathName(), "/moved/library/samples/d3.wav");

    root.setProperty (id::_samplePath, "relative/nonsense", nullptr);
    // A _samplePath that is not absolute is passed over and the preset's folder is used again.
    // With no preset file either, as in the next check, there is nothing to start from and the
    // result is an empty File.
    EXPECT_EQ (OBPresetValues::getPath (sample, id::path, presetFile).getFullPathName(), "/libraries/piano/presets/samples/d3.wav");
    EXPECT_EQ (OBPresetValues::getPath (sample, id::path, {}), juce::File());
}

TEST (OBTreeHelpers, ChildLookups)
{
    juce::ValueTree group ("group");
    juce::ValueTree other ("group");
    group.appendChild (juce::ValueTree (id::effects), nullptr);
    juce::ValueTree a (id::sample), b (id::sample);
    group.appendChild (a, nullptr);
    group.appendChild (juce::ValueTree (id::tag), nullptr);
    group.appendChild (b, nullptr);
    juce::ValueTree foreign (id::sample);
    other.appendChild (foreign, nullptr);

    // Indices count samples only: a and b are children 1 and 3 of the group but samples 0 and 1.
    EXPECT_EQ (getSampleIndex (group, a), 0);
    EXPECT_EQ (getSampleIndex (group, b), 1);
    EXPECT_EQ (getSampleIndex (group, foreign), -1);
    // The copy has the same contents but is another node. The lookup goes by identity, so an
    // equal-looking sample is not found.
    EXPECT_EQ (getSampleIndex (group, b.createCopy()), -1);

    EXPECT_EQ (getChildOfTypeAtIndex (group, id::sample, 1), b);
    EXPECT_FALSE (getChildOfTypeAtIndex (group, id::sample, 2).isValid());
    EXPECT_FALSE (getChildOfTypeAtIndex (group, id::sample, -1).isValid());

    // Both spellings of the labelled knob must count as controls.
    for (const auto& type : { id::button, id::control, id::image, id::label, id::labeled_knob, id::labeledKnob,
                              id::multiFrameImage, id::menu, id::xyPad })
        EXPECT_TRUE (isUIControlType (juce::ValueTree (type))) << type.toString();
    EXPECT_FALSE (isUIControlType (juce::ValueTree (id::tab)));
    EXPECT_FALSE (isUIControlType (juce::ValueTree()));
}
