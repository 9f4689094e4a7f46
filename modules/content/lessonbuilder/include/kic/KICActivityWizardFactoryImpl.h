// The wizard factory the module registers in the root: every call makes a new wizard window, whose
// first reference goes to the caller; the factory keeps none. Its QueryInterface answers only the
// KOSInterface id: callers take the root's registered object as the factory.
#pragma once

#include <cstdint>

#include "KICRefCounted.h"
#include "kic/KICActivityWizard.h"

class KICActivityWizardFactoryImpl final : public KICRefCounted<KICActivityWizardFactory> {
public:
    bool QueryInterface(const GUID* id, void** out) override;
    bool CreateWizardWindow(KICActivityWizardWindow** out) override;

private:
    ~KICActivityWizardFactoryImpl() override = default;
};

// The clipboard format of dragged activity items, registered by the module at start (0 before).
uint32_t& KICActivityItemClipboardFormat();
// The id the module registers that format under: a block of little-endian 64-bit item ids.
KOS_DEFINE_ID(IID_KICActivityItemFormat, "{2CE247FE-6622-4F6D-8259-4B739F16C211}");
