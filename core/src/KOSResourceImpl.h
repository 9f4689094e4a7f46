// KOSResourceImpl: one opened resource package (see kos/KOSResource.h).
//
// Package layout (a zip archive):
//   resource.xml            the base document, root element RESOURCE holding the tables
//   resource[<locale>].xml  localized documents: the base name, '[', a locale code, ']', the
//                           extension; the one for the current locale is merged into the base
//   anything else           entries the tables name (images, sounds), read with OpenEntry
//
// Opening builds the merged document and the properties once; afterwards the object does not
// change except for its shared entry stream: one zip stream kept open on the package and handed
// to one OpenEntry caller at a time (through KOSResourceIO), while other callers get streams of
// their own. The count is atomic.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "KOSRef.h"
#include "KOSRefCounted.h"
#include "kos/KOSIO.h"
#include "kos/KOSResource.h"
#include "kos/KOSRoot.h"
#include "kos/KOSSystem.h"
#include "kpl/critsec.h"

class KOSResourceFactoryImpl;

class KOSResourceImpl final : public KOSRefCounted<KOSResource, KOSAtomicCount> {
public:
    // A resource not opened yet, taking its services from `root` (borrowed for the call) and the
    // current locale from the system object. Null when it cannot be allocated.
    static KOSResourceImpl* Create(KOSRoot* root);

    // Opens the package at `path` (entries read with `documentName` as the base document) and
    // makes its properties through `factory`'s registry. False when no document could be built.
    // `root` is borrowed for the call.
    bool Open(const std::u16string& path, const char16_t* documentName, KOSRoot* root,
              KOSResourceFactoryImpl* factory);

    // The localized entry chosen for `locale` among `entries` (in archive order), for the base
    // document `documentName`: the entry of exactly that locale, else the only localized one,
    // else the first of the same two-letter language, else the one of en_us (which need not
    // exist).
    static std::u16string ChooseLocalizedName(const std::u16string& documentName, const std::u16string& locale,
                                              const std::vector<std::u16string>& entries);

    const std::u16string& GetLocale() const { return m_locale; }

    // KOSInterface
    bool QueryInterface(const GUID* id, void** out) override;
    // KOSResource
    bool GetProperty(const char16_t* kind, KOSResourceProperty** out) override;
    bool GetResourceDocument(KOSXMLDocument** out) override;
    bool OpenEntry(const char16_t* name, KOSIO** out) override;

    // Called by the shared stream's wrapper when it is released.
    void FreeSharedStream();

private:
    KOSResourceImpl() = default;
    ~KOSResourceImpl() override;

    bool BuildDocument(KOSRoot* root);
    // Opens the package file on `stream` for reading: the stored path, else the same path as a
    // name in the resources folder.
    bool OpenPackage(KOSIO* stream);

    std::map<std::u16string, KOSRef<KOSResourceProperty>> m_properties;
    std::u16string m_path;
    KOSRef<KOSXMLDocument> m_document;
    KOSRef<KOSZipFileIO> m_sharedStream;
    bool m_sharedBusy = false;
    kpl::CriticalSection m_entryLock; // guards the shared stream and its busy flag
    std::u16string m_documentName;
    std::u16string m_locale;
    KOSRef<KOSIOFactory> m_ioFactory;
    KOSRef<KOSSystem> m_system;
};
