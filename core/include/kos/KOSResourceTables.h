// The resource properties that other deliverables build for a package: the image table of the
// graphics module, the window table of the window system and the audio-clip table of the
// multimedia module. Each of those registers its factory under its kind with
// KOSResourcePropertyManager::RegisterPropertyFactory while it initializes; a package opened
// before that has no property of the kind. Callers ask KOSResource::GetProperty for the kind and
// use the property as the interface below.
//
// Only what the core and the SDK call is declared here; the deliverable that builds a table
// completes its interface.
#pragma once

#include "kos/KOSResource.h"

class KGSImage;
class KMSAudioClip;

// Kind KOS_RESOURCE_IMAGETABLE: the IMAGETABLE element below RESOURCE. Images are read from
// their entries of the package (KOSResource::OpenEntry) when asked for.
class KGSImageTable : public KOSResourceProperty {
public:
    // The image listed under that name, loaded from its file in the package, with a reference
    // for the caller; false (out null) when the name is not in the table.
    virtual bool GetImage(const char16_t* name, KGSImage** out) = 0;
};

// Kind KOS_RESOURCE_WINDOWTABLE: the WINDOWTABLE element below RESOURCE, its texts looked up in
// the string tables. The window system declares the interface (kws/KWSWindowTable.h).
class KWSWindowTable;

// Kind KOS_RESOURCE_AUDIOTABLE: the AUDIOTABLE element below RESOURCE.
class KMSAudioClipTable : public KOSResourceProperty {
public:
    // The clip listed under that name, with a reference for the caller; false (out null)
    // otherwise.
    virtual bool GetAudioClip(const char16_t* name, KMSAudioClip** out) = 0;
};
