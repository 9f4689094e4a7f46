// KOSObjectFactoryImpl: makes strings, data, collections and metadata, and expands %NAME%
// placeholders from the core string tables.
#pragma once

#include "KOSRefCounted.h"
#include "kos/KOSObjectFactory.h"
#include "kos/KOSStringTable.h"

class KOSObjectFactoryImpl final : public KOSRefCounted<KOSObjectFactory, KOSAtomicCount> {
public:
    // A text whose expansion keeps bringing in placeholders (a table text that names itself)
    // stops expanding after this many replacements; what is left stays as it is.
    static constexpr uint32_t kMaxReplacements = 256;

    static KOSObjectFactoryImpl* Create();

    bool QueryInterface(const GUID* id, void** out) override;
    bool CreateString(const char16_t* text, KOSString** out) override;
    bool CreateStringFromChar(char16_t ch, KOSString** out) override;
    bool CreateEmptyString(KOSString** out) override;
    bool ExpandString(const char16_t* text, KOSString** out) override;
    bool CreateData(const void* bytes, uint32_t size, bool readOnly, KOSData** out) override;
    bool CreateArray(KOSArray** out) override;
    bool CreateList(KOSList** out) override;
    bool CreateMap(KOSMap** out) override;
    bool CreateMetadata(KOSMetadata** out) override;
    bool CreateSet(KOSSet** out) override;

private:
    KOSObjectFactoryImpl() = default;
};
