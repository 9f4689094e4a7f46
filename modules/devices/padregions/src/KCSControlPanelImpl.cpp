#include "KCSControlPanelImpl.h"

#include <dlfcn.h>

#include <cstdio>
#include <optional>

#include "KCSControlPanelParser.h"
#include "kce/KCECommandManager.h"
#include "kdk/KDKCore.h"
#include "kpl/text.h"

namespace {

void LogFailure(const char* function, const char16_t* format, const char16_t* text)
{
    if (KDKDebug.IsValid())
        KDKDebug->Log("KCSControlPanelImpl", __LINE__, function, KOS_LOG_FAILURE, KOS_LOG_RING, 0, nullptr, format, text);
}

} // namespace

KCSControlPanelImpl::~KCSControlPanelImpl()
{
    // The panel goes first: it leaves every device and tells the handler (this object) so.
    m_panel.Release();
    m_handler = nullptr;
    if (m_library != nullptr) dlclose(m_library);
    m_library = nullptr;
}

bool KCSControlPanelImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    if (id != nullptr && *id == IID_KOSInterface) {
        AddRef();
        *out = static_cast<KOSInterface*>(this);
        return true;
    }
    *out = nullptr;
    return false;
}

bool KCSControlPanelImpl::Load(const char16_t* path, KCSControlPanelFactory* factory, const std::string& folder)
{
    KCSControlPanelParser parser;
    if (factory == nullptr || !parser.Parse(path)) return false;
    if (!factory->CreateControlPanel(parser.systemName.c_str(), parser.displayName.c_str(), parser.style,
                                     parser.display.Get(), parser.icon.Get(), parser.form.Get(), this, &m_panel) ||
        !m_panel.IsValid())
        return false;
    for (const KCS_CONTROL_REGION_PARSER& region : parser.regions) {
        m_panel->AddRegion(region.name.c_str(), region.shape.Get());
        if (region.actions.IsValid() && region.actions->HasChildNodes()) m_actions[region.name] = region.actions;
    }
    bool result = true;
    if (!parser.handlerName.empty()) {
        result = false;
        const std::optional<std::string> library = KCSResolveHandlerPath(folder, parser.handlerName);
        if (!library) {
            LogFailure("KCSControlPanelImpl::Load", u"Handler %ls is not a library of the control panel folder\n",
                       parser.handlerName.c_str());
        } else if ((m_library = dlopen(library->c_str(), RTLD_NOW | RTLD_LOCAL)) != nullptr) {
            auto create = reinterpret_cast<KCSCreateControlPanelHandlerProc>(dlsym(m_library, "CreateControlPanelHandler"));
            if (create != nullptr) {
                m_handler = create();
                result = true;
            } else {
                dlclose(m_library);
                m_library = nullptr;
            }
        }
    }
    for (const KCS_CONTROL_PANEL_DEVICE_INFO& placement : parser.placements)
        m_panel->SetDefaultPlacement(placement.productId, placement.x1, placement.y1, placement.x2, placement.y2);
    return result;
}

void KCSControlPanelImpl::OnRegionDown(uint32_t id, const char16_t* region, int32_t pen, float x, float y, uint32_t flags)
{
    if (m_handler != nullptr) m_handler->OnRegionDown(id, region, pen, x, y, flags);
}

void KCSControlPanelImpl::OnRegionMove(uint32_t id, const char16_t* region, int32_t pen, float x, float y, uint32_t flags)
{
    if (m_handler != nullptr) m_handler->OnRegionMove(id, region, pen, x, y, flags);
}

void KCSControlPanelImpl::OnRegionUp(uint32_t id, const char16_t* region, int32_t pen, float x, float y, uint32_t flags)
{
    const auto it = region != nullptr ? m_actions.find(region) : m_actions.end();
    if (it != m_actions.end()) {
        std::fprintf(stderr, "Region: %s at Position: [%f,%f]\n", kpl::ToUtf8(region).c_str(), x, y);
        RunActions(it->second.Get());
        return;
    }
    if (m_handler != nullptr) m_handler->OnRegionUp(id, region, pen, x, y, flags);
}

void KCSControlPanelImpl::RunActions(KOSXMLElement* actions)
{
    KDKPtr<KOSInterface> service;
    KDKPtr<KCECommandManager> commands;
    if (!KDKRoot.IsValid() || !KDKRoot->GetService(&IID_KCECommandManager, &service) || !service.IsValid() ||
        !service->QueryInterface(&IID_KCECommandManager, reinterpret_cast<void**>(&commands)) || !commands.IsValid())
        return;
    KDKPtr<KOSList> children;
    KDKPtr<KOSEnumeration> items;
    if (!actions->GetChildNodes(&children, true) || !children.IsValid() || !children->GetEnumeration(&items)) return;
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr;
        if (!items->GetNextElement(&item) || item == nullptr) break;
        KDKPtr<KOSXMLElement> command;
        if (!item->QueryInterface(&IID_KOSXMLElement, reinterpret_cast<void**>(&command)) || !command.IsValid() ||
            command->GetNodeType() != KOS_XML_ELEMENT_NODE)
            continue;
        KDKPtr<KOSString> name;
        if (command->GetAttribute(u"NAME", &name) && name.IsValid())
            commands->ExecuteCommand(name->GetBuffer(), command.Get());
    }
}
