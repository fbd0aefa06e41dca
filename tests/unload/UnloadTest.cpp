// A host loads the built plug-in's library, makes an instance, destroys it and unloads the library,
// again and again (a host scanning its plug-ins, or one that unloads what its session no longer
// uses). Nothing of the library may stay behind: the library is really unmapped, no thread it started
// is left, no file it opened stays open, and on the ALSA sequencer no client of it stays in the
// system's list. Each format is
// loaded through its entry functions as a host calls them, with an instance that uses no MIDI
// outside the host and one that listens to the system's ports (its MIDI services then have clients
// and threads).
//
// This program links nothing of the product, so the threads it counts are its own and the
// library's.

#include "common/Lv2Instance.h"

#include <gtest/gtest.h>

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Steinberg
{
DEF_CLASS_IID (FUnknown)
DEF_CLASS_IID (IPluginBase)
DEF_CLASS_IID (IPluginFactory)
DEF_CLASS_IID (IBStream)

namespace Vst
{
DEF_CLASS_IID (IComponent)
}
} // namespace Steinberg

namespace
{

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The state of an instance that takes MIDI from the system's ports instead of the host's: it
// listens, so its MIDI services make a client for it.
constexpr const char* listeningState = R"({"midi_receive_from_DAW":0})";

// ---- what the process holds ----------------------------------------------------------------------

std::vector<std::string> threadNames()
{
    std::vector<std::string> names;
    std::error_code error;

    for (const auto& task : fs::directory_iterator ("/proc/self/task", error))
    {
        std::ifstream comm (task.path() / "comm");
        std::string name;
        std::getline (comm, name);
        names.push_back (name);
    }

    return names;
}

// Ours are named "Tarvelo ..." (others of the library, the framework's, are not: they are counted).
int threadsNamedLikeOurs()
{
    const auto names = threadNames();
    return (int) std::count_if (names.begin(), names.end(), [] (const std::string& n) { return n.rfind ("Tarvelo", 0) == 0; });
}

// The threads of an instance and of its MIDI services, which end with the last instance. The log's
// and the background worker's serve the whole library and end when it is unloaded.
int threadsOfInstances()
{
    const auto names = threadNames();
    return (int) std::count_if (names.begin(), names.end(), [] (const std::string& n)
                                { return n.rfind ("Tarvelo", 0) == 0 && n != "Tarvelo log" && n != "Tarvelo worker"; });
}

// Waits, bounded, until `done()` holds; whether it does.
template <typename Done>
bool soon (Done&& done)
{
    const auto deadline = std::chrono::steady_clock::now() + 20s;

    while (! done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (2ms);

    return done();
}

std::vector<std::string> openFiles()
{
    std::vector<std::string> files;
    std::error_code error;

    for (const auto& fd : fs::directory_iterator ("/proc/self/fd", error))
        files.push_back (fs::read_symlink (fd.path(), error).string());

    std::sort (files.begin(), files.end());
    return files;
}

bool mapped (const std::string& library)
{
    const auto real = fs::canonical (library).string();
    std::ifstream maps ("/proc/self/maps");

    for (std::string line; std::getline (maps, line);)
        if (line.find (real) != std::string::npos)
            return true;

    return false;
}

// The clients of the ALSA sequencer by name; none where the machine has no sequencer.
std::vector<std::string> sequencerClients()
{
    std::vector<std::string> names;
    std::ifstream clients ("/proc/asound/seq/clients");

    for (std::string line; std::getline (clients, line);)
    {
        const auto open = line.find ('"'), close = line.rfind ('"');

        if (line.rfind ("Client ", 0) == 0 && open != std::string::npos && close > open)
            names.push_back (line.substr (open + 1, close - open - 1));
    }

    return names;
}

int sequencerClientsNamedLikeOurs()
{
    const auto names = sequencerClients();
    return (int) std::count_if (names.begin(), names.end(), [] (const std::string& n) { return n.rfind ("Tarvelo", 0) == 0; });
}

// ---- the two formats, as a host drives them ---------------------------------------------------------

// The library loaded; each format makes its instance from it.
class LoadedPlugin
{
public:
    explicit LoadedPlugin (const std::string& path) : library (::dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL))
    {
        EXPECT_NE (library, nullptr) << ::dlerror();
    }

    // Unloads the library (each format destroys its instance first).
    virtual ~LoadedPlugin()
    {
        if (library != nullptr)
            EXPECT_EQ (::dlclose (library), 0) << ::dlerror();
    }

    LoadedPlugin (const LoadedPlugin&) = delete;
    LoadedPlugin& operator= (const LoadedPlugin&) = delete;

    // Hands the instance a saved state (the plug-in's own JSON), as a host restoring a session does.
    virtual void restore (const std::string& json) = 0;
    virtual void destroyInstance() = 0;

protected:
    void* const library;
};

template <typename Function>
Function entry (void* library, const char* name)
{
    auto* function = reinterpret_cast<Function> (::dlsym (library, name));
    EXPECT_NE (function, nullptr) << name;
    return function;
}

// The LV2's instance; the library stays loaded until the format's object goes.
class Lv2Plugin final : public LoadedPlugin
{
public:
    explicit Lv2Plugin (const std::string& path) : LoadedPlugin (path)
    {
        if (library != nullptr)
            instance.emplace (library, path, 48000.0, 512);
    }

    ~Lv2Plugin() override { destroyInstance(); }

    void destroyInstance() override { instance.reset(); }

    void restore (const std::string& json) override
    {
        ASSERT_TRUE (instance.has_value());
        instance->restore (json);
    }

private:
    std::optional<lv2host::Lv2Instance> instance;
};

// A state handed to the VST3 as a host's stream.
class ReadStream final : public Steinberg::IBStream
{
public:
    explicit ReadStream (std::string bytes) : data (std::move (bytes)) {}

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void** object) override
    {
        *object = nullptr;
        return Steinberg::kNoInterface;
    }

    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 wanted, Steinberg::int32* got) override
    {
        const auto n = (Steinberg::int32) std::clamp<Steinberg::int64> ((Steinberg::int64) data.size() - position, 0, wanted);
        std::memcpy (buffer, data.data() + position, (std::size_t) n);
        position += n;

        if (got != nullptr)
            *got = n;

        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API write (void*, Steinberg::int32, Steinberg::int32*) override { return Steinberg::kResultFalse; }

    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 to, Steinberg::int32 mode, Steinberg::int64* result) override
    {
        position = mode == kIBSeekSet ? to : mode == kIBSeekCur ? position + to : (Steinberg::int64) data.size() + to;

        if (result != nullptr)
            *result = position;

        return Steinberg::kResultTrue;
    }

    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* at) override
    {
        *at = position;
        return Steinberg::kResultOk;
    }

private:
    std::string data;
    Steinberg::int64 position = 0;
};

class Vst3Plugin final : public LoadedPlugin
{
public:
    explicit Vst3Plugin (const std::string& path) : LoadedPlugin (path)
    {
        if (library == nullptr)
            return;

        EXPECT_TRUE (entry<bool (*) (void*)> (library, "ModuleEntry") (library));
        factory = entry<Steinberg::IPluginFactory* (*)()> (library, "GetPluginFactory")();
        EXPECT_NE (factory, nullptr);

        if (factory == nullptr)
            return;

        for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
        {
            Steinberg::PClassInfo info;

            if (factory->getClassInfo (i, &info) == Steinberg::kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                factory->createInstance (info.cid, Steinberg::Vst::IComponent::iid, reinterpret_cast<void**> (&component));
        }

        EXPECT_NE (component, nullptr);

        if (component != nullptr)
            EXPECT_EQ (component->initialize (nullptr), Steinberg::kResultOk);
    }

    ~Vst3Plugin() override
    {
        destroyInstance();

        if (library != nullptr)
            EXPECT_TRUE (entry<bool (*)()> (library, "ModuleExit")());
    }

    // The host lets the factory go with its last instance.
    void destroyInstance() override
    {
        if (component != nullptr)
        {
            component->terminate();
            std::exchange (component, nullptr)->release();
        }

        if (factory != nullptr)
            std::exchange (factory, nullptr)->release();
    }

    void restore (const std::string& json) override
    {
        ASSERT_NE (component, nullptr);
        ReadStream stream (json);
        EXPECT_EQ (component->setState (&stream), Steinberg::kResultOk);
    }

private:
    Steinberg::IPluginFactory* factory = nullptr;
    Steinberg::Vst::IComponent* component = nullptr;
};

// ---- the cases ---------------------------------------------------------------------------------

struct Case
{
    const char* format;
    bool listening; // to the system's ports: the MIDI services in use
};

void PrintTo (const Case& c, std::ostream* out)
{
    *out << c.format << (c.listening ? ", listening" : ", without MIDI services");
}

class Unload : public ::testing::TestWithParam<Case>
{
protected:
    std::unique_ptr<LoadedPlugin> load() const
    {
        if (std::strcmp (GetParam().format, "LV2") == 0)
            return std::make_unique<Lv2Plugin> (TARVELO_LV2_LIBRARY);

        return std::make_unique<Vst3Plugin> (TARVELO_VST3_LIBRARY);
    }

    static std::string library()
    {
        return std::strcmp (GetParam().format, "LV2") == 0 ? TARVELO_LV2_LIBRARY : TARVELO_VST3_LIBRARY;
    }
};

TEST_P (Unload, LeavesNoThreadFileOrClientOfTheLibrary)
{
    const auto before = threadNames().size();
    const auto filesBefore = openFiles();
    const bool onTheSequencer = ! sequencerClients().empty();
    ASSERT_EQ (threadsNamedLikeOurs(), 0);
    ASSERT_FALSE (mapped (library()));

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        {
            const auto plugin = load();
            ASSERT_TRUE (mapped (library()));

            if (GetParam().listening)
            {
                // The state lands on the plug-in's message thread; then it listens, with a client
                // whose callbacks run on a thread of the services.
                plugin->restore (listeningState);
                ASSERT_TRUE (soon ([] {
                    const auto names = threadNames();
                    return std::find (names.begin(), names.end(), "Tarvelo deliver") != names.end();
                })) << "the instance does not listen";

                if (onTheSequencer)
                    EXPECT_TRUE (soon ([] { return sequencerClientsNamedLikeOurs() > 0; }));
            }

            // The clock thread at least (a thread names itself once it runs).
            EXPECT_TRUE (soon ([] { return threadsOfInstances() > 0; }));

            // No thread of the instance or of its MIDI services outlives it, even before the
            // library goes. (A joined thread may be listed a moment longer: the kernel lets its
            // joiner go first.)
            plugin->destroyInstance();
            EXPECT_TRUE (soon ([] { return threadsOfInstances() == 0; })) << ::testing::PrintToString (threadNames());
        }

        EXPECT_FALSE (mapped (library())) << "the library was not unloaded";
        EXPECT_TRUE (soon ([&] { return threadNames().size() == before; })) << ::testing::PrintToString (threadNames());
        EXPECT_EQ (threadsNamedLikeOurs(), 0) << ::testing::PrintToString (threadNames());
        EXPECT_EQ (sequencerClientsNamedLikeOurs(), 0) << ::testing::PrintToString (sequencerClients());
        EXPECT_EQ (openFiles(), filesBefore);
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, Unload,
                          ::testing::Values (Case { "LV2", false }, Case { "LV2", true }, Case { "VST3", false }, Case { "VST3", true }),
                          [] (const ::testing::TestParamInfo<Case>& info)
                          { return std::string (info.param.format) + (info.param.listening ? "_Listening" : "_WithoutMidiServices"); });

} // namespace
