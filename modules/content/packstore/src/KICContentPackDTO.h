// The records in which content travels between the content-pack reader, the repository database
// and the local repository: four reference-counted classes (a tag, an asset, an entity,
// attribute or value, a fact) and five plain rows (pack, group, subject, language, translation).
#pragma once

#include <cstdint>
#include <vector>

#include "KICRefCounted.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKString.h"
#include "kos/KOSCollections.h"

namespace KICContentPackDTO {

// The base of the four classes: an atomic count from 1; QueryInterface answers only the
// KOSInterface id.
class KOSInterfaceImpl : public KICRefCounted<KOSInterface> {
public:
    bool QueryInterface(const GUID* id, void** out) override { return KICAnswerQuery(this, id, out, IID_KOSInterface); }

protected:
    ~KOSInterfaceImpl() override = default;
};

// One tag of an asset or a group.
class KICAssetTagDTO final : public KOSInterfaceImpl {
public:
    uint32_t ID = 0;
    bool UserDefined = false;
    bool DefaultAsset = false;
    KDKString Value;
};

// One asset.
class KICAssetDataDTO final : public KOSInterfaceImpl {
public:
    KICAssetDataDTO();
    // Empties every text and the tags, numbers to 0, Owner "KAVRA" again.
    void Clear();
    // DataFolder = the two characters at L-4, '/', the last two, '/'; DataFile = the signature
    // and ".ink". False and nothing changed for a signature of fewer than 8 characters.
    bool SetDataFileFromSignature();
    // The tag records (KICAssetTagDTO), present from construction.
    KOSArray* GetTags() const { return Tags.Get(); }

    uint32_t ID = 0;
    KDKString Signature;
    KDKString Name;
    KDKString NameOverride;
    KDKString LocaleOverride;
    KDKString DataFileName;
    KDKString DataFolder;
    KDKString DataFile;
    int32_t AccessControl = 0;
    KDKString Owner;
    KDKString Source;
    bool IsDefault = false;
    std::vector<uint8_t> Thumbnail; // PNG bytes
    KDKString PrimaryTypeName, SecondaryTypeName, TertiaryTypeName;
    uint32_t PrimaryType = 0, SecondaryType = 0, TertiaryType = 0;
    KDKPtr<KOSArray> Tags;
};

// One entity, attribute or value.
class KICEAVDTO final : public KOSInterfaceImpl {
public:
    uint32_t ID = 0;
    KDKString Name;
};

// One fact; the three names are held by value.
class KICFactDTO final : public KOSInterfaceImpl {
public:
    struct EAV {
        uint32_t ID = 0;
        KDKString Name;
    };
    void Clear();

    uint32_t ID = 0;
    uint32_t AgeMin = 0;
    uint32_t AgeMax = 0;
    KDKString Subject;
    bool Negate = false;
    EAV Entity;
    EAV Attribute;
    EAV Value;
};

} // namespace KICContentPackDTO

using KICContentPackDTO::KICAssetDataDTO;
using KICContentPackDTO::KICAssetTagDTO;
using KICContentPackDTO::KICEAVDTO;
using KICContentPackDTO::KICFactDTO;

struct KIC_PACK_INFO {
    uint32_t ID = 0;
    KDKString PackFile; // set by the importer; the storage operations leave it alone
    KDKString Name;
    KDKString Version;
    KDKString Date;
    KDKString DateInstalled;
};

struct KIC_GROUP_INFO {
    uint32_t ID = 0;
    uint32_t IDParent = 0;
    KDKString Name;
    KDKString NameOverride;
    bool UserDefined = false;
    std::vector<KDKString> Assets; // signatures of the group's assets
    std::vector<KIC_GROUP_INFO> Children;
    std::vector<KDKPtr<KICAssetTagDTO>> Tags;
};

struct KIC_SUBJECT_INFO {
    KDKString Name;
    KDKString LocaleID;
    uint32_t IDMajor = 0;
    uint32_t IDMinor = 0;
};

struct KIC_LANGUAGE_INFO {
    uint32_t ID = 0;
    KDKString LocaleID;
};

struct KIC_TRANSLATION_INFO {
    uint32_t IDLanguage = 0;
    uint32_t IDText = 0;
    uint32_t ID = 0;
    KDKString DefaultText;
    KDKString TranslatedText;
    KDKString TranslatedTextPlural;
};
