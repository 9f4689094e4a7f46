// KSARecoveryManager: keeps recovery copies of the open notebooks that have unsaved changes and
// offers them back after a crash. One per process, made by the editor module, not registered.
#pragma once

#include "kos/KOSInterface.h"

class KOMDocumentManager;
class KOMDocumentObject;

class KSARecoveryManager : public KOSInterface {
public:
    // Whether the path names a recovery copy.
    virtual bool IsRecoveryFile(const char16_t* path) = 0;
    // Offers the copies that an ended instance left behind to the document manager.
    virtual void OfferRecovery(KOMDocumentManager* manager) = 0;
    virtual void AttachDocument(KOMDocumentManager* manager, KOMDocumentObject* document) = 0;
    virtual void DetachDocument(KOMDocumentObject* document) = 0;
    virtual void SetModified(KOMDocumentObject* document, bool modified) = 0;
    // Starts the copying thread when automatic recovery is on and stops it when it is off, or
    // always with `shutDown`.
    virtual void UpdateThread(bool shutDown) = 0;
};
