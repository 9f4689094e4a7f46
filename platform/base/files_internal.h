// Helpers shared by the file and folder calls (not exported).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kpl::detail {

// UTF-16 path to the UTF-8 form the system takes. False with the last error set for an empty
// path (ERROR_PATH_NOT_FOUND) or one holding U+0000 or ending in a lone high surrogate
// (ERROR_INVALID_NAME).
bool ToNativePath(std::u16string_view path, std::string& out);

// The Windows error for an errno of a call on `path`. ENOENT becomes ERROR_FILE_NOT_FOUND when
// the path's folder exists, else ERROR_PATH_NOT_FOUND.
uint32_t ErrorFromErrno(int error, const std::string& path);

// The folder part of a path: "." when it has no '/', "/" for an entry of the root.
std::string ParentOf(const std::string& path);

} // namespace kpl::detail
