// The IMAGETABLE property of a resource package: image names -> entries of the same package,
// decoded on every request.
//
// Format, in the package's resource document:
//   <RESOURCE>                      the document's element (or the first child of that name)
//     <IMAGETABLE>                  first element of that name below RESOURCE
//       <IMAGE NAME="Logo" FILE="logo.png"/>   one entry each; other children are ignored
//     </IMAGETABLE>
//   </RESOURCE>
// Names compare exactly (case-sensitive). An entry without a name or file is skipped; a repeated
// name keeps the first entry and is logged. The file's type comes from the three characters after
// its first '.', which must be the last three characters of the name.
#pragma once

#include <map>
#include <string>

#include "KGSCommon.h"
#include "kgs/KGSImageTable.h"
#include "kos/KOSResource.h"

class KGSImageTableImpl final : public KGSImageTable {
public:
    KGSImageTableImpl() = default;

    // Every reference to the table beyond the package's own also keeps the package alive.
    uint32_t AddRef() override;
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;
    bool GetKind(KOSString** out) override;
    bool GetImage(const char16_t* name, KGSImage** out) override;

    // Reads the table from the package (borrowed: the package owns the table). False when the
    // document has no RESOURCE or no IMAGETABLE.
    bool Load(KOSResource* resource);

private:
    ~KGSImageTableImpl() override = default;

    int32_t m_refCount = 1;
    KOSResource* m_resource = nullptr;
    std::map<std::u16string, std::u16string> m_names;
};
