#pragma once

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace testhome
{
// ctest runs each case as a program of its own (`--gtest_filter=Suite.Case`) and names, in
// TARVELO_TEST_HOMES, a folder for the homes of its cases. Each case gets a fresh home, XDG folders
// and temporary folder of its own there, so no test reads or writes the user's real settings and
// presets or loads an installed copy of the plug-in, and cases running in parallel never share a
// file. Run by hand (no such variable), the program changes nothing.
inline void isolateThisCase (int argc, char** argv)
{
    const char* homes = std::getenv ("TARVELO_TEST_HOMES");
    if (homes == nullptr || *homes == 0)
        return;

    constexpr std::string_view filterFlag = "--gtest_filter=";
    std::string name;
    for (int i = 1; i < argc; ++i)
        if (std::string_view arg (argv[i]); arg.substr (0, filterFlag.size()) == filterFlag)
            name = arg.substr (filterFlag.size());

    if (name.empty())
        return; // listing the cases, or running them all: no case of its own

    for (auto& c : name)
        if (! (std::isalnum ((unsigned char) c) || c == '.' || c == '_' || c == '-'))
            c = '_';

    namespace fs = std::filesystem;
    const fs::path home = fs::path (homes) / name;
    std::error_code error;
    fs::remove_all (home, error);
    fs::create_directories (home / "tmp", error);

    const auto set = [] (const char* variable, const fs::path& path) { ::setenv (variable, path.c_str(), 1); };
    set ("HOME", home);
    set ("XDG_CONFIG_HOME", home / "config");
    set ("XDG_DATA_HOME", home / "data");
    set ("TMPDIR", home / "tmp");
}
} // namespace testhome
