# Writes the build stamp: the date and time of this build, as C++ source. Run by the build (see
# the top-level CMakeLists.txt) whenever a source of the plug-in changed, so the stamp tells when
# the code that runs was built; the compiler cache never sees a stale date.
#   cmake -DOUT=<file> -P WriteBuildStamp.cmake
string(TIMESTAMP month "%b")
string(TIMESTAMP day "%d")
string(TIMESTAMP year "%Y")
string(TIMESTAMP time "%H:%M:%S")
# The day padded to two characters with a space: "Nov  2 2025".
string(REGEX REPLACE "^0" " " day "${day}")
set(content "// Written by the build: when the plug-in was built.\n#include \"platform/BuildInfo.h\"\n\nnamespace buildinfo\n{\nconst char* buildDate() noexcept { return \"${month} ${day} ${year}\"; }\nconst char* buildTime() noexcept { return \"${time}\"; }\n}\n")
file(WRITE "${OUT}" "${content}")
