// KOSObjectFactory: the core service through which strings, data, collections and metadata
// are made. Every creator hands the new object to the caller with one reference.
#pragma once

#include "kos/KOSCollections.h"
#include "kos/KOSMetadata.h"
#include "kos/KOSString.h"

KOS_DEFINE_ID(IID_KOSObjectFactory, "{2DE821B7-7175-4EF4-ABF7-D65ED3153694}");

class KOSObjectFactory : public KOSInterface {
public:
    virtual bool CreateString(const char16_t* text, KOSString** out) = 0;
    virtual bool CreateStringFromChar(char16_t ch, KOSString** out) = 0;
    virtual bool CreateEmptyString(KOSString** out) = 0;
    // `text` with its %NAME% placeholders replaced from the core string tables.
    virtual bool ExpandString(const char16_t* text, KOSString** out) = 0;
    virtual bool CreateData(const void* bytes, uint32_t size, bool readOnly, KOSData** out) = 0;
    virtual bool CreateArray(KOSArray** out) = 0;
    virtual bool CreateList(KOSList** out) = 0;
    virtual bool CreateMap(KOSMap** out) = 0;
    virtual bool CreateMetadata(KOSMetadata** out) = 0;
    virtual bool CreateSet(KOSSet** out) = 0;
};
