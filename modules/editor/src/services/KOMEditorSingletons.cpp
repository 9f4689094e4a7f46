#include "KOMEditorSingletons.h"

#include <new>

#include "kdk/KDKCore.h"

KOMDeviceManagerImpl* KOMDeviceManagerImpl::Create()
{
    if (!KDKEventFactory.IsValid()) return nullptr;
    auto* manager = new (std::nothrow) KOMDeviceManagerImpl();
    if (manager == nullptr) return nullptr;
    if (!KDKEventFactory->CreateEventSource(nullptr, nullptr, &manager->m_source)) {
        manager->Release();
        return nullptr;
    }
    return manager;
}

bool KOMDeviceManagerImpl::GetEventSource(KOSEventSource** out)
{
    *out = m_source.Get();
    if (*out != nullptr) (*out)->AddRef();
    return *out != nullptr;
}

bool KOMClipboardManagerImpl::ReadObjects(KWSClipboard*, KOMPageObject*, uint32_t, uint32_t, KOSList** out, uint32_t,
                                          uint32_t)
{
    if (out != nullptr) *out = nullptr;
    return false;
}

uint32_t KOMClipboardManagerImpl::GetPasteContentKind(KWSClipboard*, uint32_t, bool* ownFormat)
{
    if (ownFormat != nullptr) *ownFormat = false;
    return 0;
}

bool KOMObjectViewFactoryImpl::CreateDocumentManager(const char16_t*, KWSWindow*, uint32_t, KOMDocumentManager** out)
{
    if (out != nullptr) *out = nullptr;
    return false;
}
