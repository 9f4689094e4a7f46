#include "KICLocalRepositoryImpl.h"

#include <unistd.h>

#include <new>
#include <string>

#include "KICPackImportExport.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kom/KOMContainers.h"
#include "kom/KOMObjectFactory.h"
#include "kom/KOMTypes.h"
#include "kos/KOSDebug.h"
#include "kos/KOSIO.h"
#include "kpl/files.h"
#include "kpl/text.h"

namespace {

constexpr char kSource[] = "KICLocalRepositoryImpl";
constexpr char16_t kAnyLocale[] = u"xx_xx";
constexpr char16_t kFallbackLocale[] = u"en_us";

#define KIC_LOG(function, level, ...)                                                                                  \
    do {                                                                                                               \
        if (KDKDebug.IsValid()) KDKDebug->Log(kSource, __LINE__, function, level, 2, 0, nullptr, __VA_ARGS__);         \
    } while (false)

// The folder part of a path ("" for a bare name, "/" for a file at the root).
std::u16string ParentFolder(const std::u16string& path)
{
    const size_t slash = path.find_last_of(u'/');
    if (slash == std::u16string::npos) return {};
    return slash == 0 ? std::u16string(u"/") : path.substr(0, slash);
}

template <class T>
T* At(KOSArray* array, uint32_t index)
{
    KOSInterface* item = nullptr;
    return array->GetAt(index, &item) ? static_cast<T*>(item) : nullptr;
}

long L(int32_t n) { return static_cast<long>(n); }
long L(uint32_t n) { return static_cast<long>(n); }
const char16_t* T(const char16_t* text) { return text != nullptr ? text : u""; }

} // namespace

// ---- Factory ---------------------------------------------------------------------------------

bool KICLocalRepositoryFactoryImpl::CreateRepository(const char16_t* databaseFile, KICRepository** out)
{
    return CreateRepository(databaseFile, false, out);
}

bool KICLocalRepositoryFactoryImpl::CreateRepository(const char16_t* databaseFile, bool readOnly, KICRepository** out)
{
    if (out == nullptr) return false;
    *out = new (std::nothrow) KICLocalRepositoryImpl(databaseFile, readOnly);
    return *out != nullptr;
}

// ---- Object ----------------------------------------------------------------------------------

KICLocalRepositoryImpl::KICLocalRepositoryImpl(const char16_t* databaseFile, bool readOnly)
    : m_name(T(databaseFile)), m_database(T(databaseFile)), m_readOnly(readOnly)
{
    // The assets live beside the database file, so the two never part.
    const std::u16string folder = ParentFolder(T(databaseFile));
    if (!folder.empty()) {
        const std::u16string assets = (folder == u"/" ? std::u16string() : folder) + u"/assets";
        if (!readOnly) kpl::CreateDirectory(assets); // an existing folder is fine
        if (kpl::CanEnterDirectory(assets)) m_assetsFolder = assets.c_str();
    }
    if (KDKRoot.IsValid()) KDKRoot->GetService(&IID_KOMSerializerManager, reinterpret_cast<KOSInterface**>(&m_serializers));
}

KICLocalRepositoryImpl::~KICLocalRepositoryImpl() { Close(); }

uint32_t KICLocalRepositoryImpl::AddRef()
{
    return static_cast<uint32_t>(KDKThreadExchange.IsValid() ? KDKThreadExchange->Increment(&m_refCount)
                                                             : __atomic_add_fetch(&m_refCount, 1, __ATOMIC_SEQ_CST));
}

uint32_t KICLocalRepositoryImpl::Release()
{
    const int32_t n = KDKThreadExchange.IsValid() ? KDKThreadExchange->Decrement(&m_refCount)
                                                  : __atomic_sub_fetch(&m_refCount, 1, __ATOMIC_SEQ_CST);
    if (n == 0) delete this;
    return static_cast<uint32_t>(n);
}

bool KICLocalRepositoryImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr) return false;
    if (*id == IID_KICRepository)
        *out = static_cast<KICRepository*>(this);
    else if (*id == IID_KICAssetBase)
        *out = static_cast<KICAssetBase*>(this);
    else if (*id == IID_KICKnowledgeBase)
        *out = static_cast<KICKnowledgeBase*>(this);
    else
        return false;
    AddRef();
    return true;
}

// ---- Repository ------------------------------------------------------------------------------

bool KICLocalRepositoryImpl::OpenDatabase()
{
    if (m_database.Open()) return true;
    KIC_LOG("KICLocalRepositoryImpl::OpenDatabase", 2, u"Failed to open database\n");
    return false;
}

uint32_t KICLocalRepositoryImpl::Open(uint32_t, uint32_t)
{
    if (m_open) return 0;
    if (!OpenDatabase()) return 1;
    m_open = true;
    return 0;
}

uint32_t KICLocalRepositoryImpl::Close()
{
    if (m_open) {
        m_open = false;
        m_database.Close();
    }
    return 0;
}

bool KICLocalRepositoryImpl::GetName(KOSString** out) { return KICNewString(m_name.GetBuffer(), out); }

bool KICLocalRepositoryImpl::GetAssetBase(KICAssetBase** out)
{
    if (out == nullptr) return false;
    AddRef();
    *out = this;
    return true;
}

bool KICLocalRepositoryImpl::GetKnowledgeBase(KICKnowledgeBase** out)
{
    if (out == nullptr) return false;
    AddRef();
    *out = this;
    return true;
}

bool KICLocalRepositoryImpl::GetRepository(KICRepository** out)
{
    if (out == nullptr) return false;
    AddRef();
    *out = this;
    return true;
}

bool KICLocalRepositoryImpl::Import(const char16_t* packFile, KIC_IMPORT_PROGRESS_PROC progress)
{
    const auto refuse = [progress](const char16_t* why) {
        KIC_IMPORT_PROGRESS record{KIC_IMPORT_PHASE_FAILED, 0, nullptr, 0, 0, why};
        if (progress != nullptr) progress(&record);
        return false;
    };
    if (m_readOnly) {
        KIC_LOG("KICLocalRepositoryImpl::Import", 2, u"Content repository is read-only [%ls]\n", m_name.GetBuffer());
        return refuse(u"The content repository is read-only for this user");
    }
    // Without its assets folder an import would write the data files somewhere else entirely.
    if (m_assetsFolder.IsEmpty()) {
        KIC_LOG("KICLocalRepositoryImpl::Import", 2, u"Failed to create assets folder\n");
        return refuse(u"The content repository's assets folder cannot be made");
    }
    const bool wasOpen = m_open;
    Close();
    bool ok = false;
    {
        KICPackImportExport importer(m_assetsFolder.GetBuffer());
        ok = importer.Import(packFile, &m_database, progress);
    }
    if (wasOpen) Open(0, 0);
    return ok;
}

uint32_t KICLocalRepositoryImpl::Export(uint32_t, uint32_t, uint32_t)
{
    const bool wasOpen = m_open;
    Close();
    {
        KICPackImportExport exporter(m_assetsFolder.GetBuffer());
        exporter.Export();
    }
    if (wasOpen) Open(0, 0);
    return 0;
}

bool KICLocalRepositoryImpl::RecoverInterruptedImport()
{
    if (m_readOnly || m_assetsFolder.IsEmpty()) return true;
    const bool wasOpen = m_open;
    Close();
    const bool ok = KICPackImportExport::RecoverInterruptedImport(m_assetsFolder.GetBuffer(), &m_database);
    if (wasOpen) Open(0, 0);
    return ok;
}

// ---- Shared steps of the queries -------------------------------------------------------------

KICLocalRepositoryImpl::Connection::Connection(KICLocalRepositoryImpl* repository) : m_repository(repository)
{
    if (repository->m_open) {
        m_ok = true;
        return;
    }
    m_ok = m_temporary = repository->OpenDatabase();
}

KICLocalRepositoryImpl::Connection::~Connection()
{
    if (m_temporary) m_repository->m_database.Close();
}

bool KICLocalRepositoryImpl::GetItemFactory()
{
    if (m_itemFactory.IsValid()) return true;
    if (KDKRoot.IsValid() &&
        KDKRoot->GetService(&IID_KICItemFactory, reinterpret_cast<KOSInterface**>(&m_itemFactory)) &&
        m_itemFactory.IsValid())
        return true;
    m_itemFactory.Release();
    KIC_LOG("KICLocalRepositoryImpl::GetItemFactory", 2, u"Failed to get item factory\n");
    return false;
}

bool KICLocalRepositoryImpl::CreateList(KOSList** out)
{
    *out = nullptr;
    if (KDKObjectFactory.IsValid() && KDKObjectFactory->CreateList(out) && *out != nullptr) return true;
    KIC_LOG("KICLocalRepositoryImpl::CreateList", 2, u"Failed to create list\n");
    return false;
}

bool KICLocalRepositoryImpl::ResolveLocale(KDKString& locale)
{
    for (;;) {
        uint32_t id = 0;
        if (m_database.GetLanguageId(&id, locale.GetBuffer()) && id != 0) return true;
        KDKPtr<KOSArray> like;
        if (m_database.GetLanguagesLike(locale.GetBuffer(), &like) && like.IsValid() && like->GetCount() > 0) {
            if (KOSString* first = At<KOSString>(like.Get(), 0)) {
                locale = first->GetBuffer();
                return true;
            }
        }
        if (locale == kFallbackLocale) return false;
        locale = kFallbackLocale;
    }
}

bool KICLocalRepositoryImpl::SetNames(KICItem* item, const char16_t* key, const char16_t* locale)
{
    item->SetName(KIC_NAME_KEY, key);
    item->SetPluralName(KIC_NAME_KEY, key);
    KDKString text, plural;
    m_database.GetTranslation(locale, key, text, plural);
    if (text.IsEmpty()) {
        KDKString resolved(locale);
        if (!ResolveLocale(resolved)) {
            KIC_LOG("KICLocalRepositoryImpl::SetNames", 2, u"Translation not available for \"%ls\" in locale [%ls]\n",
                    key, locale);
            return false;
        }
        if (resolved != locale) m_database.GetTranslation(resolved.GetBuffer(), key, text, plural);
        if (text.IsEmpty()) m_database.GetTranslation(kAnyLocale, key, text, plural);
        if (text.IsEmpty()) {
            KIC_LOG("KICLocalRepositoryImpl::SetNames", 2, u"Translation not available for \"%ls\" in locale [%ls]\n",
                    key, locale);
            return false;
        }
    }
    item->SetName(locale, text.GetBuffer());
    item->SetPluralName(locale, plural.IsEmpty() ? text.GetBuffer() : plural.GetBuffer());
    return true;
}

// ---- Asset base ------------------------------------------------------------------------------

bool KICLocalRepositoryImpl::LoadThumbnail(const std::vector<uint8_t>& bytes, KGSImage** out)
{
    *out = nullptr;
    KDKPtr<KGSGraphicsFactory> graphics = KDKGraphicsFactory;
    if (!graphics.IsValid() && KDKRoot.IsValid())
        KDKRoot->GetService(&IID_KGSGraphicsFactory, reinterpret_cast<KOSInterface**>(&graphics));
    if (!graphics.IsValid() || !KDKIOFactory.IsValid()) return false;
    KDKPtr<KOSIO> stream;
    if (!KDKIOFactory->CreateMemoryIO(&stream) || !stream->Open(nullptr, KOS_IO_READ | KOS_IO_WRITE | KOS_IO_CREATE))
        return false;
    uint32_t written = 0;
    const bool whole = stream->Write(bytes.data(), 1, static_cast<uint32_t>(bytes.size()), &written) &&
                       written == bytes.size();
    bool ok = whole && stream->SetPosition(0) && graphics->LoadImage(stream.Get(), u"image/png", out) && *out != nullptr;
    stream->Close();
    return ok;
}

bool KICLocalRepositoryImpl::BuildAssetData(KICAssetDataDTO* r, const char16_t* locale, KICAssetData** out)
{
    *out = nullptr;
    KDKString path = m_assetsFolder;
    path += u"/";
    path += r->DataFileName.GetBuffer();
    KDKPtr<KICAssetData> asset;
    if (!m_itemFactory->CreateAssetData(static_cast<int32_t>(r->ID),
                                        KICPackAssetType(r->PrimaryType, r->SecondaryType, r->TertiaryType),
                                        path.GetBuffer(), static_cast<KICRepository*>(this), &asset) ||
        !asset.IsValid())
        return false;
    if (!asset->SetSignature(r->Signature.GetBuffer()) || !asset->SetSource(r->Source.GetBuffer())) return false;
    if (!r->NameOverride.IsEmpty() && r->LocaleOverride == T(locale)) {
        asset->SetName(KIC_NAME_KEY, r->Name.GetBuffer());
        asset->SetName(locale, r->NameOverride.GetBuffer());
        asset->SetPluralName(locale, r->NameOverride.GetBuffer());
    } else if (!SetNames(asset.Get(), r->Name.GetBuffer(), locale)) {
        return false;
    }
    KDKPtr<KGSImage> thumbnail;
    if (!LoadThumbnail(r->Thumbnail, &thumbnail) || !asset->SetThumbnail(thumbnail.Get())) return false;
    if (KOSArray* tags = r->GetTags()) {
        for (uint32_t i = 0; i < tags->GetCount(); ++i) {
            KICAssetTagDTO* tag = At<KICAssetTagDTO>(tags, i);
            if (tag == nullptr || !asset->AddTag(tag->Value.GetBuffer())) return false;
        }
    }
    *out = asset.Get();
    asset->AddRef();
    return true;
}

bool KICLocalRepositoryImpl::GetAssets(const char16_t* tag, uint32_t assetType, uint32_t, const char16_t* locale,
                                       KOSList** out, uint32_t)
{
    if (out == nullptr || !CreateList(out)) return false;
    if (!GetItemFactory()) return false;
    Connection connection(this);
    if (!connection.Ok()) return false;
    KDKPtr<KOSArray> records;
    bool foundDefault = false;
    if (!m_database.GetAssets(assetType, T(tag), &records, &foundDefault)) {
        KIC_LOG("KICLocalRepositoryImpl::GetAssets", 2, u"Failed to get asset [%ls]\n", T(tag));
        return false;
    }
    for (uint32_t i = 0; i < records->GetCount(); ++i) {
        KICAssetDataDTO* record = At<KICAssetDataDTO>(records.Get(), i);
        if (record == nullptr || (foundDefault && !record->IsDefault)) continue;
        KDKPtr<KICAssetData> asset;
        if (BuildAssetData(record, T(locale), &asset)) (*out)->AddTail(asset.Get());
    }
    return true;
}

bool KICLocalRepositoryImpl::GetAssetObject(KICAssetData* asset, KOMObject** out)
{
    if (asset == nullptr || out == nullptr || !m_serializers.IsValid()) return false;
    KDKPtr<KOSString> file;
    if (!asset->GetDataFile(&file) || !file.IsValid() || file->GetLength() == 0) return false;
    KDKPtr<KOMSerializer> serializer;
    if (!m_serializers->GetSerializer(u"ink", &serializer) || !serializer.IsValid()) return true;
    KDKPtr<KOSList> documents;
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(&documents)) return true;
    serializer->Load(documents.Get(), file->GetBuffer(), nullptr, nullptr, 1);
    KOSInterface* first = nullptr;
    if (!documents->GetHead(&first) || first == nullptr) return true;
    KDKPtr<KOMDocumentObject> document;
    if (!first->QueryInterface(&IID_KOMDocumentObject, reinterpret_cast<void**>(&document))) return true;
    KDKPtr<KOMPageObject> page;
    if (!document->GetCurrentPage(&page) || !page.IsValid()) return true;
    KDKPtr<KOMLayerObject> layer;
    if (!page->GetCurrentLayer(&layer) || !layer.IsValid()) return true;
    KOMObject* child = nullptr;
    if (layer->GetChild(0, &child) && child != nullptr) *out = child;
    return true;
}

// ---- Knowledge base --------------------------------------------------------------------------

bool KICLocalRepositoryImpl::AppendNamedItems(KOSArray* rows, CreateItem create, const char16_t* locale, KOSList* out)
{
    bool allNamed = true;
    const uint32_t count = rows != nullptr ? rows->GetCount() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        KICEAVDTO* row = At<KICEAVDTO>(rows, i);
        KDKPtr<KICItem> item;
        if (row == nullptr ||
            !(m_itemFactory.Get()->*create)(static_cast<int32_t>(row->ID), static_cast<KICRepository*>(this), &item))
            continue;
        if (SetNames(item.Get(), row->Name.GetBuffer(), locale))
            out->AddTail(item.Get());
        else
            allNamed = false;
    }
    return allNamed;
}

bool KICLocalRepositoryImpl::FilterSubjectsByLocale(KOSList* subjects, const char16_t* locale, KOSList** out)
{
    if (!CreateList(out)) return false;
    KDKPtr<KOSEnumeration> each;
    if (!subjects->GetEnumeration(&each)) return false;
    while (each->HasMoreElements()) {
        KOSInterface* element = nullptr;
        if (!each->GetNextElement(&element) || element == nullptr) continue;
        auto* subject = static_cast<KOSString*>(element);
        KDKPtr<KOSList> locales;
        if (!CreateList(&locales)) return false;
        if (!m_database.GetSubjectLocales(subject->GetBuffer(), locales.Get())) {
            KIC_LOG("KICLocalRepositoryImpl::FilterSubjectsByLocale", 2, u"Failed to get languages for subject [%ls]\n",
                    subject->GetBuffer());
            return false;
        }
        bool offered = locales->GetCount() == 0;
        KDKPtr<KOSEnumeration> eachLocale;
        if (!offered && locales->GetEnumeration(&eachLocale)) {
            while (!offered && eachLocale->HasMoreElements()) {
                KOSInterface* l = nullptr;
                if (eachLocale->GetNextElement(&l) && l != nullptr &&
                    std::u16string_view(static_cast<KOSString*>(l)->GetBuffer()) == T(locale))
                    offered = true;
            }
        }
        if (offered)
            (*out)->AddTail(subject);
        else
            KIC_LOG("KICLocalRepositoryImpl::FilterSubjectsByLocale", 1, u"Subject [%ls] not supported in locale [%ls]\n",
                    subject->GetBuffer(), T(locale));
    }
    return true;
}

bool KICLocalRepositoryImpl::GetSubjects(const char16_t* locale, int32_t minimumAge, int32_t maximumAge, KOSList** out,
                                         uint32_t)
{
    if (out == nullptr) return false;
    *out = nullptr;
    KDKPtr<KOSList> all;
    if (!CreateList(&all)) return false;
    Connection connection(this);
    if (!connection.Ok()) return false;
    if (!m_database.GetSubjects(all.Get())) {
        KIC_LOG("KICLocalRepositoryImpl::GetSubjects", 2, u"Failed to get subjects [locale=%ls] [minage=%ld] [maxage=%ld]\n",
                T(locale), L(minimumAge), L(maximumAge));
        return false;
    }
    KIC_LOG("KICLocalRepositoryImpl::GetSubjects", 1, u"Found %d subjects [locale=%ls] [minage=%ld] [maxage=%ld]\n",
            static_cast<int>(all->GetCount()), T(locale), L(minimumAge), L(maximumAge));
    return FilterSubjectsByLocale(all.Get(), locale, out);
}

bool KICLocalRepositoryImpl::GetAges(const char16_t* subject, KOSArray** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    Connection connection(this);
    if (!connection.Ok()) return false;
    if (!m_database.GetAges(T(subject), out)) {
        KIC_LOG("KICLocalRepositoryImpl::GetAges", 2, u"Failed to get ages [subject=%ls]\n", T(subject));
        return false;
    }
    if (*out == nullptr && !m_database.CreateArray(out)) return false;
    KIC_LOG("KICLocalRepositoryImpl::GetAges", 1, u"Found %d ages [subject=%ls]\n", static_cast<int>((*out)->GetCount()),
            T(subject));
    return true;
}

uint32_t KICLocalRepositoryImpl::GetAttributes(const char16_t* locale, const char16_t* subject, int32_t minimumAge,
                                               int32_t maximumAge, int32_t minimumValueCount, KOSList** out, uint32_t)
{
    if (out == nullptr || !CreateList(out)) return 0x10000;
    if (!GetItemFactory()) return 0x10000;
    Connection connection(this);
    if (!connection.Ok()) return 0x20000;
    KDKString resolved(T(locale));
    if (!ResolveLocale(resolved)) return 1;
    KDKPtr<KOSArray> rows;
    if (!m_database.GetAttributes(T(subject), minimumAge, maximumAge, resolved.GetBuffer(), minimumValueCount, &rows)) {
        KIC_LOG("KICLocalRepositoryImpl::GetAttributes", 2,
                u"Failed to get attributes [locale=%ls] [subject=%ls] [minage=%ld] [maxage=%ld] [minvalues=%ld]\n",
                T(locale), T(subject), L(minimumAge), L(maximumAge), L(minimumValueCount));
        return 0x20000;
    }
    const uint32_t count = rows.IsValid() ? rows->GetCount() : 0;
    KIC_LOG("KICLocalRepositoryImpl::GetAttributes", 1,
            u"Found %ld attributes [locale=%ls] [subject=%ls] [minage=%ld] [maxage=%ld] [minvalues=%ld]\n", L(count),
            T(locale), T(subject), L(minimumAge), L(maximumAge), L(minimumValueCount));
    if (count == 0) {
        KIC_LOG("KICLocalRepositoryImpl::GetAttributes", 2,
                u"No attributes available [locale=%ls] [subject=%ls] [minage=%ld] [maxage=%ld] [minvalues=%ld]\n",
                T(locale), T(subject), L(minimumAge), L(maximumAge), L(minimumValueCount));
        return 0x30000;
    }
    return AppendNamedItems(rows.Get(), &KICItemFactory::CreateAttribute, T(locale), *out) ? 0 : 1;
}

namespace {

bool IsKind(KICItem* item, KIC_ITEM_TYPE kind) { return item != nullptr && item->GetType() == kind; }

} // namespace

bool KICLocalRepositoryImpl::GetAttributeValues(const char16_t* locale, const char16_t* subject, int32_t minimumAge,
                                                int32_t maximumAge, KICItem* attribute, KOSList** out, uint32_t)
{
    if (out == nullptr || !CreateList(out)) return false;
    if (!IsKind(attribute, KIC_ITEM_TYPE_ATTRIBUTE)) {
        KIC_LOG("KICLocalRepositoryImpl::GetAttributeValues", 2, u"Invalid attribute\n");
        return false;
    }
    if (!GetItemFactory()) return false;
    Connection connection(this);
    if (!connection.Ok()) return false;
    const int32_t attributeId = attribute->GetId();
    KDKPtr<KOSArray> rows;
    if (!m_database.GetAttributeValues(T(subject), minimumAge, maximumAge, static_cast<uint32_t>(attributeId), &rows)) {
        KIC_LOG("KICLocalRepositoryImpl::GetAttributeValues", 2,
                u"Failed to get attribute values [locale=%ls] [subject=%ls] [minage=%ld] [maxage=%ld] [attrid=%ld]\n",
                T(locale), T(subject), L(minimumAge), L(maximumAge), L(attributeId));
        return false;
    }
    const uint32_t count = rows.IsValid() ? rows->GetCount() : 0;
    KIC_LOG("KICLocalRepositoryImpl::GetAttributeValues", 1,
            u"Found %ld attribute values [locale=%ls] [subject=%ls] [minage=%ld] [maxage=%ld] [attrid=%ld]\n", L(count),
            T(locale), T(subject), L(minimumAge), L(maximumAge), L(attributeId));
    AppendNamedItems(rows.Get(), &KICItemFactory::CreateValue, T(locale), *out);
    return true;
}

bool KICLocalRepositoryImpl::GetEntities(const char16_t* locale, KICItem* attribute, KICItem* value,
                                         const char16_t* subject, int32_t minimumAge, int32_t maximumAge, KOSList** out,
                                         uint32_t)
{
    if (out == nullptr || !CreateList(out)) return false;
    if (!IsKind(attribute, KIC_ITEM_TYPE_ATTRIBUTE)) {
        KIC_LOG("KICLocalRepositoryImpl::GetEntities", 2, u"Invalid attribute\n");
        return false;
    }
    if (!IsKind(value, KIC_ITEM_TYPE_VALUE)) {
        KIC_LOG("KICLocalRepositoryImpl::GetEntities", 2, u"Invalid value\n");
        return false;
    }
    if (!GetItemFactory()) return false;
    Connection connection(this);
    if (!connection.Ok()) return false;
    const int32_t attributeId = attribute->GetId(), valueId = value->GetId();
    KDKPtr<KOSArray> rows;
    if (!m_database.GetEntities(static_cast<uint32_t>(attributeId), static_cast<uint32_t>(valueId), T(subject),
                                minimumAge, maximumAge, &rows)) {
        KIC_LOG("KICLocalRepositoryImpl::GetEntities", 2, u"Failed to get entities [%ls, %ld, %ld, %ld, %ld]\n",
                T(subject), L(minimumAge), L(maximumAge), L(attributeId), L(valueId));
        return false;
    }
    const uint32_t count = rows.IsValid() ? rows->GetCount() : 0;
    KIC_LOG("KICLocalRepositoryImpl::GetEntities", 1, u"Found %ld entities [%ls, %ld, %ld, %ld, %ld]\n", L(count),
            T(subject), L(minimumAge), L(maximumAge), L(attributeId), L(valueId));
    AppendNamedItems(rows.Get(), &KICItemFactory::CreateEntity, T(locale), *out);
    return true;
}

bool KICLocalRepositoryImpl::GetFacts(const char16_t* locale, KICItem* entity, KICItem* attribute, KICItem* value,
                                      const char16_t* subject, int32_t minimumAge, int32_t maximumAge, KOSList** out,
                                      uint32_t)
{
    if (out == nullptr || !CreateList(out)) return false;
    if (entity != nullptr || value != nullptr || attribute == nullptr) {
        KIC_LOG("KICLocalRepositoryImpl::GetFacts", 2, u"Unsupported command line arguments\n");
        return false;
    }
    if (!IsKind(attribute, KIC_ITEM_TYPE_ATTRIBUTE)) {
        KIC_LOG("KICLocalRepositoryImpl::GetFacts", 2, u"Invalid attribute\n");
        return false;
    }
    if (!GetItemFactory()) return false;
    Connection connection(this);
    if (!connection.Ok()) return false;
    const int32_t attributeId = attribute->GetId();
    KDKPtr<KOSArray> rows;
    if (!m_database.GetFacts(T(subject), minimumAge, maximumAge, static_cast<uint32_t>(attributeId), &rows)) {
        KIC_LOG("KICLocalRepositoryImpl::GetFacts", 2, u"Failed to get fact [%ls, %ld, %ld, %ld]\n", T(subject),
                L(minimumAge), L(maximumAge), L(attributeId));
        return false;
    }
    const uint32_t count = rows.IsValid() ? rows->GetCount() : 0;
    KIC_LOG("KICLocalRepositoryImpl::GetFacts", 1, u"Found %ld Facts [%ls, %ld, %ld, %ld]\n", L(count), T(subject),
            L(minimumAge), L(maximumAge), L(attributeId));
    KICRepository* owner = this;
    for (uint32_t i = 0; i < count; ++i) {
        KICFactDTO* row = At<KICFactDTO>(rows.Get(), i);
        if (row == nullptr) continue;
        KDKPtr<KICItem> entityItem, valueItem;
        if (!m_itemFactory->CreateEntity(static_cast<int32_t>(row->Entity.ID), owner, &entityItem) ||
            !m_itemFactory->CreateValue(static_cast<int32_t>(row->Value.ID), owner, &valueItem) ||
            !SetNames(entityItem.Get(), row->Entity.Name.GetBuffer(), T(locale)) ||
            !SetNames(valueItem.Get(), row->Value.Name.GetBuffer(), T(locale)))
            continue;
        KDKPtr<KICFact> fact;
        if (m_itemFactory->CreateFact(static_cast<int32_t>(row->ID), entityItem.Get(), attribute, valueItem.Get(),
                                      T(subject), static_cast<int32_t>(row->AgeMin), static_cast<int32_t>(row->AgeMax),
                                      row->Negate, owner, &fact))
            (*out)->AddTail(fact.Get());
    }
    return true;
}
