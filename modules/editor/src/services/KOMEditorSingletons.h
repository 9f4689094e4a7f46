// The editor objects whose own work belongs to the document manager, views, clipboard and
// recovery code, in the form the module makes and registers them while that code is not here:
// the device manager with its event source, a clipboard manager that finds nothing to paste, a
// view factory that makes no document manager yet, a recovery manager that keeps no copies, and
// the text editor and cursor manager as plain objects.
#pragma once

#include "KOMEditorCounted.h"
#include "kdk/KDKPtr.h"
#include "kom/KOMEditorServices.h"
#include "kom/KSARecoveryManager.h"

class KOMDeviceManagerImpl final : public KOMEditorCounted<KOMDeviceManager> {
public:
    // Null without an event factory.
    static KOMDeviceManagerImpl* Create();
    bool QueryInterface(const GUID* id, void** out) override
    {
        return Answer(this, id, out, IID_KOMDeviceManager, IID_KOSInterface);
    }
    bool GetEventSource(KOSEventSource** out) override;

private:
    KOMDeviceManagerImpl() = default;
    KDKPtr<KOSEventSource> m_source;
};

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

class KOMObjectViewFactoryImpl final : public KOMEditorCounted<KOMObjectViewFactory> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return Answer(this, id, out, IID_KOMObjectViewFactory, IID_KOSInterface);
    }
    bool CreateDocumentManager(const char16_t*, KWSWindow*, uint32_t, KOMDocumentManager** out) override;
};

class KSARecoveryManagerImpl final : public KOMEditorCounted<KSARecoveryManager> {
public:
    bool QueryInterface(const GUID* id, void** out) override { return Answer(this, id, out, IID_KOSInterface); }
    bool IsRecoveryFile(const char16_t*) override { return false; }
    void OfferRecovery(KOMDocumentManager*) override {}
    void AttachDocument(KOMDocumentManager*, KOMDocumentObject*) override {}
    void DetachDocument(KOMDocumentObject*) override {}
    void SetModified(KOMDocumentObject*, bool) override {}
    void UpdateThread(bool) override {}
};

// The text editor and the cursor manager: not registered, only held by the module.
class KOMPlainEditorObject final : public KOMEditorCounted<KOSInterface> {
public:
    bool QueryInterface(const GUID* id, void** out) override { return Answer(this, id, out, IID_KOSInterface); }
};
