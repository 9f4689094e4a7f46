// The editor objects whose own work belongs to the recovery and text editing code, in the form the
// module makes and registers them while that code is not here: a recovery manager that keeps no
// copies, and the text editor as a plain object.
#pragma once

#include "KOMEditorCounted.h"
#include "kdk/KDKPtr.h"
#include "kom/KOMEditorServices.h"
#include "kom/KSARecoveryManager.h"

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

// The text editor: not registered, only held by the module.
class KOMPlainEditorObject final : public KOMEditorCounted<KOSInterface> {
public:
    bool QueryInterface(const GUID* id, void** out) override { return Answer(this, id, out, IID_KOSInterface); }
};
