#include "KOMObjectViewFactoryImpl.h"

#include "KOMDocumentManagerImpl.h"
#include "KSASinglePageWindow.h"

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

bool KOMObjectViewFactoryImpl::CreateSinglePageView(KOMDocumentManager* manager, KWSWindow* parent, uint32_t flags,
                                                    uint32_t deskColor, uint32_t borderColor, uint32_t shadowColor,
                                                    uint32_t selectionColor1, uint32_t selectionColor2,
                                                    uint32_t selectionColor3, uint32_t selectionColor4,
                                                    float handleSize, uint32_t bandFillColor, uint32_t bandLineColor,
                                                    uint32_t zoomFillColor, uint32_t zoomLineColor, KOMView** out)
{
    if (out == nullptr) return false;
    KSA_SINGLE_PAGE_ARGS args;
    args.flags = flags;
    args.deskColor = deskColor;
    args.borderColor = borderColor;
    args.shadowColor = shadowColor;
    args.selectionColorA = selectionColor1;
    args.selectionColorB = selectionColor2;
    args.selectionColorC = selectionColor3;
    args.selectionColorD = selectionColor4;
    args.handleSize = handleSize;
    args.bandFillColor = bandFillColor;
    args.bandLineColor = bandLineColor;
    args.zoomFillColor = zoomFillColor;
    args.zoomLineColor = zoomLineColor;
    *out = KSASinglePageWindow::Create(manager, parent, args);
    return *out != nullptr;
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
