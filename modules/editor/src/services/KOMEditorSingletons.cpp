#include "KOMEditorSingletons.h"

#include <new>

#include "kdk/KDKCore.h"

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
