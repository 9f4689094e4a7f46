// KCEFileTypeManager: the system program's registry of file extensions. A module claims an
// extension with a callback; the desktop then opens such files with the system program, and
// every file that reaches the system program (on its command line or a second start's) goes to
// the callback of its extension.
#pragma once

#include "kos/KOSCollections.h"
#include "kos/KOSInterface.h"

KOS_DEFINE_ID(IID_KCEFileTypeManager, "{F5A9EE75-84EF-410B-BBBD-F885EDD3ABBC}");

// The callback of an extension. Not reference counted: the manager keeps a plain pointer, so a
// registrant unregisters before it goes away.
class KCEFileTypeCallback {
public:
    virtual ~KCEFileTypeCallback() = default;
    virtual bool OnOpenFile(const char16_t* path) = 0;
};

class KCEFileTypeManager : public KOSInterface {
public:
    // Claims `extension` (without its dot; compared without case) for `callback`, replacing an
    // earlier callback, and associates files of that extension with the program. False when the
    // association could not be written; the callback is registered all the same.
    virtual bool RegisterFileType(const char16_t* extension, KCEFileTypeCallback* callback, int32_t icon) = 0;
    // Drops the extension and its association; an extension never registered changes nothing.
    virtual bool UnregisterFileType(const char16_t* extension) = 0;
    // A new list of the registered extensions (lower case, as strings) in ordinal order.
    virtual bool GetFileTypes(KOSList** out) = 0;
    // The result of the callback of the path's extension (the text after its last '.'), which
    // receives the path unchanged; false when no callback is registered for it.
    virtual bool OpenFile(const char16_t* path) = 0;
};
