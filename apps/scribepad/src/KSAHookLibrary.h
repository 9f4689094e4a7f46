// The holder of the scribehook library (system/scribehook/scribehook.so): opened once at the
// program's start, each export looked up by name when it is called, nothing cached. Without the
// library every call does nothing and answers zero.
#pragma once

#include <dlfcn.h>

#include <string>

class KSAHookLibrary {
public:
    static KSAHookLibrary& Instance();

    bool Load(const std::string& path);
    void Free();
    bool Loaded() const { return m_handle != nullptr; }

    template <class R = void, class... A>
    R Call(const char* name, A... arguments)
    {
        void* symbol = m_handle != nullptr ? dlsym(m_handle, name) : nullptr;
        if (symbol == nullptr) return R();
        return reinterpret_cast<R (*)(A...)>(symbol)(arguments...);
    }

    // The installed library's path, empty without the core's file system.
    static std::string InstalledPath();

private:
    void* m_handle = nullptr;
};
