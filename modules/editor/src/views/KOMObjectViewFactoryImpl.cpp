#include "KOMObjectViewFactoryImpl.h"

#include "KOMDocumentManagerImpl.h"

namespace {

// The answer of an operation whose class the module does not hold yet.
template <class T>
bool Nothing(T** out)
{
    if (out != nullptr) *out = nullptr;
    return false;
}

} // namespace

bool KOMObjectViewFactoryImpl::CreateDocumentManager(const char16_t* name, KWSWindow* hostWindow, uint32_t flags,
                                                     KOMDocumentManager** out)
{
    if (out == nullptr) return false;
    *out = KOMDocumentManagerImpl::Create(name, hostWindow, flags);
    return *out != nullptr;
}

bool KOMObjectViewFactoryImpl::CreateSinglePageView(KOMDocumentManager*, KWSWindow*, uint32_t, uint32_t, uint32_t,
                                                    uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, float, uint32_t,
                                                    uint32_t, uint32_t, uint32_t, KOMView** out)
{
    return Nothing(out);
}

bool KOMObjectViewFactoryImpl::CreateMultiPageView(KOMDocumentManager*, KWSWindow*, uint32_t, uint32_t, uint32_t,
                                                   uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, KOMView** out)
{
    return Nothing(out);
}

bool KOMObjectViewFactoryImpl::CreateFileAttachmentView(KOMDocumentManager*, KWSWindow*, uint32_t, uint32_t, uint32_t,
                                                        uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, KOMView** out)
{
    return Nothing(out);
}

bool KOMObjectViewFactoryImpl::CreateSelectionManager(KOMView*, KWSWindow*, KOMSelectionManagerCallback*, uint32_t,
                                                      int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint8_t,
                                                      uint8_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                                      KOMSelectionManager** out)
{
    return Nothing(out);
}
