// An activity template: one kind of sorting activity the wizard builds, read from a template
// package (.kwt, a zip archive). The package's template.xml names the template's texts (looked up
// in the package's own string table), its preview and disabled images (in the package's image
// table), its intersection mode, the object of the template page that is the choice pool, and its
// topics with their category slots. The template page itself, an entry of the package, is read by
// the topic step, which binds its objects to the choice pool and the slots with SetObjectBounds.
#pragma once

#include <cstdint>

#include "KICRefCounted.h"
#include "kdk/KDKArray.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKString.h"
#include "kgs/KGSImage.h"
#include "kic/KICActivityDataService.h"
#include "kic/KICWizardRecords.h"
#include "kos/KOSIO.h"
#include "kgs/KGSImageTable.h"
#include "kos/KOSStringTable.h"
#include "kos/KOSXML.h"

// Reads a decimal number as the C library's "%d" would (white space, a sign, digits; what follows
// is ignored) but bounded: a number beyond 32 bits stops at the nearest 32-bit limit. False, with
// out 0, when the text holds no number.
bool KICParseDecimal(const char16_t* text, int32_t& out);
// Reads "0x" followed by hexadecimal digits (the prefix in lower case); digits beyond 32 bits
// stop at 0xFFFFFFFF. False, with out 0, when the text does not start that way.
bool KICParseHexFlags(const char16_t* text, uint32_t& out);

class KICTemplateInfo final : public KICRefCounted<KOSInterface> {
public:
    KICTemplateInfo() = default;
    bool QueryInterface(const GUID* id, void** out) override;

    // Reads template.xml of the opened package. The string table is kept for the translated
    // texts; the image table only lends the two images. True when the description was found,
    // parsed and has a root with children; what was read before a failure stays.
    bool Load(KOSZipFileIO* zip, KOSStringTable* strings, KGSImageTable* images);
    // Binds one object of the template page (its index among the page's objects, its bounds) to
    // the choice pool, or else to every category caption and area of that index. True when the
    // index matched.
    bool SetObjectBounds(uint16_t index, float left, float top, float width, float height, KDKPtr<KOMObject> object);

    KDKString GetId() const { return m_id; }
    KDKString GetName() const { return m_name; }
    KDKString GetType() const { return m_type; }
    KDKString GetPreviewImageName() const { return m_previewImageName; }
    KDKString GetDisabledImageName() const { return m_disabledImageName; }
    KDKString GetVersion() const { return m_version; }
    KDKString GetDescription() const { return m_description; }
    KDKString GetObjective() const { return m_objective; }
    KDKString GetChoicePoolIndexText() const { return m_choicePoolIndexText; }
    int32_t GetIntersection() const { return m_intersection; }
    uint16_t GetChoicePoolIndex() const { return m_choicePoolIndex; }
    // New references; false (out null) when absent.
    bool GetPreviewImage(KGSImage** out) const;
    bool GetDisabledImage(KGSImage** out) const;
    KIC_TEMPLATE_OBJECT GetChoicePool() const { return m_choicePool; }
    KDKString GetPath() const { return m_path; }
    void SetPath(const KDKString& path) { m_path = path; }

    uint32_t GetTopicCount() const { return m_topics.GetCount(); }
    KIC_TOPIC_DATA GetTopic(uint32_t index) const { return m_topics.GetAt(index); }
    void SetTopic(uint32_t index, const KIC_TOPIC_DATA& topic) { m_topics.SetAt(index, topic); }

private:
    ~KICTemplateInfo() override = default;
    KDKString GetElementText(KOSXMLNode* element, bool translate);
    static KDKString GetAttributeValue(KOSXMLNode* element, const char16_t* name);
    KIC_TOPIC_DATA ReadTopic(KOSXMLElement* element);
    static KIC_CATEGORY_DATA ReadCategory(KOSXMLElement* element);

    KDKString m_id;
    KDKString m_name;
    KDKString m_type;
    KDKString m_previewImageName = u"IMAGE_PREVIEW";
    KDKString m_disabledImageName = u"IMAGE_DISABLED";
    KDKString m_version;
    KDKString m_description;
    KDKString m_objective;
    KDKString m_choicePoolIndexText;
    int32_t m_intersection = KIC_INTERSECT_NONE;
    uint16_t m_choicePoolIndex = 0;
    KDKPtr<KOSStringTable> m_strings;
    KDKArray<KIC_TOPIC_DATA> m_topics;
    KDKPtr<KGSImage> m_previewImage;
    KDKPtr<KGSImage> m_disabledImage;
    KDKString m_path;
    KIC_TEMPLATE_OBJECT m_choicePool;
};
