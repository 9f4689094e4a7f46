// Attachments: a file or a folder attached to a notebook, held as a private read-only copy in a
// folder of its own that is removed with the last reference. A value object, never changed after
// construction; Clone hands out the object itself.
#pragma once

#include "kos/KOSString.h"

KOS_DEFINE_ID(IID_KOMAttachmentObject, "{00AAFA48-4F16-4505-A298-7E00DEE8890F}");

// Option of KOMObjectFactory::CreateAttachment: move the source instead of copying it.
inline constexpr uint32_t KOM_ATTACHMENT_MOVE = 0x1;

class KOMAttachmentObject : public KOSObject {
public:
    // The copy's path for a file attachment (a new string); false and null for a folder.
    virtual bool GetFilePath(KOSString** out) = 0;
    virtual bool IsDirectory() = 0;
    // The flag given when the attachment was made: set for a whole folder.
    virtual bool GetFlag() = 0;
    // Where the copy is: the file for a file attachment, the folder for a folder (a new string).
    virtual bool GetPath(KOSString** out) = 0;
};
