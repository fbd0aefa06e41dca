// The LV2 editor's entry point. An LV2 host runs the plug-in's message thread only inside the idle
// calls it makes to the editor (JUCE's wrapper then dispatches what waits: the input, the messages,
// its timers). JUCE's descriptor function is renamed when the wrapper is compiled (see
// cmake/Lv2Entry.cmake); this one exports lv2ui_descriptor in its place and hands on JUCE's
// descriptor with two functions wrapped: instantiate, to have the host's idle calls be the frames
// of the windows from the first editor on, and extension_data, to hand the host an idle interface
// that ends each of JUCE's idle calls with HostIdle (the frames, and what they and the input
// changed painted and sent before the call returns). Everything else, the editor's handle
// included, is JUCE's unchanged.
//
// Built into the LV2 plug-in only.

#include "ui/window/HostIdle.h"
#include "ui/window/WindowFrames.h"

#include <lv2/ui/ui.h>

#include <cstdint>
#include <cstring>

extern "C" const LV2UI_Descriptor* tarvelo_juce_lv2ui_descriptor (uint32_t index);

namespace
{
const LV2UI_Descriptor* juceDescriptor()
{
    static const LV2UI_Descriptor* const descriptor = tarvelo_juce_lv2ui_descriptor (0);
    return descriptor;
}

const LV2UI_Idle_Interface* juceIdle()
{
    static const auto* const juce =
        static_cast<const LV2UI_Idle_Interface*> (juceDescriptor()->extension_data (LV2_UI__idleInterface));
    return juce;
}

LV2UI_Handle instantiate (const LV2UI_Descriptor*, const char* pluginUri, const char* bundlePath, LV2UI_Write_Function write,
                          LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features)
{
    WindowFrames::comeWithHostIdle();
    const auto* juce = juceDescriptor();
    return juce->instantiate (juce, pluginUri, bundlePath, write, controller, widget, features);
}

int idle (LV2UI_Handle handle)
{
    const int result = juceIdle()->idle (handle);
    HostIdle::endOfIdleCall();
    return result;
}

const void* extensionData (const char* uri)
{
    static const LV2UI_Idle_Interface ownIdle { idle };

    if (uri != nullptr && std::strcmp (uri, LV2_UI__idleInterface) == 0 && juceIdle() != nullptr)
        return &ownIdle;

    return juceDescriptor()->extension_data (uri);
}
} // namespace

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    if (index != 0 || juceDescriptor() == nullptr)
        return nullptr;

    static const LV2UI_Descriptor descriptor = []
    {
        auto d = *juceDescriptor();
        d.instantiate = instantiate;
        d.extension_data = extensionData;
        return d;
    }();

    return &descriptor;
}
