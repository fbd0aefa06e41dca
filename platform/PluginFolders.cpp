#include "platform/PluginFolders.h"

#include <cstdlib>

namespace platform::folders
{

juce::File currentModuleFile()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile);
}

juce::File vst3ResourcesFolder (const juce::File& moduleFile)
{
    if (moduleFile == juce::File())
        return {};

    // <bundle>/Contents/<architecture>/<binary>: two folders up is Contents.
    return moduleFile.getParentDirectory().getParentDirectory().getChildFile ("Resources");
}

juce::File lv2ResourcesFolder (const juce::File& moduleFile)
{
    if (moduleFile == juce::File())
        return {};

    // The binary sits at the top of the bundle folder.
    return moduleFile.getParentDirectory().getChildFile ("Resources");
}

juce::File standaloneResourcesFolder (const juce::File& executable)
{
    if (executable == juce::File())
        return {};

    return executable.getParentDirectory().getChildFile ("Resources");
}

namespace
{
// An XDG base folder: the variable when it holds an absolute path, else the fallback under home.
juce::File xdgBaseFolder (const char* variable, const char* fallbackUnderHome)
{
    if (const char* xdg = std::getenv (variable); xdg != nullptr && xdg[0] == '/')
        return juce::File (juce::String::fromUTF8 (xdg));

    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (fallbackUnderHome);
}
} // namespace

juce::File userDataFolder()
{
    return xdgBaseFolder ("XDG_DATA_HOME", ".local/share");
}

juce::File userConfigFolder()
{
    // JUCE 7's userApplicationDataDirectory ignores XDG_CONFIG_HOME.
    return xdgBaseFolder ("XDG_CONFIG_HOME", ".config");
}

} // namespace platform::folders
