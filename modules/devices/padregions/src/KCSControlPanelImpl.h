// KCSControlPanelImpl: one loaded package. It owns the panel made from the manifest and stands
// between the panel and the package's handler library: a region's pen-up runs the region's
// actions (through the command manager) when it has any, else goes to the library, as do downs
// and moves. Libraries are loaded only from the package folder (see KCSResolveHandlerPath).
#pragma once

#include <map>
#include <string>

#include "KCSPanelRefCounted.h"
#include "kcs/KCSControlPanel.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSXML.h"

class KCSControlPanelImpl final : public KCSPanelRefCounted<KOSInterface>, public KCSControlPanelCallback {
public:
    KCSControlPanelImpl() : KCSPanelRefCounted(1) {}

    // Reads the package at `path` and makes its panel through `factory`; `folder` is the package
    // folder, the only place a handler library may come from. False when the package fails or
    // its handler library does not load (the panel made meanwhile goes with this object).
    bool Load(const char16_t* path, KCSControlPanelFactory* factory, const std::string& folder);

    bool QueryInterface(const GUID* id, void** out) override;
    // Borrowed: valid while this object lives.
    KCSControlPanel* Panel() const { return m_panel.Get(); }
    bool HasLibrary() const { return m_library != nullptr; }

    void OnInstanceAdded(uint32_t) override {}
    void OnInstanceRemoved(uint32_t) override {}
    void OnRegionDown(uint32_t id, const char16_t* region, int32_t pen, float x, float y, uint32_t flags) override;
    void OnRegionMove(uint32_t id, const char16_t* region, int32_t pen, float x, float y, uint32_t flags) override;
    void OnRegionUp(uint32_t id, const char16_t* region, int32_t pen, float x, float y, uint32_t flags) override;

private:
    ~KCSControlPanelImpl() override;
    void RunActions(KOSXMLElement* actions);

    KCSControlPanelCallback* m_handler = nullptr; // the library's; never destroyed here
    void* m_library = nullptr;
    std::map<std::u16string, KDKPtr<KOSXMLElement>> m_actions;
    KDKPtr<KCSControlPanel> m_panel;
};
