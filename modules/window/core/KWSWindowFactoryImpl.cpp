#include "KWSWindowFactoryImpl.h"

#include "KWSLayoutWindowImpl.h"
#include "KWSModuleState.h"
#include "KWSWindowCoreImpl.h"
#include "KWSWindowImpl.h"

KWSWindowFactoryImpl::KWSWindowFactoryImpl() { m_started = KWSWindowCoreImpl::InitWindowSystem(); }

KWSWindowFactoryImpl::~KWSWindowFactoryImpl()
{
    if (m_started) KWSWindowCoreImpl::ExitWindowSystem();
}

uint32_t KWSWindowFactoryImpl::AddRef() { return ++m_refCount; }

uint32_t KWSWindowFactoryImpl::Release()
{
    const uint32_t count = --m_refCount;
    if (count == 0) delete this;
    return count;
}

bool KWSWindowFactoryImpl::QueryInterface(const GUID* id, void** out)
{
    if (*id == IID_KOSInterface || *id == IID_KWSWindowFactory) {
        *out = static_cast<KWSWindowFactory*>(this);
    } else if (*id == IID_KWSWindowSystem) {
        *out = static_cast<KWSWindowSystem*>(this);
    } else {
        *out = nullptr;
        return false;
    }
    AddRef();
    return true;
}

bool KWSWindowFactoryImpl::CreateWindow(const char16_t* name, float x, float y, float width, float height,
                                        uint32_t style, uint32_t placement, KWSWindow* parent, KWSWindow** out)
{
    *out = nullptr;
    KWSRunOnGuiThread([&] { *out = new KWSWindowImpl(name, x, y, width, height, style, placement, parent); });
    return *out != nullptr;
}

bool KWSWindowFactoryImpl::CreateLayoutWindow(const char16_t* name, float x, float y, float width, float height,
                                              uint32_t style, uint32_t placement, KWSWindow* parent,
                                              KWSLayoutWindow** out)
{
    *out = nullptr;
    KWSRunOnGuiThread(
        [&] { *out = new KWSLayoutWindowImpl(name, x, y, width, height, style, placement, parent); });
    return *out != nullptr;
}
