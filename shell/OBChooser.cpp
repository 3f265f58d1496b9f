#include "shell/OBChooser.h"
#include "shell/OBModalManager.h"

#include "model/OBPathHelpers.h"

#include <memory>
#include <vector>

namespace
{
    // The framework's chooser with the platform's dialog. Each chooser must
    // outlive its callback, so it is kept here and let go only after the
    // callback has returned.
    class SystemChooser : public OBChooser
    {
    public:
        void launch (const Request& request, Callback callback) override
        {
            auto chooser = std::make_unique<juce::FileChooser> (request.title, request.initialLocation,
                                                                withUpperCasePatterns (request.patterns), true, false,
                                                                OBChooser::hostFor (request.parent));
            auto* raw = chooser.get();
            open.push_back (std::move (chooser));

            raw->launchAsync (request.flags, [this, raw, callback = std::move (callback)] (const juce::FileChooser& fc)
            {
                const auto chosen = fc.getURLResults();
                if (callback)
                    callback (chosen);

                juce::MessageManager::callAsync ([this, raw]
                {
                    for (auto it = open.begin(); it != open.end(); ++it)
                        if (it->get() == raw)
                        {
                            open.erase (it);
                            break;
                        }
                });
            });
        }

    private:
        std::vector<std::unique_ptr<juce::FileChooser>> open;
    };

    OBChooser* replacementChooser = nullptr;
}

juce::Component* OBChooser::hostFor (juce::Component* parent)
{
    if (parent == nullptr)
        return nullptr;
    if (auto* manager = parent->findParentComponentOfClass<OBModalManager>())
        return manager;
    if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (parent))
        return editor;
    if (auto* editor = parent->findParentComponentOfClass<juce::AudioProcessorEditor>())
        return editor;
    return parent;
}

juce::File OBChooser::existingFolderFor (const juce::File& wanted)
{
    for (auto folder = wanted; folder != juce::File();)
    {
        if (folder.isDirectory())
            return folder;
        const auto parent = folder.getParentDirectory();
        if (parent == folder)
            break;
        folder = parent;
    }
    return {};
}

OBChooser& OBChooser::get()
{
    if (replacementChooser != nullptr)
        return *replacementChooser;

    // Never destroyed: a chooser may still be open when static objects go.
    static auto* system = new SystemChooser();
    return *system;
}

void OBChooser::chooseFor (juce::Component& owner, const Request& request,
                           std::function<void (const juce::URL&)> onChosen)
{
    juce::Component::SafePointer<juce::Component> guard (&owner);
    get().launch (request, [guard, onChosen = std::move (onChosen)] (const juce::Array<juce::URL>& chosen)
    {
        if (guard != nullptr && ! chosen.isEmpty() && ! chosen.getFirst().isEmpty() && onChosen)
            onChosen (chosen.getFirst());
    });
}

void OBChooser::setForTesting (OBChooser* replacement)
{
    replacementChooser = replacement;
}
