#include "kic/KICActivityWizardFactoryImpl.h"

#include <new>

#include "kic/KICActivityWizardWindowImpl.h"

bool KICActivityWizardFactoryImpl::QueryInterface(const GUID* id, void** out)
{
    return KICAnswerQuery(this, id, out, IID_KOSInterface);
}

bool KICActivityWizardFactoryImpl::CreateWizardWindow(KICActivityWizardWindow** out)
{
    if (out == nullptr) return false;
    KICActivityWizardWindowImpl* window = new (std::nothrow) KICActivityWizardWindowImpl();
    *out = window;
    return window != nullptr;
}

uint32_t& KICActivityItemClipboardFormat()
{
    static uint32_t format = 0;
    return format;
}
