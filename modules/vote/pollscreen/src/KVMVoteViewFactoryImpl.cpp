#include "KVMVoteViewFactoryImpl.h"

#include <new>

#include "KVMVoteViewManagerImpl.h"
#include "KVMVoteViewToolbarImpl.h"
#include "kdk/KDKCore.h"

uint32_t KVMVoteViewFactoryImpl::AddRef()
{
    return static_cast<uint32_t>(KDKThreadExchange.IsValid() ? KDKThreadExchange->Increment(&m_refCount)
                                                             : ++m_refCount);
}

uint32_t KVMVoteViewFactoryImpl::Release()
{
    const int32_t n = KDKThreadExchange.IsValid() ? KDKThreadExchange->Decrement(&m_refCount) : --m_refCount;
    if (n == 0) delete this;
    return static_cast<uint32_t>(n);
}

bool KVMVoteViewFactoryImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || (*id != IID_KVMVoteViewFactory && *id != IID_KOSInterface)) return false;
    AddRef();
    *out = static_cast<KVMVoteViewFactory*>(this);
    return true;
}

bool KVMVoteViewFactoryImpl::CreateToolbar(uint32_t flags, KWSWindow* classDropDown, KVMVoteViewManager* manager,
                                           KWSWindow* parent, KVMVoteViewToolbar** out)
{
    *out = nullptr;
    if (manager == nullptr || parent == nullptr) return false;
    auto* toolbar = new (std::nothrow)
        KVMVoteViewToolbarImpl(flags, classDropDown, static_cast<KVMVoteViewManagerImpl*>(manager), parent);
    if (toolbar == nullptr) return false;
    if (!toolbar->IsCreated()) {
        toolbar->Release();
        return false;
    }
    *out = toolbar;
    return true;
}

bool KVMVoteViewFactoryImpl::CreateManager(KWSWindow* owner, KVMVoteViewManagerCallback* callback,
                                           KVMVoteViewManager** out)
{
    *out = new (std::nothrow) KVMVoteViewManagerImpl(owner, callback);
    return *out != nullptr;
}
