// KVMVoteViewFactoryImpl: the module's service: makes managers and their toolbars for host
// programs. Counted atomically.
#pragma once

#include "kvm/KVMVoteView.h"

class KVMVoteViewFactoryImpl final : public KVMVoteViewFactory {
public:
    uint32_t AddRef() override;
    uint32_t Release() override;
    // The factory's id and the KOSInterface id.
    bool QueryInterface(const GUID* id, void** out) override;
    // False (out null) without a manager or a parent, or when the strip cannot be built.
    bool CreateToolbar(uint32_t flags, KWSWindow* classDropDown, KVMVoteViewManager* manager, KWSWindow* parent,
                       KVMVoteViewToolbar** out) override;
    bool CreateManager(KWSWindow* owner, KVMVoteViewManagerCallback* callback, KVMVoteViewManager** out) override;

private:
    ~KVMVoteViewFactoryImpl() override = default;
    int32_t m_refCount = 1;
};
