// The editor objects whose own work belongs to the clipboard and text editing code, in the form
// the module makes and registers them while that code is not here: a clipboard manager that
// finds nothing to paste, and the text editor as a plain object.
#pragma once

#include "KOMEditorCounted.h"
#include "kdk/KDKPtr.h"
#include "kom/KOMEditorServices.h"

class KOMClipboardManagerImpl final : public KOMEditorCounted<KOMClipboardManager> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return Answer(this, id, out, IID_KOMClipboardManager, IID_KOSInterface);
    }
    bool ReadObjects(KWSClipboard*, KOMPageObject*, uint32_t, uint32_t, KOSList** out, uint32_t, uint32_t) override;
    uint32_t GetPasteContentKind(KWSClipboard*, uint32_t, bool* ownFormat) override;
    void RenderFormat(KWSClipboard*, uint32_t, uint32_t) override {}
};

// The text editor: not registered, only held by the module.
class KOMPlainEditorObject final : public KOMEditorCounted<KOSInterface> {
public:
    bool QueryInterface(const GUID* id, void** out) override { return Answer(this, id, out, IID_KOSInterface); }
};
