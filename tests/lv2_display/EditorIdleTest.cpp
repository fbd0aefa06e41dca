// The built LV2's editor run as an LV2 host runs it: made through lv2ui_descriptor inside a window
// of the host's, and given the thread only in the idle calls of its idle interface, one at a time.
// What the input an idle call read changes, and what the editor's ticks change, is on screen when
// that call returns: it shows with no further call. This program links nothing of the product.

#include "common/Lv2Instance.h"

#include <gtest/gtest.h>

#include <lv2/atom/atom.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// A rectangle of the editor's window, in its pixels.
struct Area
{
    int x, y, w, h;
};

// A host with a window of its own (1400 x 1100, mapped, as a host's window showing a plug-in's
// editor), the plug-in's instance and its editor in that window.
class Host
{
public:
    Host() : display (::XOpenDisplay (nullptr)), plugin (library.handle, TARVELO_LV2_LIBRARY, rate, blockSize)
    {
        if (display == nullptr)
        {
            ADD_FAILURE() << "no display";
            return;
        }

        window = ::XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1400, 1100, 0, 0, 0);
        ::XMapWindow (display, window);
        ::XSync (display, False);
    }

    ~Host()
    {
        if (editor != nullptr)
            uiDescriptor->cleanup (editor);

        plugin.destroy();

        if (display != nullptr)
        {
            if (window != 0)
                ::XDestroyWindow (display, window);
            ::XCloseDisplay (display);
        }
    }

    lv2host::Lv2Instance& instance() { return plugin; }

    // Makes the editor in the host's window, as a host opens it.
    bool open()
    {
        const auto descriptorFunction = reinterpret_cast<LV2UI_DescriptorFunction> (::dlsym (library.handle, "lv2ui_descriptor"));

        if (plugin.handle == nullptr || descriptorFunction == nullptr || (uiDescriptor = descriptorFunction (0)) == nullptr)
            return false;

        const LV2_Feature map { LV2_URID__map, plugin.uridMapFeature() }, access { LV2_INSTANCE_ACCESS_URI, plugin.handle },
            parent { LV2_UI__parent, reinterpret_cast<void*> (window) }, resizing { LV2_UI__resize, &resize },
            idleFeature { LV2_UI__idleInterface, nullptr };
        const LV2_Feature* features[] { &map, &access, &parent, &resizing, &idleFeature, nullptr };
        const std::string path = TARVELO_LV2_LIBRARY;
        const auto bundle = path.substr (0, path.rfind ('/'));
        const LV2UI_Write_Function write = [] (LV2UI_Controller, std::uint32_t, std::uint32_t, std::uint32_t, const void*) {};
        LV2UI_Widget widget = nullptr;
        editor = uiDescriptor->instantiate (uiDescriptor, "urn:brisvane:tarvelo", bundle.c_str(), write, this, &widget, features);
        idleInterface = static_cast<const LV2UI_Idle_Interface*> (uiDescriptor->extension_data (LV2_UI__idleInterface));

        if (editor == nullptr || idleInterface == nullptr)
            return false;

        editorWindow = (::Window) reinterpret_cast<std::uintptr_t> (widget);
        return true;
    }

    // Idle calls 10 ms apart until the part shows the same picture (not one colour) for 20 calls in
    // a row: the editor shows and that part rests (the tempo's LED blinks at rest, elsewhere).
    bool settle (Area watched)
    {
        std::vector<unsigned long> last;
        int same = 0;

        for (int call = 0; call < 1000 && same < 20; ++call)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
            idle();
            auto now = picture (watched);
            const bool painted = std::adjacent_find (now.begin(), now.end(), std::not_equal_to<>()) != now.end();
            same = painted && now == last ? same + 1 : 0;
            last = std::move (now);
        }

        return same >= 20;
    }

    // One idle call, as a host makes them.
    void idle() { idleInterface->idle (editor); }

    // Idle calls every 30 ms for a while: the editor at rest.
    void rest (int calls)
    {
        for (int i = 0; i < calls; ++i)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (30));
            idle();
        }
    }

    // The editor's window, and where its panel lies (the largest rectangle of an aspect ratio
    // between 4:3 and 1.6:1, centred).
    Area panel() const
    {
        XWindowAttributes attributes {};
        ::XGetWindowAttributes (display, editorWindow, &attributes);
        const float w = (float) attributes.width, h = (float) attributes.height;
        const float r = std::min (1.6f, std::max (1.3333334f, w / h));
        const float pw = std::min (w, h * r), ph = w < h * r ? w / r : h;
        return { (int) ((w - pw) / 2.0f), (int) ((h - ph) / 2.0f), (int) pw, (int) ph };
    }

    // A part of the panel, in fractions of it.
    Area inPanel (float x, float y, float w, float h) const
    {
        const auto p = panel();
        return { p.x + (int) (x * (float) p.w), p.y + (int) (y * (float) p.h), (int) (w * (float) p.w), (int) (h * (float) p.h) };
    }

    // What the part of the editor's window shows now.
    std::vector<unsigned long> picture (Area a) const
    {
        std::vector<unsigned long> pixels;
        XImage* image = ::XGetImage (display, editorWindow, a.x, a.y, (unsigned) a.w, (unsigned) a.h, AllPlanes, ZPixmap);

        if (image == nullptr)
            return pixels;

        for (int y = 0; y < image->height; ++y)
            for (int x = 0; x < image->width; ++x)
                pixels.push_back (XGetPixel (image, x, y));

        XDestroyImage (image);
        return pixels;
    }

    // Whether what `change` does to the part of the window shows once the next idle call returns:
    // the part comes to show something else than before, with no further call. What the framework
    // was handed reaches the screen at once, but the server may serve this connection before the
    // framework's, so the look is repeated for a second.
    bool showsWhenTheNextIdleCallReturns (Area a, const std::function<void()>& change)
    {
        const auto before = picture (a);
        change();
        idle();
        const auto until = Clock::now() + std::chrono::seconds (1);

        do
        {
            if (picture (a) != before)
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        } while (Clock::now() < until);

        return false;
    }

    // Sends a press and a release of the first button at `at` to the editor's window, as a click
    // comes, and waits until the server has handed them on: the editor has them to read at its
    // next idle call, not before.
    void click (Area at)
    {
        for (const auto& [type, mask] :
             { std::pair { ButtonPress, ButtonPressMask }, std::pair { ButtonRelease, ButtonReleaseMask } })
        {
            XEvent event {};
            event.xbutton.type = type;
            event.xbutton.window = editorWindow;
            event.xbutton.root = DefaultRootWindow (display);
            event.xbutton.x = at.x + at.w / 2;
            event.xbutton.y = at.y + at.h / 2;
            event.xbutton.button = Button1;
            event.xbutton.same_screen = True;
            event.xbutton.time = CurrentTime;
            ::XSendEvent (display, editorWindow, True, mask, &event);
        }

        // The reply comes after the server has dealt with the clicks, which it writes to the
        // editor's connection before the reply to this one.
        ::XSync (display, False);
    }

    // Runs the plug-in for `blocks` blocks of 512 samples, as the host's audio thread does.
    void run (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            auto* in = reinterpret_cast<LV2_Atom_Sequence*> (ports.input.data());
            in->atom = { (std::uint32_t) sizeof (LV2_Atom_Sequence_Body), plugin.map (LV2_ATOM__Sequence) };
            in->body = { 0, 0 };
            auto* out = reinterpret_cast<LV2_Atom_Sequence*> (ports.output.data());
            const auto room = ports.output.size() * sizeof (std::uint64_t) - sizeof (LV2_Atom);
            out->atom = { (std::uint32_t) room, plugin.map (LV2_ATOM__Chunk) };
            plugin.descriptor->run (plugin.handle, blockSize);
        }
    }

private:
    static int resizeHostWindow (LV2UI_Feature_Handle self, int width, int height)
    {
        auto& host = *static_cast<Host*> (self);
        ::XResizeWindow (host.display, host.window, (unsigned) width, (unsigned) height);
        return 0;
    }

    ::Display* const display;
    ::Window window = 0;
    lv2host::Library library { TARVELO_LV2_LIBRARY };
    lv2host::Lv2Instance plugin;
    lv2host::Ports ports { plugin, blockSize };
    LV2UI_Resize resize { this, &Host::resizeHostWindow };
    const LV2UI_Descriptor* uiDescriptor = nullptr;
    LV2UI_Handle editor = nullptr;
    const LV2UI_Idle_Interface* idleInterface = nullptr;
    ::Window editorWindow = 0;
};
} // namespace

// The pointer rests, a click comes now and then: each one's effect (ABS lit or dark) shows when the
// idle call that read it returns.
TEST (EditorIdle, AClickIsOnScreenWhenTheIdleCallThatReadItReturns)
{
    Host host;
    ASSERT_TRUE (host.open());
    const auto abs = host.inPanel (0.5664f, 0.1458f, 0.0547f, 0.0469f);
    ASSERT_TRUE (host.settle (abs));

    for (int round = 0; round < 10; ++round)
    {
        host.rest (4);
        ASSERT_TRUE (host.showsWhenTheNextIdleCallReturns (abs, [&] { host.click (abs); }))
            << "click " << round + 1 << " on ABS";
    }
}

// While the sequence plays, the editor's ticks go at the host's idle rate: a step the sequence moved
// on to is shown when the next idle call returns.
TEST (EditorIdle, AStepPlayedIsOnScreenWhenTheNextIdleCallReturns)
{
    Host host;
    host.instance().restore (R"({ "Seq_MasterOn": 1.0, "SEQ_on_S0": 1.0, "StartMode_S0": 0.0, "Seq_BPM": 120.0 })");
    host.instance().descriptor->activate (host.instance().handle);
    ASSERT_TRUE (host.open());
    const auto grid = host.inPanel (0.0f, 0.2682f, 1.0f, 0.7188f);
    ASSERT_TRUE (host.settle (grid));

    for (int round = 0; round < 10; ++round)
    {
        host.rest (2);
        const auto nextStep = [&]
        {
            // A fresh sequence plays eighths, 12,000 samples at 120 BPM: 24 blocks move it on by a
            // step. Each of the editor's ticks is due at most 50 ms after the one before.
            host.run (24);
            std::this_thread::sleep_for (std::chrono::milliseconds (60));
        };
        ASSERT_TRUE (host.showsWhenTheNextIdleCallReturns (grid, nextStep)) << "step " << round + 1;
    }

    host.instance().descriptor->deactivate (host.instance().handle);
}
