#include <gtest/gtest.h>
#include "shell/OBSimpleMessageModal.h"
#include "shell/OBYesNoModal.h"
#include "instrument_ui/OBLabel.h"
#include "support/OBScratchFolder.h"
#include "OBModalTestSupport.h"

using obtest::EventLog;
using obtest::ModalHost;
using obtest::RecordingModal;

namespace
{
    // One host, its log and a few named dialogs; `note` writes the stack
    // (bottom first) and whether the backdrop is up into the log, so that
    // each case reads as one sequence of events.
    struct StackFixture
    {
        std::shared_ptr<RecordingModal> make (const std::string& name, bool closesOnBackdrop = true)
        {
            return std::make_shared<RecordingModal> (name, log, closesOnBackdrop);
        }

        void show (const std::shared_ptr<OBModal>& modal, bool keepOthers = true, int w = 200, int h = 100)
        {
            host.manager.showModal (modal, w, h, keepOthers);
        }

        void note()
        {
            std::string line = "stack";
            for (const auto& entry : host.manager.getModals())
            {
                auto* recording = dynamic_cast<RecordingModal*> (entry.modal.get());
                line += " " + (recording != nullptr ? recording->name : std::string ("other"));
            }
            line += host.manager.isVisible() ? " | up" : " | hidden";
            log.push_back (line);
        }

        EventLog log;
        ModalHost host;
    };

    struct StackCase
    {
        const char* name;
        std::function<void (StackFixture&)> run;
        EventLog expected;
    };

    const StackCase stackCases[] = {
        { "a question keeps every dialog below it until it is answered",
          [] (StackFixture& f)
          {
              f.show (f.make ("A"));
              f.host.manager.showYesNo ("Sure?", "Yes", "No", [&f] (bool yes) { f.log.push_back (yes ? "yes" : "no"); });
              f.host.clickBackdrop();
              f.note();
              auto* question = f.host.manager.getCurrentYesNoModal();
              question->buttonClicked (obtest::findButton (*question, "Yes"));
              f.note();
              f.host.clickBackdrop();
              f.note();
          },
          { "shown A", "stack A other | up", "yes", "stack A | up", "dismissed A", "stack | hidden" } },

        { "one refusing dialog anywhere keeps all; an empty backdrop click is harmless",
          [] (StackFixture& f)
          {
              f.host.clickBackdrop();
              f.show (f.make ("A"));
              f.show (f.make ("B", false));
              f.show (f.make ("C"));
              f.host.clickBackdrop();
              f.note();
          },
          { "shown A", "shown B", "shown C", "stack A B C | up" } },

        { "a show that replaces all dismisses the stack top first before the new dialog is shown",
          [] (StackFixture& f)
          {
              f.show (f.make ("A"));
              f.show (f.make ("B"));
              f.show (f.make ("C"));
              f.show (f.make ("D"), false);
              f.note();
          },
          { "shown A", "shown B", "shown C", "dismissed C", "dismissed B", "dismissed A", "shown D", "stack D | up" } },

        { "one dismissal removes both entries of a dialog shown twice",
          [] (StackFixture& f)
          {
              auto a = f.make ("A");
              f.show (a);
              f.show (f.make ("B"));
              f.show (a);
              f.host.manager.dismissModal (a.get());
              f.note();
              f.log.push_back (a->isDismissed() && a->getParentComponent() == nullptr ? "A off" : "A still there");
          },
          { "shown A", "shown B", "shown A", "dismissed A", "dismissed A", "stack B | up", "A off" } },

        { "a dialog a hook stacks while all are replaced stays under the new one",
          [] (StackFixture& f)
          {
              auto welcome = f.make ("Welcome");
              welcome->onDismissed = [&f] { f.show (f.make ("Login")); };
              f.show (welcome);
              f.show (f.make ("New"), false);
              f.note();
          },
          { "shown Welcome", "dismissed Welcome", "shown Login", "shown New", "stack Login New | up" } },

        { "a dialog a hook stacks during a backdrop close stays up",
          [] (StackFixture& f)
          {
              auto welcome = f.make ("Welcome");
              welcome->onDismissed = [&f] { f.show (f.make ("Login")); };
              f.show (welcome);
              f.host.clickBackdrop();
              f.note();
          },
          { "shown Welcome", "dismissed Welcome", "shown Login", "stack Login | up" } },

        { "the last removal hides the backdrop and a message brings it back",
          [] (StackFixture& f)
          {
              f.host.manager.dismissModal (nullptr); // before any show: nothing
              auto a = f.make ("A");
              f.show (a);
              f.host.manager.dismissModal (f.make ("never shown").get());
              f.note();
              a->closeFromOwnButton();
              f.note();
              f.host.manager.showMessage ("Hello");
              f.note();
          },
          { "shown A", "stack A | up", "dismissed A", "stack | hidden", "stack other | up" } },
    };
}

TEST (OBModalManagerTest, StackCases)
{
    for (const auto& c : stackCases)
    {
        SCOPED_TRACE (c.name);
        StackFixture f;
        f.note();
        c.run (f);
        EventLog expected { "stack | hidden" };
        expected.insert (expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ (f.log, expected);
    }
}

// Escape is the keyboard's backdrop click: the same refusals hold, and a key
// the dialogs have no use for passes on to the views under them.
TEST (OBModalManagerTest, EscapeClosesTheStackAsTheBackdropDoes)
{
    StackFixture f;
    const juce::KeyPress escape (juce::KeyPress::escapeKey), other ('a');
    EXPECT_FALSE (f.host.manager.keyPressed (escape)); // nothing shown: the key is not ours

    f.show (f.make ("A"));
    f.show (f.make ("B"));
    f.host.manager.showYesNo ("Sure?", "Yes", "No", [&f] (bool yes) { f.log.push_back (yes ? "yes" : "no"); });
    EXPECT_TRUE (f.host.manager.keyPressed (escape));
    EXPECT_FALSE (f.host.manager.keyPressed (other));
    f.note();

    auto* question = f.host.manager.getCurrentYesNoModal();
    question->buttonClicked (obtest::findButton (*question, "No"));
    EXPECT_TRUE (f.host.manager.keyPressed (escape));
    f.note();
    EXPECT_FALSE (f.host.manager.keyPressed (escape));

    EXPECT_EQ (f.log, (EventLog { "shown A", "shown B", "stack A B other | up", "no", "dismissed B", "dismissed A",
                                  "stack | hidden" }));
}

// A framework dialog drawn over the dialogs (the folder chooser that
// "Browse" opens) answers Escape itself: the key is left to it, and the
// dialogs under it stay (one Escape used to close the chooser and them).
TEST (OBModalManagerTest, EscapeIsLeftToAFrameworkDialogOverTheStack)
{
    StackFixture f;
    const juce::KeyPress escape (juce::KeyPress::escapeKey);
    f.show (f.make ("A"));
    juce::Component chooser;
    chooser.setBounds (0, 0, 100, 100);
    f.host.manager.addAndMakeVisible (chooser);
    chooser.enterModalState (false);

    EXPECT_FALSE (f.host.manager.keyPressed (escape));
    f.note();
    chooser.exitModalState (0);
    f.host.manager.removeChildComponent (&chooser);
    EXPECT_TRUE (f.host.manager.keyPressed (escape));
    f.note();

    EXPECT_EQ (f.log, (EventLog { "shown A", "stack A | up", "dismissed A", "stack | hidden" }));
}

// Dialogs are centred at the size they were shown with, by integer
// division, however their own size changed since; resizing the host centres
// them again.
TEST (OBModalManagerTest, CentresAtTheStoredSize)
{
    EventLog log;
    ModalHost host;
    auto a = std::make_shared<RecordingModal> ("A", log);
    auto b = std::make_shared<RecordingModal> ("B", log);
    host.manager.showModal (a, 301, 111, true);
    host.manager.showModal (b, 320, 150, true);
    EXPECT_EQ (a->getBounds(), juce::Rectangle<int> (406 - 150, 187 - 55, 301, 111));

    a->setSize (50, 50);
    host.setSize (1001, 600);
    EXPECT_EQ (host.manager.getBounds(), host.getLocalBounds());
    EXPECT_EQ (a->getBounds(), juce::Rectangle<int> (500 - 150, 300 - 55, 301, 111));
    EXPECT_EQ (b->getBounds(), juce::Rectangle<int> (500 - 160, 300 - 75, 320, 150));
    EXPECT_EQ (host.manager.getIndexOfChildComponent (b.get()), 1); // the later one above
}

// A dialog shown at the size of a large window (the XML viewer, the
// console) stays within the window when the window is made smaller, so its
// close button stays in reach; it takes its own size again when there is
// room. A dialog that fits keeps its size and place.
TEST (OBModalManagerTest, DialogLargerThanTheWindowIsKeptInsideIt)
{
    EventLog log;
    ModalHost host;
    host.setSize (1800, 831);
    auto large = std::make_shared<RecordingModal> ("large", log);
    auto small = std::make_shared<RecordingModal> ("small", log);
    host.manager.showModal (large, 1780, 811, true);
    host.manager.showModal (small, 320, 150, true);
    EXPECT_EQ (large->getBounds(), juce::Rectangle<int> (10, 10, 1780, 811));

    host.setSize (812, 375);
    EXPECT_EQ (large->getBounds(), host.getLocalBounds());
    EXPECT_EQ (small->getBounds(), juce::Rectangle<int> (406 - 160, 187 - 75, 320, 150));

    host.setSize (813, 900); // only the width is too large
    EXPECT_EQ (large->getBounds(), juce::Rectangle<int> (0, 450 - 405, 813, 811));

    host.setSize (1800, 831);
    EXPECT_EQ (large->getBounds(), juce::Rectangle<int> (10, 10, 1780, 811));
}

// The manager starts hidden, always on top, with nothing shown yet; the two
// ready-made dialogs come at their sizes, stacked, and the question is kept.
TEST (OBModalManagerTest, ReadyMadeDialogs)
{
    ModalHost host;
    EXPECT_FALSE (host.manager.isVisible());
    EXPECT_TRUE (host.manager.isAlwaysOnTop());
    EXPECT_FALSE (host.manager.hasShownModal());

    host.manager.showYesNo ("Sure?", "Yes", "No", [] (bool) {});
    host.manager.showMessage ("Done");
    ASSERT_EQ (host.manager.getModals().size(), 2u);
    EXPECT_TRUE (host.manager.hasShownModal());

    const auto& question = host.manager.getModals()[0];
    const auto& message = host.manager.getModals()[1];
    EXPECT_EQ (question.modal.get(), host.manager.getCurrentYesNoModal());
    EXPECT_FALSE (question.modal->closesOnBackgroundClick());
    EXPECT_EQ (std::make_pair (question.width, question.height), std::make_pair (300, 110));
    EXPECT_NE (dynamic_cast<OBSimpleMessageModal*> (message.modal.get()), nullptr);
    EXPECT_EQ (std::make_pair (message.width, message.height), std::make_pair (320, 150));

    // The message's "OK" closes it alone.
    auto* ok = obtest::findButton (*message.modal, "OK");
    ASSERT_NE (ok, nullptr);
    dynamic_cast<OBSimpleMessageModal&> (*message.modal).buttonClicked (ok);
    ASSERT_EQ (host.manager.getModals().size(), 1u);

    // Return answers a message as its one button does, also while the panel
    // itself holds the keys (as it does when shown); the question under it
    // takes no Return of its own: it waits for a button.
    host.manager.showMessage ("Again");
    ASSERT_EQ (host.manager.getModals().size(), 2u);
    EXPECT_TRUE (host.manager.getModals()[1].modal->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    ASSERT_EQ (host.manager.getModals().size(), 1u);
    EXPECT_FALSE (host.manager.getModals()[0].modal->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (host.manager.getModals().size(), 1u);

    // The next question replaces the kept one.
    std::weak_ptr<OBModal> first = host.manager.getModals()[0].modal;
    host.manager.dismissAll();
    host.manager.showYesNo ("Again?", "Yes", "No", [] (bool) {});
    EXPECT_TRUE (first.expired());
}

// Saving over a file that is there asks first, and the question stays
// readable whatever the name's length: a long name (a file name takes up to
// 255 bytes) filled the box and cut the question off after it.
TEST (OBModalManagerTest, ReplaceQuestionKeepsItsQuestionForLongNames)
{
    OBScratchFolder scratch;
    for (const int length : { 5, 90, 140 })
    {
        SCOPED_TRACE (length);
        const auto name = juce::String::repeatedString ("A", length);
        const auto target = scratch.write (name + ".obpreset", "keep me");
        ASSERT_TRUE (target.existsAsFile());
        ModalHost host;
        host.manager.setBounds (0, 0, 812, 375);
        host.manager.saveToChosenFile (target.withFileExtension (""), ".obpreset", [] (const juce::File&) {});

        auto* question = host.manager.getCurrentYesNoModal();
        ASSERT_NE (question, nullptr);
        auto* label = obtest::findChild<OBLabel> (*question);
        ASSERT_NE (label, nullptr);
        EXPECT_TRUE (label->getText().contains (name));

        // What the label draws: as many lines as its box holds.
        const auto font = label->getLookAndFeel().getLabelFont (*label);
        const auto box = label->getLookAndFeel().getLabelBorderSize (*label).subtractedFrom (label->getLocalBounds()).toFloat();
        juce::GlyphArrangement glyphs;
        OBLabel::addFittedText (glyphs, font, label->getText(), box.getX(), box.getY(), box.getWidth(), box.getHeight(),
                                label->getJustificationType(), juce::jmax (1, (int) (box.getHeight() / font.getHeight())),
                                label->getMinimumHorizontalScale());
        juce::String shown;
        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
            shown += juce::String::charToString (glyphs.getGlyph (i).getCharacter());
        EXPECT_TRUE (shown.contains ("replace")) << shown;
        EXPECT_TRUE (target.loadFileAsString() == "keep me");
    }
}

// The owner keeps its dialog and shows it for every load: a dialog closed by
// its own button and shown again closes itself again.
TEST (OBModalManagerTest, DialogShownAgainClosesItselfAgain)
{
    EventLog log;
    ModalHost host;
    auto loading = std::make_shared<RecordingModal> ("Loading", log);

    for (int showing = 0; showing < 2; ++showing)
    {
        host.manager.showModal (loading, 400, 290, true);
        EXPECT_FALSE (loading->isDismissed());
        loading->closeFromOwnButton();
        EXPECT_FALSE (host.manager.hasModals()) << "showing " << showing;
        EXPECT_FALSE (host.manager.isVisible());
    }
    EXPECT_EQ (log, (EventLog { "shown Loading", "dismissed Loading", "shown Loading", "dismissed Loading" }));
}

// A question held only by the stack whose answer shows a dialog that
// replaces all: the question is destroyed only after its handler returns,
// the callback runs once, and the new dialog stays.
TEST (OBModalManagerTest, QuestionReplacedFromItsOwnCallback)
{
    for (const bool answerYes : { true, false })
    {
        SCOPED_TRACE (answerYes ? "yes" : "no");
        EventLog log;
        ModalHost host;
        int calls = 0;
        bool answer = ! answerYes;
        bool aliveAfterReplacing = false;
        std::weak_ptr<OBYesNoModal> watch;
        auto question = std::make_shared<OBYesNoModal> ("Replace?", "Do it", "Keep", [&] (bool yes)
        {
            ++calls;
            answer = yes;
            host.manager.showModal (std::make_shared<RecordingModal> ("Next", log), 200, 100, false);
            aliveAfterReplacing = ! watch.expired();
        });
        watch = question;
        host.manager.showModal (question, 300, 140, true);
        auto* button = obtest::findButton (*question, answerYes ? "Do it" : "Keep");
        auto* raw = question.get();
        question.reset();

        raw->buttonClicked (button);

        EXPECT_EQ (calls, 1);
        EXPECT_EQ (answer, answerYes);
        EXPECT_TRUE (aliveAfterReplacing); // its handler still runs on it
        EXPECT_TRUE (watch.expired());
        ASSERT_EQ (host.manager.getModals().size(), 1u);
        EXPECT_EQ (log, (EventLog { "shown Next" }));
    }
}

// A question built without a callback only closes when answered.
TEST (OBModalManagerTest, QuestionWithoutCallbackOnlyCloses)
{
    ModalHost host;
    auto question = std::make_shared<OBYesNoModal> ("Sure?", "Yes", "No", std::function<void (bool)>());
    host.manager.showModal (question, 300, 110, true);
    EXPECT_NO_THROW (question->buttonClicked (obtest::findButton (*question, "Yes")));
    EXPECT_FALSE (host.manager.hasModals());
    EXPECT_TRUE (question->isDismissed());
}

// A dialog kept by its owner outlives the manager without reaching back.
TEST (OBModalManagerTest, DialogOutlivesItsManager)
{
    EventLog log;
    auto kept = std::make_shared<RecordingModal> ("Kept", log);
    {
        ModalHost host;
        host.manager.showModal (kept, 200, 100, true);
    }
    EXPECT_EQ (kept->getModalManager(), nullptr);
    EXPECT_EQ (kept->getParentComponent(), nullptr);
    kept->closeFromOwnButton();
    kept->showMessage ("nobody hears this");
    EXPECT_EQ (log, (EventLog { "shown Kept" }));
}
