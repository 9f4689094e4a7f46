// KSACamtasiaImports: the capture library, loaded from "screengrab/screencap.so" in the
// installation's system folder (or from a given path). Every function is looked up by its name
// when it is called; nothing is reported when the library is missing.
#pragma once

#include <string>

class KSACamtasiaImports {
public:
    // The library of the installation.
    KSACamtasiaImports();
    explicit KSACamtasiaImports(const std::string& path);
    ~KSACamtasiaImports();
    KSACamtasiaImports(const KSACamtasiaImports&) = delete;
    KSACamtasiaImports& operator=(const KSACamtasiaImports&) = delete;

    bool IsLoaded() const { return m_library != nullptr; }
    // The function `name` as F; null when the library is not loaded or has no such function.
    template <class F>
    F Lookup(const char* name) const
    {
        return reinterpret_cast<F>(Symbol(name));
    }

    // The path of the installation's library; empty when the system folder is not known.
    static std::string InstalledPath();

private:
    void* Symbol(const char* name) const;

    void* m_library = nullptr;
};
