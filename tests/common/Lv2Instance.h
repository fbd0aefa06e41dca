#pragma once

// An instance of the built LV2, made from its loaded library through lv2_descriptor as a host makes
// one: URIDs mapped by the host, the largest block given as an option, the state handed over through
// the state interface. For the test areas that load the built plug-in and link nothing of it.

#include <gtest/gtest.h>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace lv2host
{

// The framework's LV2 wrapper keeps the state as its own base64 text ("<length>.<characters>", six
// bits at a time from the lowest).
inline std::string frameworkBase64 (const std::string& data)
{
    static constexpr char characters[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    const auto bits = data.size() * 8;
    std::string text = std::to_string (data.size()) + ".";

    for (std::size_t at = 0; at < bits; at += 6)
    {
        int value = 0;

        for (std::size_t bit = 0; bit < 6 && at + bit < bits; ++bit)
            if (((unsigned char) data[(at + bit) / 8] >> ((at + bit) % 8)) & 1)
                value |= 1 << bit;

        text += characters[value];
    }

    return text;
}

// The text frameworkBase64 makes, read back ("" for one it could not have made).
inline std::string frameworkBase64Decode (const std::string& text)
{
    static constexpr char characters[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    const auto dot = text.find ('.');
    if (dot == std::string::npos || dot == 0)
        return {};

    const auto length = (std::size_t) std::stoul (text.substr (0, dot));
    std::string data (length, '\0');
    std::size_t at = 0;

    for (const char c : text.substr (dot + 1))
    {
        const auto* found = std::char_traits<char>::find (characters, 64, c);
        if (found == nullptr)
            return {};

        for (int bit = 0; bit < 6 && at < length * 8; ++bit, ++at)
            if (((found - characters) >> bit) & 1)
                data[at / 8] = (char) (data[at / 8] | (1 << (at % 8)));
    }

    return data;
}

class Lv2Instance
{
public:
    // `library`: the plug-in's library, loaded (dlopen); it stays loaded while the instance lives.
    Lv2Instance (void* library, const std::string& libraryPath, double rate, std::int32_t maxBlockLength)
        : maxBlock (maxBlockLength)
    {
        const auto lv2Descriptor = reinterpret_cast<const LV2_Descriptor* (*) (std::uint32_t)> (::dlsym (library, "lv2_descriptor"));
        EXPECT_NE (lv2Descriptor, nullptr) << "lv2_descriptor";

        if (lv2Descriptor == nullptr || (descriptor = lv2Descriptor (0)) == nullptr)
            return;

        const LV2_Options_Option options[] {
            { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof maxBlock, map (LV2_ATOM__Int), &maxBlock },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        const LV2_Feature mapFeature { LV2_URID__map, &uridMap }, bounded { LV2_BUF_SIZE__boundedBlockLength, nullptr },
            optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
        const LV2_Feature* features[] { &mapFeature, &bounded, &optionsFeature, nullptr };
        const auto slash = libraryPath.rfind ('/');
        const auto bundle = slash == std::string::npos ? std::string (".") : libraryPath.substr (0, slash);
        handle = descriptor->instantiate (descriptor, rate, bundle.c_str(), features);
        EXPECT_NE (handle, nullptr);
    }

    ~Lv2Instance() { destroy(); }

    Lv2Instance (const Lv2Instance&) = delete;
    Lv2Instance& operator= (const Lv2Instance&) = delete;

    void destroy()
    {
        if (handle != nullptr)
            descriptor->cleanup (std::exchange (handle, nullptr));
    }

    // Hands the instance a saved state (the plug-in's own JSON), as a host restoring a session does.
    void restore (const std::string& json)
    {
        ASSERT_NE (handle, nullptr);
        const auto* state = static_cast<const LV2_State_Interface*> (descriptor->extension_data (LV2_STATE__interface));
        ASSERT_NE (state, nullptr);
        stateText = frameworkBase64 (json);
        EXPECT_EQ (state->restore (handle, &Lv2Instance::retrieve, this, 0, nullptr), LV2_STATE_SUCCESS);
    }

    // The state the instance saves through the state interface, as a host saving a session asks
    // for it: the plug-in's own JSON ("" when it saved none).
    std::string save()
    {
        const auto* state = handle != nullptr ? static_cast<const LV2_State_Interface*> (descriptor->extension_data (LV2_STATE__interface))
                                              : nullptr;
        EXPECT_NE (state, nullptr);
        if (state == nullptr)
            return {};

        stored.clear();
        EXPECT_EQ (state->save (handle, &Lv2Instance::store, this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr),
                   LV2_STATE_SUCCESS);
        return frameworkBase64Decode (stored);
    }

    LV2_URID map (const char* uri)
    {
        const auto at = std::find (uris.begin(), uris.end(), uri);

        if (at != uris.end())
            return (LV2_URID) (at - uris.begin()) + 1;

        uris.emplace_back (uri);
        return (LV2_URID) uris.size();
    }

    LV2_URID_Map* uridMapFeature() noexcept { return &uridMap; }

    const LV2_Descriptor* descriptor = nullptr;
    LV2_Handle handle = nullptr;

private:
    // The wrapper asks for a program first, then for its state text.
    static const void* retrieve (LV2_State_Handle self, std::uint32_t key, std::size_t* size, std::uint32_t* type, std::uint32_t* flags)
    {
        auto& instance = *static_cast<Lv2Instance*> (self);

        if (key == 0 || key > instance.uris.size() || instance.uris[key - 1].find ("StateString") == std::string::npos)
            return nullptr;

        *size = instance.stateText.size() + 1;
        *type = instance.map (LV2_ATOM__String);
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        return instance.stateText.c_str();
    }

    static LV2_State_Status store (LV2_State_Handle self, std::uint32_t key, const void* value, std::size_t size, std::uint32_t,
                                   std::uint32_t)
    {
        auto& instance = *static_cast<Lv2Instance*> (self);

        if (key != 0 && key <= instance.uris.size() && instance.uris[key - 1].find ("StateString") != std::string::npos)
            instance.stored.assign (static_cast<const char*> (value), size > 0 ? size - 1 : 0);

        return LV2_STATE_SUCCESS;
    }

    std::vector<std::string> uris;
    std::string stored;
    LV2_URID_Map uridMap { this, [] (LV2_URID_Map_Handle self, const char* uri) { return static_cast<Lv2Instance*> (self)->map (uri); } };
    std::int32_t maxBlock;
    std::string stateText;
};

// The built plug-in's library, loaded for a case and unloaded after it.
struct Library
{
    explicit Library (const char* path) : handle (::dlopen (path, RTLD_NOW | RTLD_LOCAL)) { EXPECT_NE (handle, nullptr) << ::dlerror(); }
    ~Library()
    {
        if (handle != nullptr)
            ::dlclose (handle);
    }

    Library (const Library&) = delete;
    Library& operator= (const Library&) = delete;

    void* const handle;
};

// Buffers for every port of an instance, connected as a host connects them before it runs blocks of
// at most `blockSize` samples: the ports as the plug-in's description numbers them, the audio inputs
// and outputs, the event input and output, then the latency, free-wheeling and enabled controls.
struct Ports
{
    enum Index : std::uint32_t { audioIn1, audioIn2, audioOut1, audioOut2, events, eventsOut, latency, freeWheeling, enabled };

    Ports (Lv2Instance& instance, int blockSize)
    {
        for (auto& channel : audio)
            channel.resize ((std::size_t) blockSize);

        if (instance.handle == nullptr)
            return;

        const auto& d = *instance.descriptor;
        for (std::uint32_t channel = 0; channel < 4; ++channel)
            d.connect_port (instance.handle, audioIn1 + channel, audio[channel].data());
        d.connect_port (instance.handle, events, input.data());
        d.connect_port (instance.handle, eventsOut, output.data());
        d.connect_port (instance.handle, latency, &controls[0]);
        d.connect_port (instance.handle, freeWheeling, &controls[1]);
        d.connect_port (instance.handle, enabled, &controls[2]);
    }

    std::array<std::vector<float>, 4> audio;
    std::vector<std::uint64_t> input = std::vector<std::uint64_t> (4096);   // 8-byte aligned, as atoms are
    std::vector<std::uint64_t> output = std::vector<std::uint64_t> (65536);
    float controls[3] { 0.0f, 0.0f, 1.0f };
};

} // namespace lv2host
