// KSAWindowSelectionImpl: the recorder's way to the window picker of its module library
// (system/screengrab.so), loaded by path when the object is made and unloaded when it goes.
// Each operation looks its export up at its call and does nothing when the library or the
// export is missing.
#pragma once

#include <atomic>
#include <string>

#include "KSAWindowSelection.h"

class KSAWindowSelectionImpl final : public KSAWindowSelection {
public:
    // Loads `library`, or the installation's system/screengrab.so when it is empty.
    explicit KSAWindowSelectionImpl(const std::u16string& library = {});

    uint32_t AddRef() override { return ++m_count; }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    void CreateSelectionWindow(KSAWindowSelectionCallback* callback) override;
    void DestroySelectionWindow() override;
    void StartSelection() override;
    KOSRECT GetSelectedRect() override;

    bool IsLoaded() const { return m_library != nullptr; }

private:
    ~KSAWindowSelectionImpl() override;
    void* Export(const char* name) const;

    std::atomic<uint32_t> m_count{1};
    void* m_library = nullptr;
};
