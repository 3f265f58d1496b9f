// Command "--menu": the main view's FILE... menu for a preset, printed as an
// indented list (item numbers, submenus, ticks, disabled lines and shortcut
// texts), as it stands right after the preset was loaded.
//
//   ob-ui-shot --menu [--preset FILE]
#include "OBUiShot.h"
#include "OBShotEditorHost.h"

#include <iostream>
#include "files/OBFileManager.h"
#include "processor/OBAudioProcessor.h"
#include "shell/OBMainViewOptionsMenu.h"

namespace
{
    int runMenu (const juce::StringArray& args)
    {
        juce::File preset;
        for (int i = 0; i < args.size(); ++i)
        {
            if (args[i] == "--preset" && i + 1 < args.size())
                preset = juce::File::getCurrentWorkingDirectory().getChildFile (args[++i]);
            else
            {
                std::cerr << "usage: ob-ui-shot --menu [--preset FILE]\n";
                return 2;
            }
        }

        OBAudioProcessor processor;
        if (preset != juce::File())
        {
            if (! preset.existsAsFile())
            {
                std::cerr << "ob-ui-shot: no preset file " << preset.getFullPathName() << "\n";
                return 1;
            }
            if (! processor.getFileManager().openFile (juce::URL (preset), false, false, OBLoadOrigin::user).loaded)
            {
                std::cerr << "ob-ui-shot: cannot load the preset " << preset.getFullPathName() << "\n";
                return 1;
            }
        }

        OBUiShot::EditorHost host;
        host.setSize (812, 375);
        OBUiShot::IdleMenuHost view;
        OBMainViewOptionsMenu menu (processor, host.manager, view);
        menu.rebuild();
        std::cout << OBMainViewOptionsMenu::describe (menu.getMenu()) << std::flush;
        return 0;
    }

    const OBUiShot::CommandRegistration menuCommand ({
        "--menu",
        "[--preset FILE]: the main view's FILE... menu as an indented list (item numbers, submenus, "
        "ticks, disabled lines, shortcut texts) with the preset loaded",
        runMenu });
}
