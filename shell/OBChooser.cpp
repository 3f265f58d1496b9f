#include "shell/OBChooser.h"
#include "shell/OBModalManager.h"

#include "model/OBPathHelpers.h"

#include <memory>
#include <vector>

namespace
{
    // The framework's chooser with the platform's dialog. Each chooser must
    // outlive its callback, so it is kept here and let go only after the
    // callback has returned, or at once when the component it is drawn in
    // goes (a host closing the plug-in's window or the project while a
    // chooser is open): its dialog was left to the framework's modal list,
    // which freed it, a member of the chooser, when the library was unloaded
    // before the list had caught up, and the host crashed.
    class SystemChooser : public OBChooser
    {
    public:
        void launch (const Request& request, Callback callback) override
        {
            auto* host = OBChooser::hostFor (request.parent);
            auto entry = std::make_unique<Open> (*this, host);
            entry->chooser = std::make_unique<juce::FileChooser> (request.title, request.initialLocation,
                                                                  withUpperCasePatterns (request.patterns), true, false, host);
            auto* raw = entry->chooser.get();
            open.push_back (std::move (entry));

            raw->launchAsync (request.flags, [this, raw, callback = std::move (callback)] (const juce::FileChooser& fc)
            {
                const auto chosen = fc.getURLResults();
                if (callback)
                    callback (chosen);

                juce::MessageManager::callAsync ([this, raw] { close (raw); });
            });
        }

    private:
        struct Open : private juce::ComponentListener
        {
            Open (SystemChooser& o, juce::Component* h) : owner (o), host (h)
            {
                if (host != nullptr)
                    host->addComponentListener (this);
            }

            ~Open() override
            {
                if (host != nullptr)
                    host->removeComponentListener (this);
            }

            void componentBeingDeleted (juce::Component&) override
            {
                host->removeComponentListener (this);
                host = nullptr;
                // Its dialog leaves its modal state and goes with it; no
                // answer comes, the one that asked being gone.
                chooser = nullptr;
                auto* self = this;
                auto& o = owner;
                juce::MessageManager::callAsync ([&o, self] { o.closeEntry (self); });
            }

            SystemChooser& owner;
            juce::Component* host;
            std::unique_ptr<juce::FileChooser> chooser;
        };

        void close (juce::FileChooser* chooser)
        {
            for (auto it = open.begin(); it != open.end(); ++it)
                if ((*it)->chooser.get() == chooser)
                {
                    open.erase (it);
                    return;
                }
        }

        void closeEntry (Open* entry)
        {
            for (auto it = open.begin(); it != open.end(); ++it)
                if (it->get() == entry)
                {
                    open.erase (it);
                    return;
                }
        }

        std::vector<std::unique_ptr<Open>> open;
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
