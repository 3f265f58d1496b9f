/*
 * Opens the framework's asynchronous dialog for one existing file and passes the first result to
 * the caller's callback.
 */
#include "sample_editor/OBSampleFileChooser.h"
#include "model/OBPathHelpers.h"

void OBNativeSampleFileChooser::chooseFile (const juce::String& title, const juce::String& patterns,
                                            std::function<void (const juce::File&)> onChosen)
{
    // Kept in a member because launchAsync() returns at once and the chooser has to live until the
    // user answers; another call replaces it.
    chooser = std::make_unique<juce::FileChooser> (title, juce::File(), withUpperCasePatterns (patterns), true);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [callback = std::move (onChosen)] (const juce::FileChooser& fc)
                          {
                              const auto results = fc.getResults();

                              if (! results.isEmpty() && callback != nullptr)
                                  callback (results.getFirst());
                          });
}
