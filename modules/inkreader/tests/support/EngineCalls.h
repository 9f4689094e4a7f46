// Calling the engine's entry points directly: an interface function by index, and resources
// loaded from text in memory through voLoadObject's read function.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "KIREngineExports.h"

namespace inktest {

// The function at `index` of interface `id`, as `Fn`; null when the engine has no such interface.
template <class Fn>
Fn Call(voEngine e, uint32_t id, int index)
{
    const voFunction* table = voGetInterface(e, id);
    return table != nullptr ? reinterpret_cast<Fn>(table[index]) : nullptr;
}

struct Bytes {
    std::string data;
    size_t at = 0;
};

inline size_t ReadBytes(void* buffer, size_t count, void* user)
{
    auto* b = static_cast<Bytes*>(user);
    const size_t n = std::min(count, b->data.size() - b->at);
    std::memcpy(buffer, b->data.data() + b->at, n);
    b->at += n;
    return n;
}

// The resource of that text, loaded into the engine.
inline voObject Load(voEngine e, const std::string& text)
{
    Bytes b{text};
    return voLoadObject(e, ReadBytes, &b);
}

} // namespace inktest
