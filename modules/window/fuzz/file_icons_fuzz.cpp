// Feeds arbitrary bytes to the readers of the desktop's file-icon data: the first part (up to a
// NUL) as a MIME database glob list matched against a few names, the rest as an icon theme's
// index.theme. Every input must be read or ignored without a fault, and a theme lists only
// directories with a size.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "KWSFileIcons.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const size_t split = bytes.find('\0');
    const std::string globs = bytes.substr(0, split);
    const std::string theme = split == std::string::npos ? std::string() : bytes.substr(split + 1);
    for (const char* name : {"lesson.PDF", ".profile", "README", "a.tar.gz", ""}) {
        std::istringstream in(globs);
        std::string best;
        int weight = -1;
        size_t length = 0;
        KWSMatchGlobs(in, name, best, weight, length);
        if (!best.empty() && length == 0) __builtin_trap();
    }
    std::istringstream in(theme);
    const KWS_ICON_THEME parsed = KWSParseIconTheme(in);
    for (const KWS_ICON_THEME_DIRECTORY& d : parsed.directories)
        if (d.size <= 0) __builtin_trap();
    return 0;
}
