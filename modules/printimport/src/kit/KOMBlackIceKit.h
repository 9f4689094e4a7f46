// The print-capture kit as the module sees it: three wrappers over the kit library, loaded by
// full path, each freeing its handle when destroyed. Every function is looked up by name just
// before each call; a missing library or function gives the fallback the callers rely on.
#pragma once

#include <string>

#include "printcapture_abi.h"

// A loaded copy of the kit library (null handle when it could not be loaded).
class KOMKitLibrary {
public:
    explicit KOMKitLibrary(const std::string& path);
    ~KOMKitLibrary();
    KOMKitLibrary(const KOMKitLibrary&) = delete;
    KOMKitLibrary& operator=(const KOMKitLibrary&) = delete;

    bool IsLoaded() const { return m_handle != nullptr; }

protected:
    template <class F>
    F Find(const char* name) const
    {
        return reinterpret_cast<F>(FindSymbol(name));
    }

private:
    void* FindSymbol(const char* name) const;
    void* m_handle = nullptr;
};

// The printer's device mode: the listener and resource names its next job carries.
class KOMBlackIceDevMode : public KOMKitLibrary {
public:
    using KOMKitLibrary::KOMKitLibrary;
    KOMKitDevMode Load(const char16_t* printer) const;  // null
    void Save(const char16_t* printer, KOMKitDevMode mode) const;
    void Release(KOMKitDevMode mode) const;
    void SetInterfaceName(const char16_t* name, KOMKitDevMode mode) const;
    std::u16string GetInterfaceName(KOMKitDevMode mode) const;  // empty
    void SetResourceName(const char16_t* name, KOMKitDevMode mode) const;
    std::u16string GetResourceName(KOMKitDevMode mode) const;  // empty

    // Loads the printer's device mode, sets its interface name and saves it; false without one.
    bool StoreInterfaceName(const char16_t* printer, const char16_t* name) const;
};

// The listener of the printer's events.
class KOMBlackIceCTR : public KOMKitLibrary {
public:
    using KOMKitLibrary::KOMKitLibrary;
    int32_t WaitForPrnPipe(const char16_t* pipe, KOMKitEventSink sink, void* context) const;  // 3
    void ClosePrnPipe(const char16_t* pipe) const;
    int32_t SetListeningPriority(int32_t priority) const;  // 3
};

// Printing a file to the printer.
class KOMBlackIceAutoPrint : public KOMKitLibrary {
public:
    using KOMKitLibrary::KOMKitLibrary;
    bool Initialize() const;    // false
    bool Uninitialize() const;  // false
    bool StartPrinting(const char16_t* printer, const char16_t* path) const;  // false
    int32_t EndPrinting() const;  // 3
    void CancelPrinting() const;
};
