#include "KOMDocumentImpl.h"

#include <cstring>
#include <memory>

#include "KOMGlobals.h"
#include "KOMLayerImpl.h"
#include "KOMMultimediaObjectImpl.h"
#include "KOMPageImpl.h"
#include "KOMTextObjectImpl.h"
#include "kdk/KDKCore.h"
#include "kos/KOSString.h"

namespace {

// A change the history can take back: Apply swaps the recorded state with the present one, so
// the same record serves undo and redo.
class UndoRecord {
public:
    virtual ~UndoRecord() = default;
    virtual void Apply() = 0;
};

// An object a record refers to. The document itself is not counted, so that its own history does
// not keep it alive.
class Held {
public:
    Held(KOMObject* object, KOMDocumentImpl* document)
    {
        m_raw = object;
        if (static_cast<KOMObject*>(static_cast<KOMDocumentObject*>(document)) != object) m_held = object;
    }
    KOMObject* Get() const { return m_raw; }
    KOMObjectCoreImpl* Core() const { return KOMCoreOf(m_raw); }

private:
    KOMObject* m_raw;
    KDKPtr<KOMObject> m_held;
};

class GeometryRecord final : public UndoRecord {
public:
    GeometryRecord(KOMObject* object, KOMDocumentImpl* document) : m_object(object, document)
    {
        Capture(&m_state, &m_visible, std::addressof(m_background), &m_mode);
    }
    void Apply() override
    {
        KOMCoreState state;
        bool visible = true;
        KDKPtr<KOMObject> background;
        uint32_t mode = 0;
        Capture(&state, &visible, std::addressof(background), &mode);
        if (auto* page = dynamic_cast<KOMPageImpl*>(m_object.Core())) {
            page->background = m_background;
            page->backgroundMode = m_mode;
        }
        m_object.Core()->RestoreGeometry(m_state, m_visible);
        m_state = state;
        m_visible = visible;
        m_background = background;
        m_mode = mode;
    }

private:
    void Capture(KOMCoreState* state, bool* visible, KDKPtr<KOMObject>* background, uint32_t* mode)
    {
        KOMObjectCoreImpl* core = m_object.Core();
        *state = core->state;
        *visible = core->visible;
        if (auto* page = dynamic_cast<KOMPageImpl*>(core)) {
            *background = page->background;
            *mode = page->backgroundMode;
        }
    }
    Held m_object;
    KOMCoreState m_state;
    bool m_visible = true;
    KDKPtr<KOMObject> m_background;
    uint32_t m_mode = 0;
};

KOMDataElement* ElementOf(KOMObjectCoreImpl* core, const std::u16string& name)
{
    if (!core->metadata.IsValid()) return nullptr;
    KDKPtr<KOSString> key;
    if (!KDKObjectFactory->CreateString(name.c_str(), &key)) return nullptr;
    KOSInterface* found = nullptr;
    if (!core->metadata->Lookup(key.Get(), &found) || found == nullptr) return nullptr;
    return static_cast<KOMDataElement*>(static_cast<KOSObject*>(found));
}

class MetadataRecord final : public UndoRecord {
public:
    MetadataRecord(KOMObject* object, KOMDocumentImpl* document, const char16_t* name)
        : m_object(object, document), m_name(name != nullptr ? name : u"")
    {
        m_element = ElementOf(m_object.Core(), m_name);
    }
    void Apply() override
    {
        KDKPtr<KOMDataElement> present = ElementOf(m_object.Core(), m_name);
        m_object.Core()->RestoreMetadataElement(m_name.c_str(), m_element.Get());
        m_element = present;
    }

private:
    Held m_object;
    std::u16string m_name;
    KDKPtr<KOMDataElement> m_element; // null: the item was absent
};

class SetsRecord final : public UndoRecord {
public:
    SetsRecord(KOMObject* object, KOMDocumentImpl* document) : m_object(object, document)
    {
        m_object.Core()->CopySets(&m_sets);
    }
    void Apply() override
    {
        KDKPtr<KOSArray> present = m_object.Core()->sets;
        m_object.Core()->RestoreSets(m_sets.Get());
        m_sets = present;
    }

private:
    Held m_object;
    KDKPtr<KOSArray> m_sets;
};

class StyleRecord final : public UndoRecord {
public:
    StyleRecord(KOMObject* object, KOMDocumentImpl* document, uint32_t mask)
        : m_object(object, document), m_state(m_object.Core()->state), m_defined(m_object.Core()->definedMask),
          m_mask(mask)
    {
    }
    void Apply() override
    {
        KOMObjectCoreImpl* core = m_object.Core();
        const KOMCoreState present = core->state;
        const uint32_t defined = core->definedMask;
        core->RestoreStyle(m_state, m_defined, m_mask);
        m_state = present;
        m_defined = defined;
    }

private:
    Held m_object;
    KOMCoreState m_state;
    uint32_t m_defined;
    uint32_t m_mask;
};

// The text of a text box (code 4); its box is a geometry record of the same step.
class TextRecord final : public UndoRecord {
public:
    TextRecord(KOMTextObjectImpl* text, KOMDocumentImpl* document) : m_object(text, document), m_text(Read(text)) {}
    void Apply() override
    {
        auto* text = static_cast<KOMTextObjectImpl*>(m_object.Get());
        std::u16string present = Read(text);
        text->RestoreText(m_text.c_str());
        m_text = std::move(present);
    }

private:
    static std::u16string Read(KOMTextObjectImpl* text)
    {
        KDKPtr<KOSString> string;
        return text->GetText(&string) && string.IsValid() ? std::u16string(string->GetBuffer()) : std::u16string();
    }
    Held m_object;
    std::u16string m_text;
};

// The preview picture of a media object (code 5).
class PreviewRecord final : public UndoRecord {
public:
    PreviewRecord(KOMMultimediaObjectImpl* media, KOMDocumentImpl* document) : m_object(media, document)
    {
        media->GetPreviewImage(&m_preview);
    }
    void Apply() override
    {
        auto* media = static_cast<KOMMultimediaObjectImpl*>(m_object.Get());
        KDKPtr<KGSImage> present;
        media->GetPreviewImage(&present);
        if (m_preview.IsValid()) media->SetPreviewImage(m_preview.Get());
        m_preview = present;
    }

private:
    Held m_object;
    KDKPtr<KGSImage> m_preview;
};

class ChildRecord final : public UndoRecord {
public:
    ChildRecord(KOMObject* container, KOMDocumentImpl* document, KOMObject* child, uint32_t index, bool added)
        : m_container(container, document), m_child(child, document), m_index(index), m_inside(added)
    {
    }
    void Apply() override
    {
        auto* container = static_cast<KOMGroupObjectCoreImpl*>(m_container.Core());
        if (m_inside) {
            const int32_t index = container->IndexOf(m_child.Get());
            if (index >= 0) container->RemoveChildAt(static_cast<uint32_t>(index), true);
        } else {
            container->InsertChild(m_index, m_child.Get(), true);
        }
        m_inside = !m_inside;
    }

private:
    Held m_container;
    Held m_child;
    uint32_t m_index;
    bool m_inside; // whether the child is in the container now
};

class OrderRecord final : public UndoRecord {
public:
    OrderRecord(KOMObject* container, KOMDocumentImpl* document)
        : m_container(container, document),
          m_order(static_cast<KOMGroupObjectCoreImpl*>(m_container.Core())->children)
    {
    }
    void Apply() override
    {
        auto* container = static_cast<KOMGroupObjectCoreImpl*>(m_container.Core());
        auto present = container->children;
        container->Reorder(m_order, true);
        m_order = present;
    }

private:
    Held m_container;
    std::vector<KDKPtr<KOMObject>> m_order;
};

class AreaRecord final : public UndoRecord {
public:
    AreaRecord(KOMPageImpl* page, KOMDocumentImpl* document, KOSObject* area, uint32_t index, bool added)
        : m_page(static_cast<KOMPageObject*>(page), document), m_area(area), m_index(index), m_inside(added)
    {
    }
    void Apply() override
    {
        auto* page = static_cast<KOMPageImpl*>(static_cast<KOMGroupObjectCoreImpl*>(m_page.Core()));
        if (m_inside) {
            const int32_t index = page->AreaIndex(m_area.Get());
            if (index >= 0) page->RemoveAreaAt(static_cast<uint32_t>(index));
        } else {
            page->InsertAreaAt(m_index, m_area.Get());
        }
        m_inside = !m_inside;
    }

private:
    Held m_page;
    KDKPtr<KOSObject> m_area;
    uint32_t m_index;
    bool m_inside;
};

using Step = std::vector<std::unique_ptr<UndoRecord>>;

} // namespace

// The undo and redo stacks, the open undo groups and the records of the open step.
class KOMUndoHistory {
public:
    explicit KOMUndoHistory(KOMDocumentImpl* document) : m_document(document) {}

    // Called with every announcement (phase 1) that reaches the document.
    void Record(KOS_EVENT_DATA* record)
    {
        if (m_applying) return;
        const uint32_t group = KOSEventGroupOf(record->code), code = KOSEventCodeOf(record->code);
        auto* objectRecord = static_cast<KOM_OBJECT_RECORD*>(record);
        auto* object = static_cast<KOSInterface*>(objectRecord->object);
        KOMObjectCoreImpl* core = KOMCoreOf(object);
        if (core == nullptr || core->GetType() == KOM_TYPE_SELECTION || core->GetType() == KOM_TYPE_COLLECTION ||
            core->IsAnimating())
            return;
        KOMObject* face = core->Face();
        std::unique_ptr<UndoRecord> undo;
        if (group == KOM_GROUP_OBJECT && code == KOM_CODE_CHANGED) {
            undo = std::make_unique<GeometryRecord>(face, m_document);
        } else if (group == KOM_GROUP_OBJECT && code == KOM_CODE_METADATA) {
            undo = std::make_unique<MetadataRecord>(face, m_document, static_cast<KOM_METADATA_RECORD*>(record)->key);
        } else if (group == KOM_GROUP_OBJECT && code == KOM_CODE_ANIMATION) {
            undo = std::make_unique<SetsRecord>(face, m_document);
        } else if (group == KOM_GROUP_OBJECT && code == KOM_CODE_TEXT) {
            if (auto* text = dynamic_cast<KOMTextObjectImpl*>(core)) undo = std::make_unique<TextRecord>(text, m_document);
        } else if (group == KOM_GROUP_OBJECT && code == KOM_CODE_PREVIEW) {
            if (auto* media = dynamic_cast<KOMMultimediaObjectImpl*>(core))
                undo = std::make_unique<PreviewRecord>(media, m_document);
        } else if (group == KOM_GROUP_OBJECT && code == KOM_CODE_STYLE) {
            undo = std::make_unique<StyleRecord>(face, m_document, static_cast<KOM_PROPERTY_RECORD*>(record)->mask);
        } else if (group == KOM_GROUP_CHILDREN && code <= KOM_CODE_CHILD_REMOVED) {
            auto* child = static_cast<KOM_CHILD_RECORD*>(record);
            undo = std::make_unique<ChildRecord>(face, m_document, static_cast<KOMObject*>(child->child), child->index,
                                                 code == KOM_CODE_CHILD_ADDED);
        } else if (group == KOM_GROUP_ORDER && code == KOM_CODE_REORDERED) {
            undo = std::make_unique<OrderRecord>(face, m_document);
        } else if (group == KOM_GROUP_REGION && code <= 1) {
            auto* page = dynamic_cast<KOMPageImpl*>(core);
            auto* child = static_cast<KOM_CHILD_RECORD*>(record);
            if (page != nullptr)
                undo = std::make_unique<AreaRecord>(page, m_document, static_cast<KOSObject*>(child->child),
                                                    child->index, code == 0);
        }
        if (!undo) return;
        m_open.push_back(std::move(undo));
        // Without an open group the change is a step of its own, committed once it is made.
        if (m_marks.empty()) m_commitPending = true;
    }

    // Called with every report (phase 0) that reaches the document.
    void AfterChange()
    {
        if (m_commitPending && m_marks.empty() && !m_open.empty()) Commit();
    }

    void Begin()
    {
        AfterChange();
        m_marks.push_back(m_open.size());
    }

    void End(bool discard)
    {
        AfterChange();
        if (m_marks.empty()) return;
        const size_t mark = m_marks.back();
        m_marks.pop_back();
        if (discard) {
            Applying applying(this);
            for (size_t i = m_open.size(); i-- > mark;) m_open[i]->Apply();
            m_open.resize(mark);
        }
        if (m_marks.empty() && !m_open.empty()) Commit();
    }

    void Undo()
    {
        AfterChange();
        if (!m_marks.empty() || m_undo.empty()) return;
        Step step = std::move(m_undo.back());
        m_undo.pop_back();
        {
            Applying applying(this);
            for (size_t i = step.size(); i-- > 0;) step[i]->Apply();
        }
        m_redo.push_back(std::move(step));
        m_document->NotifyChange(KOM_GROUP_DOCUMENT, KOM_CODE_UNDO_STATE, KOM_PHASE_AFTER);
    }

    void Redo()
    {
        AfterChange();
        if (!m_marks.empty() || m_redo.empty()) return;
        Step step = std::move(m_redo.back());
        m_redo.pop_back();
        {
            Applying applying(this);
            for (auto& record : step) record->Apply();
        }
        m_undo.push_back(std::move(step));
        m_document->NotifyChange(KOM_GROUP_DOCUMENT, KOM_CODE_UNDO_STATE, KOM_PHASE_AFTER);
    }

    bool CanUndo()
    {
        AfterChange();
        return !m_undo.empty();
    }
    bool CanRedo() const { return !m_redo.empty(); }

    void ClearUndo()
    {
        AfterChange();
        m_undo.clear();
        m_document->NotifyChange(KOM_GROUP_DOCUMENT, KOM_CODE_UNDO_STATE, KOM_PHASE_AFTER);
    }
    void ClearRedo()
    {
        m_redo.clear();
        m_document->NotifyChange(KOM_GROUP_DOCUMENT, KOM_CODE_UNDO_STATE, KOM_PHASE_AFTER);
    }

private:
    struct Applying {
        explicit Applying(KOMUndoHistory* h) : history(h) { history->m_applying = true; }
        ~Applying() { history->m_applying = false; }
        KOMUndoHistory* history;
    };

    void Commit()
    {
        m_commitPending = false;
        m_undo.push_back(std::move(m_open));
        m_open.clear();
        m_redo.clear();
        m_document->NotifyChange(KOM_GROUP_DOCUMENT, KOM_CODE_UNDO_STATE, KOM_PHASE_AFTER);
    }

    KOMDocumentImpl* m_document;
    Step m_open;
    std::vector<size_t> m_marks;
    std::vector<Step> m_undo;
    std::vector<Step> m_redo;
    bool m_applying = false;
    bool m_commitPending = false;
};

KOMDocumentImpl::KOMDocumentImpl(KOSMap* metadata, KOSArray* sets, KOSThreadSync* lock)
    : KOMContainerImpl(KOM_TYPE_DOCUMENT, 0u, 0.0f, metadata, sets, 0.0f, 0.0f, 0.0f, 0.0f, 0u, true), m_lock(lock),
      m_history(std::make_unique<KOMUndoHistory>(this))
{
}

KOMDocumentImpl::~KOMDocumentImpl()
{
    // The records may hold the last references to pages and objects: drop them while the
    // document's state is still whole.
    m_history.reset();
}

KOMDocumentImpl* KOMDocumentImpl::Create(KOSList* pages)
{
    KDKPtr<KOSThreadSync> lock;
    if (!KDKThreadFactory.IsValid() || !KDKThreadFactory->CreateThreadSync(&lock)) return nullptr;
    auto* document = new (std::nothrow) KOMDocumentImpl(nullptr, nullptr, lock.Get());
    if (document == nullptr) return nullptr;
    for (auto& object : KOMObjectsOf(pages, false))
        if (object->GetType() == KOM_TYPE_PAGE)
            document->InsertChild(static_cast<uint32_t>(document->children.size()), object.Get(), false);
    return document;
}

bool KOMDocumentImpl::QueryOwnInterface(const GUID& id, void** out)
{
    if (id == IID_KOMDocumentObject) {
        *out = static_cast<KOMDocumentObject*>(this);
        return true;
    }
    return KOMContainerImpl::QueryOwnInterface(id, out);
}

bool KOMDocumentImpl::Clone(KOSObject** out)
{
    *out = nullptr;
    KOMCoreLock lock(this);
    KDKPtr<KOSMap> metadataCopy;
    KDKPtr<KOSArray> setsCopy;
    CopyMetadata(&metadataCopy);
    CopySets(&setsCopy);
    KDKPtr<KOSThreadSync> sync;
    if (!KDKThreadFactory->CreateThreadSync(&sync)) return false;
    KDKPtr<KOMDocumentImpl> document;
    document.Attach(new (std::nothrow) KOMDocumentImpl(metadataCopy.Get(), setsCopy.Get(), sync.Get()));
    if (!document.IsValid()) return false;
    for (auto& page : children) {
        KDKPtr<KOSObject> copy;
        KDKPtr<KOMObject> object;
        if (!page->Clone(&copy) || !copy->QueryInterface(&IID_KOMObject, reinterpret_cast<void**>(&object)))
            return false;
        document->InsertChild(static_cast<uint32_t>(document->children.size()), object.Get(), false);
    }
    document->m_currentPage = m_currentPage;
    *out = static_cast<KOMDocumentObject*>(document.Get());
    (*out)->AddRef();
    return true;
}

void KOMDocumentImpl::Cast(KOS_EVENT_DATA* record, uint32_t phase)
{
    if (m_listeners.empty() || !KDKEventFactory.IsValid()) return;
    std::vector<uint8_t> copy(record->size);
    std::memcpy(copy.data(), record, record->size);
    auto* header = reinterpret_cast<KOS_EVENT_DATA*>(copy.data());
    header->code = KOSMakeEventCode(phase == KOM_PHASE_BEFORE ? KOMAnnounceEventType : KOMObjectModelEventType,
                                    KOSEventGroupOf(record->code), KOSEventCodeOf(record->code));
    KDKPtr<KOSEvent> event;
    if (!KDKEventFactory->CreateEvent(header, &event)) return;
    const auto listeners = m_listeners; // a listener may remove itself
    for (auto& listener : listeners) listener->OnEvent(event.Get());
    // The hit-test hook's answer travels back in the event's record.
    if (record->code == KOMEventCode(KOM_GROUP_OBJECT, KOM_CODE_HIT_TEST_HOOK) &&
        event->GetData()->size == record->size) {
        auto* answered = static_cast<KOM_HIT_TEST_RECORD*>(event->GetData());
        static_cast<KOM_HIT_TEST_RECORD*>(record)->hitCode = answered->hitCode;
    }
}

void KOMDocumentImpl::SendNotification(KOS_EVENT_DATA* record, uint32_t phase)
{
    if (suppressNotifications > 0) return;
    KOMCoreLock lock(this);
    if (phase == KOM_PHASE_AFTER) InvalidateOutline();
    if (KOSEventGroupOf(record->code) == KOM_GROUP_STRUCTURE) {
        if (phase == KOM_PHASE_BEFORE)
            m_history->Begin();
        else
            m_history->End(false);
        return;
    }
    Cast(record, phase);
    if (phase == KOM_PHASE_BEFORE)
        m_history->Record(record);
    else
        m_history->AfterChange();
}

void KOMDocumentImpl::GetRect(KOS_POINTF* topLeft, KOS_POINTF* bottomRight, float* rotation)
{
    KOMCoreLock lock(this);
    if (m_currentPage >= 0) {
        children[static_cast<size_t>(m_currentPage)]->GetRect(topLeft, bottomRight, rotation);
        return;
    }
    if (topLeft != nullptr) *topLeft = {0, 0};
    if (bottomRight != nullptr) *bottomRight = {0, 0};
    if (rotation != nullptr) *rotation = 0;
}

KOSRECT* KOMDocumentImpl::GetBoundingRect(KOSRECT* out)
{
    KOMCoreLock lock(this);
    if (m_currentPage >= 0) return children[static_cast<size_t>(m_currentPage)]->GetBoundingRect(out);
    *out = {0, 0, 0, 0};
    return out;
}

void KOMDocumentImpl::NotifyCurrentPage(int32_t index, uint32_t phase)
{
    KOMObject* page = index >= 0 && static_cast<size_t>(index) < children.size()
                          ? children[static_cast<size_t>(index)].Get()
                          : nullptr;
    NotifyChild(KOM_GROUP_DOCUMENT, KOM_CODE_CURRENT_PAGE, page, static_cast<uint32_t>(index), phase);
}

void KOMDocumentImpl::OnChildInserted(uint32_t index, KOMObjectCoreImpl*)
{
    if (m_currentPage < 0) {
        NotifyCurrentPage(static_cast<int32_t>(index), KOM_PHASE_BEFORE);
        m_currentPage = static_cast<int32_t>(index);
        NotifyCurrentPage(m_currentPage, KOM_PHASE_AFTER);
    } else if (static_cast<int32_t>(index) <= m_currentPage) {
        ++m_currentPage;
    }
}

void KOMDocumentImpl::OnChildRemoving(uint32_t index, KOMObjectCoreImpl*)
{
    const auto removed = static_cast<int32_t>(index);
    if (removed != m_currentPage) return;
    // The next page becomes current, the previous one when the last page goes.
    const auto count = static_cast<int32_t>(children.size());
    const int32_t next = removed + 1 < count ? removed + 1 : removed - 1;
    NotifyCurrentPage(next, KOM_PHASE_BEFORE);
    m_currentPage = next;
    m_currentPending = true;
}

void KOMDocumentImpl::OnChildRemoved(uint32_t index, KOMObjectCoreImpl*)
{
    if (static_cast<int32_t>(index) < m_currentPage) --m_currentPage;
    if (m_currentPending) {
        m_currentPending = false;
        NotifyCurrentPage(m_currentPage, KOM_PHASE_AFTER);
    }
}

bool KOMDocumentImpl::GetCurrentPage(KOMPageObject** out)
{
    *out = nullptr;
    KOMCoreLock lock(this);
    if (m_currentPage < 0) return false;
    return children[static_cast<size_t>(m_currentPage)]->QueryInterface(&IID_KOMPageObject,
                                                                        reinterpret_cast<void**>(out));
}

int32_t KOMDocumentImpl::GetCurrentPageIndex()
{
    KOMCoreLock lock(this);
    return m_currentPage;
}

uint32_t KOMDocumentImpl::GetCurrentPageId()
{
    KOMCoreLock lock(this);
    return m_currentPage < 0 ? 0xFFFFFFFF : children[static_cast<size_t>(m_currentPage)]->GetId();
}

void KOMDocumentImpl::SetCurrentPage(KOMPageObject* page)
{
    KOMCoreLock lock(this);
    const int32_t index = IndexOf(page);
    if (index < 0 || index == m_currentPage) return;
    NotifyCurrentPage(index, KOM_PHASE_BEFORE);
    m_currentPage = index;
    NotifyCurrentPage(index, KOM_PHASE_AFTER);
}

void KOMDocumentImpl::SetCurrentPageAt(uint32_t index)
{
    KOMCoreLock lock(this);
    const int32_t target = index < children.size() ? static_cast<int32_t>(index) : -1;
    if (target == m_currentPage) return;
    NotifyCurrentPage(target, KOM_PHASE_BEFORE);
    m_currentPage = target;
    NotifyCurrentPage(target, KOM_PHASE_AFTER);
}

void KOMDocumentImpl::AddPage(KOMPageObject* page) { InsertPage(0xFFFFFFFF, page); }

void KOMDocumentImpl::InsertPage(uint32_t index, KOMPageObject* page)
{
    if (page == nullptr || page->GetType() != KOM_TYPE_PAGE) return;
    InsertChild(index, page, true);
}

void KOMDocumentImpl::InsertPages(uint32_t index, KOSList* pages, uint32_t)
{
    KOMCoreLock lock(this);
    if (index > children.size()) index = static_cast<uint32_t>(children.size());
    BeginChanges();
    for (auto& object : KOMObjectsOf(pages, false))
        if (object->GetType() == KOM_TYPE_PAGE && InsertChild(index, object.Get(), true)) ++index;
    EndChanges();
}

void KOMDocumentImpl::RemovePageAt(uint32_t index) { RemoveChildAt(index, true); }

void KOMDocumentImpl::RemovePages(KOSList* pages, uint32_t)
{
    KOMCoreLock lock(this);
    BeginChanges();
    for (auto& object : KOMObjectsOf(pages, false)) {
        const int32_t index = IndexOf(object.Get());
        if (index >= 0) RemoveChildAt(static_cast<uint32_t>(index), true);
    }
    EndChanges();
}

void KOMDocumentImpl::AddListener(KOSEventListener* listener)
{
    if (listener == nullptr) return;
    KOMCoreLock lock(this);
    for (auto& l : m_listeners)
        if (l.Get() == listener) return;
    m_listeners.emplace_back(listener);
}

void KOMDocumentImpl::RemoveListener(KOSEventListener* listener)
{
    KOMCoreLock lock(this);
    for (size_t i = 0; i < m_listeners.size(); ++i)
        if (m_listeners[i].Get() == listener) {
            m_listeners.erase(m_listeners.begin() + static_cast<long>(i));
            return;
        }
}

void KOMDocumentImpl::BeginUndoGroup()
{
    KOMCoreLock lock(this);
    m_history->Begin();
}

void KOMDocumentImpl::EndUndoGroup(uint32_t discard)
{
    KOMCoreLock lock(this);
    m_history->End(discard != 0);
}

void KOMDocumentImpl::Undo()
{
    KOMCoreLock lock(this);
    m_history->Undo();
}

void KOMDocumentImpl::Redo()
{
    KOMCoreLock lock(this);
    m_history->Redo();
}

bool KOMDocumentImpl::CanUndo()
{
    KOMCoreLock lock(this);
    return m_history->CanUndo();
}

bool KOMDocumentImpl::CanRedo()
{
    KOMCoreLock lock(this);
    return m_history->CanRedo();
}

void KOMDocumentImpl::ClearUndo()
{
    KOMCoreLock lock(this);
    m_history->ClearUndo();
}

void KOMDocumentImpl::ClearRedo()
{
    KOMCoreLock lock(this);
    m_history->ClearRedo();
}

void KOMDocumentImpl::Draw(KGSGraphics* graphics, uint32_t drawFlags)
{
    KOMCoreLock lock(this);
    if (m_currentPage >= 0) children[static_cast<size_t>(m_currentPage)]->Draw(graphics, drawFlags);
}
