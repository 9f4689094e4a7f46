// KOSStringTableImpl: the STRINGTABLE property of a resource package.
//
// Table layout in the resource document (names exact and case-sensitive):
//   RESOURCE     the document element when its tag is RESOURCE, else the last child element of
//                the document element with that tag
//   STRINGTABLE  the first child element of RESOURCE with that tag; later ones are ignored
//   STRING       each child element of STRINGTABLE with that tag: NAME (the last such attribute)
//                is its name, its first text child its text. CDATA sections, other children and
//                other tags are not entries.
// A STRING without NAME makes the whole table unusable. The first entry of a name wins. Texts
// are expanded (%NAME% placeholders, from the core tables set at that moment) once, when the
// table is built. The table never changes afterwards, so any thread may read it.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "KOSRefCounted.h"
#include "kos/KOSResource.h"
#include "kos/KOSStringTable.h"

class KOSStringTableImpl final : public KOSRefCounted<KOSStringTable, KOSAtomicCount> {
public:
    // The table of the resource's document; null when the document has no usable table.
    static KOSStringTableImpl* Build(KOSResource* resource);

    bool QueryInterface(const GUID* id, void** out) override;
    bool GetKind(KOSString** out) override;
    const char16_t* GetString(const char16_t* name) override;

private:
    KOSStringTableImpl() = default;

    // Ordered by name (ordinal UTF-16); looked up without copying the name.
    std::map<std::u16string, std::u16string, std::less<>> m_strings;
};
