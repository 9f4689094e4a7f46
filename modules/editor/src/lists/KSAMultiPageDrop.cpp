// The page list as drag source and drop target, and content inserted into it.
#include "KOMEditorGlobals.h"
#include "KOMGeometryHelpers.h"
#include "KOMHelperSupport.h"
#include "KOMObjectMetadata.h"
#include "KOMPaste.h"
#include "KSAMultiPageWindow.h"
#include "clipboard/KOMClipboardRecords.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphics.h"
#include "kom/KOMEditorServices.h"
#include "kom/KOMTypes.h"
#include "kws/KWSClipboard.h"

namespace {

// Detached pages, as the document inserts only pages without a parent.
void PageListDetach(KOMObject* page)
{
    KDKPtr<KOMObject> parent;
    if (page == nullptr || !page->GetParent(&parent) || !parent.IsValid()) return;
    if (KDKPtr<KOMDocumentObject> owner = KOMQuery<KOMDocumentObject>(parent.Get(), IID_KOMDocumentObject);
        owner.IsValid()) {
        const int32_t index = owner->GetChildIndex(page);
        if (index >= 0) owner->RemovePageAt(static_cast<uint32_t>(index));
    }
}

} // namespace

uint32_t KSAMultiPageWindow::FillDragData(KWSClipboard* clipboard)
{
    if (clipboard == nullptr) return 3;
    KDKPtr<KWSWindow> host;
    if (m_manager != nullptr) m_manager->GetHostWindow(&host);
    clipboard->SetDataForWindow(KWS_CLIPBOARD_METAFILE, nullptr, host.Get());
    clipboard->SetDataForWindow(KWS_CLIPBOARD_BITMAP, nullptr, host.Get());
    clipboard->SetDataForWindow(KOMEditorModule().clipboardFormat, nullptr, host.Get());
    KDKPtr<KOSList> pages = GetSelectedPages();
    KOMOfferAttachmentFiles(clipboard, pages.Get(), host.Get());
    if (KOMClipboardManager* manager = KOMEditorModule().clipboardManager.Get())
        manager->StoreObjects(clipboard->IsDragClipboard(), 2, 0, pages.Get());
    return 3;
}

void KSAMultiPageWindow::OnDragEnded(KWSClipboard*)
{
    if (KOMClipboardManager* manager = KOMEditorModule().clipboardManager.Get()) manager->ClearDragObjects(false);
}

void KSAMultiPageWindow::OnDeleteItems() { DeletePages(GetSelectedPages().Get()); }

void KSAMultiPageWindow::MoveSelectedItems(uint32_t target)
{
    if (!m_document.IsValid() || !m_selection.IsValid()) return;
    const uint32_t pageCount = m_document->GetChildCount();
    int64_t index = std::min<uint32_t>(target, pageCount);
    KDKPtr<KOSList> pages = GetSelectedPages();
    const uint32_t count = pages.IsValid() ? pages->GetCount() : 0;
    int64_t first = -1, last = -1;
    const int64_t limit = index;
    for (int64_t i = 0; i < limit; ++i) {
        if (!m_selection->IsItemSelected(static_cast<uint32_t>(i))) continue;
        if (first == -1) first = i;
        last = i;
        --index;
    }
    if (count == 0 || count == pageCount) return;
    if (first != -1 && first == index && count == last - first + 1) return; // the block is there already
    m_document->BeginUndoGroup();
    m_document->RemovePages(pages.Get(), 1);
    m_document->InsertPages(static_cast<uint32_t>(index), pages.Get(), 1);
    m_document->EndUndoGroup(0);
    m_selection->ClearSelection();
    for (uint32_t i = 0; i < count; ++i) m_selection->SelectItem(static_cast<uint32_t>(index) + i);
    Layout();
    OnSelectionCommitted();
}

KDKPtr<KOSTransform> KSAMultiPageWindow::GetItemTransform(uint32_t index)
{
    KDKPtr<KOSTransform> transform;
    KDKPtr<KOMObject> page;
    if (!m_document.IsValid() || index >= m_items.size() || !m_document->GetChild(index, &page)) return transform;
    KOSRECT bounds{};
    GetObjectUntransformedBounds(&bounds, page.Get());
    KOSRECT item{};
    GetItemBounds(&item, index);
    transform.Attach(FitRectKeepingAspect(&bounds, &item));
    return transform;
}

KOS_POINTF KSAMultiPageWindow::GetDropOffset(KOSList* objects, uint32_t index, float x, float y)
{
    KOSRECT bounds{};
    GetObjectsBounds(&bounds, objects);
    KOS_POINTF point{x, y};
    if (KDKPtr<KOSTransform> item = GetItemTransform(index); item.IsValid()) item->InverseTransformPoint(&point);
    return {point.x - (bounds.left + bounds.right) / 2, point.y - (bounds.top + bounds.bottom) / 2};
}

void KSAMultiPageWindow::InsertDroppedData(uint32_t target, uint8_t onto, float x, float y, KWSClipboard*,
                                           KOSList* objects, uint32_t contentKind, uint32_t, uint8_t)
{
    if (m_document.IsValid() && m_selection.IsValid() && objects != nullptr) {
        const uint32_t count = objects->GetCount();
        auto selectInserted = [&](uint32_t n) {
            m_selection->ClearSelection();
            for (uint32_t i = 0; i < n; ++i) m_selection->SelectItem(target + i);
            OnSelectionCommitted();
        };
        if (contentKind == 2) {
            KOMForEach(objects, [](KOSInterface* item) { PageListDetach(KOMQuery<KOMObject>(item, IID_KOMObject).Get()); });
            m_document->InsertPages(target, objects, 1);
            selectInserted(count);
        } else if (contentKind == 4 && onto == 0) {
            KDKPtr<KOSList> copies;
            KDKPtr<KOMPageObject> pageTemplate;
            if (KDKObjectFactory.IsValid() && KDKObjectFactory->CreateList(&copies)) {
                if (m_manager != nullptr) m_manager->GetPageTemplate(&pageTemplate);
                KOMForEach(objects, [&](KOSInterface* item) {
                    KDKPtr<KOSObject> source = KOMQuery<KOSObject>(item, IID_KOSObject);
                    KDKPtr<KOSObject> copy;
                    if (!source.IsValid() || !source->Clone(&copy) || !copy.IsValid()) return;
                    KDKPtr<KOMObject> object = KOMQuery<KOMObject>(copy.Get(), IID_KOMObject);
                    if (object.IsValid() && pageTemplate.IsValid()) {
                        KOS_POINTF topLeft{}, bottomRight{};
                        float rotation = 0;
                        pageTemplate->GetRect(&topLeft, &bottomRight, &rotation);
                        object->SetRect(topLeft.x, topLeft.y, bottomRight.x, bottomRight.y, 0);
                    }
                    copies->AddTail(copy.Get());
                });
                m_document->InsertPages(target, copies.Get(), 1);
                selectInserted(copies->GetCount());
            }
        } else if (contentKind == 4) {
            KOSInterface* head = nullptr; // borrowed
            objects->GetHead(&head);
            m_selection->ClearSelection();
            m_selection->SelectItem(target);
            ApplyBackgroundToSelectedPages(KOMQuery<KOMObject>(head, IID_KOMObject).Get());
            OnSelectionCommitted();
        } else if (contentKind == 1) {
            KDKPtr<KOMObject> child;
            KDKPtr<KOMPageObject> page;
            if (m_document->GetChild(target, &child)) page = KOMQuery<KOMPageObject>(child.Get(), IID_KOMPageObject);
            KDKPtr<KOMLayerObject> layer;
            if (page.IsValid() && page->GetCurrentLayer(&layer) && layer.IsValid()) {
                const KOS_POINTF offset = GetDropOffset(objects, target, x, y);
                KOMForEach(objects, [&](KOSInterface* item) {
                    if (KDKPtr<KOMObject> object = KOMQuery<KOMObject>(item, IID_KOMObject); object.IsValid())
                        object->Move(offset.x, offset.y, 0, 0);
                });
                layer->AddObjects(objects, 1);
            }
        } else if (contentKind == 8 && m_manager != nullptr) {
            KOMForEach(objects, [&](KOSInterface* item) {
                if (KDKPtr<KOSString> path = KOMQuery<KOSString>(item, IID_KOSString); path.IsValid())
                    m_manager->Open(path->GetBuffer(), 0);
            });
        }
    }
    KDKPtr<KWSWindow> host;
    if (m_manager != nullptr && m_manager->GetHostWindow(&host) && host.IsValid()) host->BringToForeground();
    Redraw();
}

void KSAMultiPageWindow::DrawDropPreview(KGSGraphics* graphics, uint32_t index, float x, float y, KOSList* objects,
                                         uint32_t contentKind)
{
    if (graphics == nullptr || contentKind != 1 || objects == nullptr || objects->GetCount() == 0 ||
        !m_selection.IsValid() || m_selection->GetFocusItem() == -1 || !m_document.IsValid())
        return;
    KDKPtr<KOSTransform> item = GetItemTransform(index);
    KDKPtr<KOMObject> page;
    if (!item.IsValid() || !m_document->GetChild(index, &page) || !KDKGeometryFactory.IsValid()) return;
    KDKPtr<KOSTransform> kept;
    graphics->GetTransform(&kept);
    if (kept.IsValid()) item->Multiply(kept.Get());
    graphics->SetTransform(item.Get());
    KOSRECT bounds{};
    GetObjectUntransformedBounds(&bounds, page.Get());
    KDKPtr<KOSShape> shape;
    if (KDKGeometryFactory->CreateRectShape(bounds.left, bounds.top, bounds.right, bounds.bottom, nullptr, &shape))
        graphics->SetClip(shape.Get(), 3);
    const KOS_POINTF offset = GetDropOffset(objects, index, x, y);
    KDKPtr<KOSTransform> drop;
    if (KDKGeometryFactory->CreateTranslation(offset.x, offset.y, &drop)) {
        drop->Multiply(item.Get());
        graphics->SetTransform(drop.Get());
        KOMForEach(objects, [&](KOSInterface* entry) {
            if (KDKPtr<KOMObject> object = KOMQuery<KOMObject>(entry, IID_KOMObject); object.IsValid())
                object->Draw(graphics, 0);
        });
    }
    graphics->SetTransform(kept.Get());
    graphics->SetClip(nullptr, 0);
}

void KSAMultiPageWindow::InsertObject(KOMObject* object, uint32_t flags)
{
    if (object == nullptr || !m_document.IsValid() || !m_selection.IsValid()) return;
    const uint32_t managerFlags = m_manager != nullptr ? m_manager->GetFlags() : 0;
    if ((flags & KOM_INSERT_AS_BACKGROUND) != 0) {
        if ((managerFlags & KOM_DM_INSERT_BACKGROUND) != 0) ApplyBackgroundToSelectedPages(object);
        return;
    }
    const uint32_t type = object->GetType();
    if (type == KOM_TYPE_PAGE) {
        if ((managerFlags & KOM_DM_INSERT_PAGES) == 0) return;
        KDKPtr<KOMPageObject> page = KOMQuery<KOMPageObject>(object, IID_KOMPageObject);
        if (!page.IsValid()) return;
        const uint32_t index = m_selection->GetInsertPoint();
        PageListDetach(object);
        m_document->InsertPage(index, page.Get());
        m_selection->ClearSelection();
        m_selection->SelectItem(index);
        OnSelectionCommitted();
        m_document->SetCurrentPage(page.Get());
        return;
    }
    if (type == KOM_TYPE_DOCUMENT) {
        KDKPtr<KOMDocumentObject> source = KOMQuery<KOMDocumentObject>(object, IID_KOMDocumentObject);
        if ((managerFlags & KOM_DM_INSERT_DOCUMENTS) == 0 || !source.IsValid() || source->GetChildCount() == 0) return;
        uint32_t index = m_selection->GetInsertPoint();
        m_selection->ClearSelection();
        // The source's own pages move over; each leaves its document before it is inserted here.
        std::vector<KDKPtr<KOMPageObject>> pages;
        for (uint32_t i = 0; i < source->GetChildCount(); ++i) {
            KDKPtr<KOMObject> child;
            if (source->GetChild(i, &child))
                if (KDKPtr<KOMPageObject> page = KOMQuery<KOMPageObject>(child.Get(), IID_KOMPageObject); page.IsValid())
                    pages.push_back(page);
        }
        m_document->BeginUndoGroup();
        for (auto& page : pages) {
            page->SetCurrentLayerAt(0);
            PageListDetach(page.Get());
            m_document->InsertPage(index, page.Get());
            m_selection->SelectItem(index);
            ++index;
        }
        if (index > 0) m_document->SetCurrentPageAt(index - 1);
        MergeAttachmentLists(m_document.Get(), source.Get());
        m_document->EndUndoGroup(0);
        OnSelectionCommitted();
        return;
    }
    InsertObjectOnSelectedPages(object);
}

void KSAMultiPageWindow::InsertObjectOnSelectedPages(KOMObject* object)
{
    KDKPtr<KOSList> pages = GetSelectedPages();
    if (!pages.IsValid() || pages->GetCount() == 0 || !m_document.IsValid()) return;
    m_document->BeginUndoGroup();
    KOMForEach(pages.Get(), [&](KOSInterface* item) {
        KDKPtr<KOMPageObject> page = KOMQuery<KOMPageObject>(item, IID_KOMPageObject);
        KDKPtr<KOMLayerObject> layer;
        if (!page.IsValid() || !page->GetCurrentLayer(&layer) || !layer.IsValid()) return;
        KDKPtr<KOSObject> copy;
        if (!object->Clone(&copy) || !copy.IsValid()) return;
        KDKPtr<KOMObject> clone = KOMQuery<KOMObject>(copy.Get(), IID_KOMObject);
        if (!clone.IsValid()) return;
        KOSRECT pageBounds{}, copyBounds{};
        GetObjectUntransformedBounds(&pageBounds, page.Get());
        GetObjectUntransformedBounds(&copyBounds, clone.Get());
        clone->Move((pageBounds.right - copyBounds.right) / 2, (pageBounds.bottom - copyBounds.bottom) / 2, 0, 0);
        layer->AddObject(clone.Get());
    });
    m_document->EndUndoGroup(0);
    Redraw();
}

void KSAMultiPageWindow::ApplyBackgroundToSelectedPages(KOMObject* object)
{
    KDKPtr<KOSList> pages = GetSelectedPages();
    if (!pages.IsValid() || pages->GetCount() == 0 || !m_document.IsValid()) return;
    KDKPtr<KOMPageObject> sourcePage = KOMQuery<KOMPageObject>(object, IID_KOMPageObject);
    m_document->BeginUndoGroup();
    KOMForEach(pages.Get(), [&](KOSInterface* item) {
        KDKPtr<KOMPageObject> page = KOMQuery<KOMPageObject>(item, IID_KOMPageObject);
        if (!page.IsValid()) return;
        if (object == nullptr)
            page->SetBackground(nullptr, 0);
        else if (sourcePage.IsValid())
            CopyPageProperties(page.Get(), sourcePage.Get(), 0x6E);
        else
            page->SetBackground(object, 0x11);
    });
    m_document->EndUndoGroup(0);
    Redraw();
}
