#include "KICContentPackDTO.h"

#include <memory>

#include "kdk/KDKCore.h"

namespace KICContentPackDTO {

KICAssetDataDTO::KICAssetDataDTO() : Owner(u"KAVRA")
{
    if (KDKObjectFactory.IsValid()) KDKObjectFactory->CreateArray(&Tags);
}

void KICAssetDataDTO::Clear()
{
    ID = 0;
    for (KDKString* text : {std::addressof(Signature), std::addressof(Name), std::addressof(NameOverride),
                            std::addressof(LocaleOverride), std::addressof(DataFileName), std::addressof(DataFolder),
                            std::addressof(DataFile), std::addressof(Source), std::addressof(PrimaryTypeName),
                            std::addressof(SecondaryTypeName), std::addressof(TertiaryTypeName)})
        text->Clear();
    AccessControl = 0;
    Owner = u"KAVRA";
    IsDefault = false;
    Thumbnail.clear();
    PrimaryType = SecondaryType = TertiaryType = 0;
    if (Tags.IsValid()) Tags->Clear();
}

bool KICAssetDataDTO::SetDataFileFromSignature()
{
    const uint32_t length = Signature.GetLength();
    if (length < 8) return false;
    const char16_t separator = KDKSystem.IsValid() ? KDKSystem->GetPathSeparator() : u'/';
    KDKString folder = Signature.GetSubString(length - 4, 2);
    folder += separator;
    folder += Signature.GetSubString(length - 2, 2).GetBuffer();
    folder += separator;
    DataFolder = folder;
    DataFile = Signature + ".ink";
    return true;
}

void KICFactDTO::Clear()
{
    ID = AgeMin = AgeMax = 0;
    Negate = false;
    Subject.Clear();
    Entity = {};
    Attribute = {};
    Value = {};
}

} // namespace KICContentPackDTO
