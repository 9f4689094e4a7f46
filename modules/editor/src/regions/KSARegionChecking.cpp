// KSARegionManager: the effects an area has on the pieces placed in it, the validation marks and
// the reset, check and solve commands.
#include "KOMGeometryHelpers.h"
#include "KOMHelperSupport.h"
#include "KSARegionManager.h"
#include "KSASinglePageWindow.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKGeometry.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSImage.h"
#include "kom/KOMTypes.h"

namespace {

constexpr uint32_t kMarkFlags = KOM_METADATA_NO_NOTIFY_AFTER | KOM_METADATA_NOT_SAVED; // 5

KOSRECT BoundsOf(KOMObject* object)
{
    KOSRECT r{};
    object->GetBoundingRect(&r);
    return r;
}

bool HasMark(KOMObject* object)
{
    KDKPtr<KOSObject> value;
    return object->GetMetaData(u"VALIDATION", &value) && value.IsValid();
}

} // namespace

KGSImage* KSARegionManager::MarkImage(KOMObject* object, bool correct) const
{
    if (object->GetType() == KOM_TYPE_IMAGE) return correct ? m_imageValid.Get() : m_imageInvalid.Get();
    return correct ? m_textValid.Get() : m_textInvalid.Get();
}

void KSARegionManager::SetMark(KOMObject* piece, bool correct, uint32_t flags)
{
    if (!IsObjectInAnySubArea(piece) || !KDKObjectFactory.IsValid()) return;
    const uint8_t byte = correct ? 1 : 0;
    KDKPtr<KOSData> mark;
    if (!KDKObjectFactory->CreateData(&byte, 1, false, &mark)) return;
    piece->SetMetaData(u"VALIDATION", mark.Get(), flags);
    if (KGSImage* image = MarkImage(piece, correct)) Redraw(GetMarkRect(BoundsOf(piece), image));
}

void KSARegionManager::ApplyEffect(KOMObject* piece, uint32_t effect, uint32_t flags)
{
    if (piece == nullptr) return;
    switch (effect) {
    case GO_HOME: {
        KOSRECT home{};
        if (!GetHomeLocation(piece, &home)) return;
        Redraw(BoundsOf(piece));
        piece->SetRect(home.left, home.top, home.right, home.bottom, 0.0f);
        piece->SetMetaData(u"VALIDATION", nullptr, flags);
        Redraw(BoundsOf(piece));
        return;
    }
    case MARK_CORRECT:
    case MARK_INCORRECT: SetMark(piece, effect == MARK_CORRECT, flags); return;
    case MARK_CORRECT_IF_NO_MATCH:
        ApplyEffect(piece, FindMatchingSubArea(piece) != nullptr ? MARK_INCORRECT : MARK_CORRECT, kMarkFlags);
        return;
    case GO_CORRECT: {
        KDKPtr<KSARegionSubArea> target = FindMatchingSubArea(piece);
        Redraw(BoundsOf(piece));
        if (!target.IsValid()) {
            ApplyEffect(piece, GO_HOME, kMarkFlags);
        } else {
            KDKPtr<KSARegionSubArea> here;
            FindSubAreaAt(GetRectCenter(BoundsOf(piece)), &here);
            if (here.Get() != target.Get()) {
                KOSRECT b{};
                if (target->BaseShape() != nullptr) target->BaseShape()->GetBounds(&b);
                piece->SetMetaData(u"VALIDATION", nullptr, kMarkFlags);
                // The bottom right corner puts the piece last in the target's reading order. Where
                // sub-areas overlap (a grid's rows sharing their edges), another one may hold that
                // corner on top of the target: the point steps towards the target's middle until
                // the target is the sub-area there, so that the layout files the piece in it.
                const KOS_POINTF corner{b.right - 2.0f, b.bottom - 2.0f};
                const KOS_POINTF middle{(b.left + b.right) / 2.0f, (b.top + b.bottom) / 2.0f};
                KOS_POINTF at = corner;
                constexpr int kSteps = 16;
                for (int step = 1; step <= kSteps; ++step) {
                    KDKPtr<KSARegionSubArea> there;
                    if (FindSubAreaAt(at, &there) && there.Get() == target.Get()) break;
                    const float t = static_cast<float>(step) / kSteps;
                    at = {corner.x + (middle.x - corner.x) * t, corner.y + (middle.y - corner.y) * t};
                }
                MoveObjectCenterTo(piece, at);
                ApplyEffect(piece, target->GetEffectForAction(ACTION_DROP, true), kMarkFlags);
            }
        }
        ReLayoutSubAreas();
        return;
    }
    default: return;
    }
}

void KSARegionManager::ApplyDropRule(KOMObject* piece, uint32_t action)
{
    if (piece == nullptr) return;
    KDKPtr<KSARegionSubArea> subArea;
    if (!FindSubAreaAt(GetRectCenter(BoundsOf(piece)), &subArea)) return;
    const bool satisfied = subArea->MatchObject(piece) == KSA_MATCH_SATISFIED;
    ApplyEffect(piece, subArea->GetEffectForAction(action, satisfied), kMarkFlags);
}

void KSARegionManager::ApplyDropRules(KOSCollection* pieces, uint32_t action)
{
    for (const KDKPtr<KOMObject>& piece : ObjectsOf(pieces)) ApplyDropRule(piece.Get(), action);
}

void KSARegionManager::ApplyEffectToAll(KOSCollection* pieces, uint32_t effect)
{
    for (const KDKPtr<KOMObject>& piece : ObjectsOf(pieces)) ApplyEffect(piece.Get(), effect, kMarkFlags);
}

void KSARegionManager::ApplyEffectToPieces(KOMObject* container, uint32_t effect)
{
    KDKPtr<KOSList> pieces;
    if (CollectHomedObjects(container, &pieces)) ApplyEffectToAll(pieces.Get(), effect);
}

void KSARegionManager::ApplyDropRulesToPieces(KOMObject* container, uint32_t action)
{
    KDKPtr<KOSList> pieces;
    if (CollectHomedObjects(container, &pieces)) ApplyDropRules(pieces.Get(), action);
}

void KSARegionManager::ApplyActionToPlacedPieces(uint32_t action)
{
    KDKPtr<KOSList> placed;
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(&placed)) return;
    if (m_initialized)
        for (const KDKPtr<KOMObject>& piece : CurrentPagePieces()) {
            KDKPtr<KSARegionSubArea> subArea;
            if (FindSubAreaAt(GetRectCenter(BoundsOf(piece.Get())), &subArea)) placed->AddTail(piece.Get());
        }
    if (placed->GetCount() > 0) ApplyDropRules(placed.Get(), action);
}

void KSARegionManager::CheckMovedObjects(KOMObject* container)
{
    ApplyDropRulesToPieces(container, ACTION_DROP);
    ReLayoutSubAreas();
}

void KSARegionManager::DropObjectsAt(KOMObject* container, KOS_POINTF point)
{
    KDKPtr<KOSList> pieces;
    if (!CollectHomedObjects(container, &pieces) || pieces->GetCount() == 0) return;
    KDKPtr<KSARegionSubArea> subArea;
    if (FindSubAreaAt(point, &subArea)) {
        for (const KDKPtr<KOMObject>& piece : ObjectsOf(pieces.Get())) MoveObjectCenterTo(piece.Get(), point);
        ApplyDropRules(pieces.Get(), ACTION_DROP);
    } else {
        ApplyEffectToAll(pieces.Get(), GO_HOME);
    }
    ReLayoutSubAreas();
}

void KSARegionManager::ResetAnswers()
{
    KDKPtr<KOMPageObject> page;
    if (CurrentPage(&page)) ResetAnswersOnPage(page.Get());
}

void KSARegionManager::ResetAnswersOnPage(KOMPageObject* page)
{
    if (page == nullptr || !m_document.IsValid()) return;
    KDKPtr<KOMDocumentObject> document = m_document;
    document->BeginUndoGroup();
    if (m_view != nullptr) m_view->ClearSelection();
    ApplyEffectToPieces(page, GO_HOME);
    ReLayoutSubAreas();
    document->EndUndoGroup(0);
}

void KSARegionManager::DisplayAnswers()
{
    KDKPtr<KOMPageObject> page;
    if (CurrentPage(&page)) DisplayAnswersOnPage(page.Get());
}

void KSARegionManager::DisplayAnswersOnPage(KOMPageObject* page)
{
    if (page == nullptr || !m_document.IsValid()) return;
    KDKPtr<KOMDocumentObject> document = m_document;
    document->BeginUndoGroup();
    if (m_view != nullptr) m_view->ClearSelection();
    ApplyEffectToPieces(page, GO_CORRECT);
    ReLayoutSubAreas();
    document->EndUndoGroup(0);
}

void KSARegionManager::ShowAnswers() { ShowAnswersOnPage(); }

void KSARegionManager::ShowAnswersOnPage()
{
    if (!m_document.IsValid()) return;
    KDKPtr<KOMDocumentObject> document = m_document;
    document->BeginUndoGroup();
    ApplyActionToPlacedPieces(ACTION_SHOW_ANSWERS);
    ReLayoutSubAreas();
    document->EndUndoGroup(0);
}

void KSARegionManager::ClearValidation(KOSCollection* objects)
{
    for (const KDKPtr<KOMObject>& object : ObjectsOf(objects))
        if (HasMark(object.Get())) object->SetMetaData(u"VALIDATION", nullptr, kMarkFlags);
}

KOSRECT KSARegionManager::GetMarkRect(KOSRECT r, KGSImage* image)
{
    const float w = image != nullptr ? static_cast<float>(image->GetWidth()) : 0.0f;
    const float h = image != nullptr ? static_cast<float>(image->GetHeight()) : 0.0f;
    const float left = r.left + (r.right - r.left) / 2 - w / 2;
    KOSRECT m{};
    KDKNormalizeRect(&m, left, r.bottom - h, left + w, r.bottom);
    return m;
}

void KSARegionManager::DrawValidationMark(KOMObject* object, KGSGraphics* graphics)
{
    if (object == nullptr || graphics == nullptr) return;
    KDKPtr<KOSObject> value;
    if (!object->GetMetaData(u"VALIDATION", &value) || !value.IsValid()) return;
    KDKPtr<KOSData> data = KOMQuery<KOSData>(value.Get(), IID_KOSData);
    if (!data.IsValid() || data->GetSize() < 1 || data->GetBuffer() == nullptr) return;
    const bool correct = *static_cast<const uint8_t*>(data->GetBuffer()) != 0;
    KGSImage* image = MarkImage(object, correct);
    if (image == nullptr || image->GetWidth() == 0 || image->GetHeight() == 0) return;
    KOS_POINTF a{}, b{};
    float angle = 0;
    object->GetRect(&a, &b, &angle);
    KOSRECT r{};
    KDKNormalizeRect(&r, a.x, a.y, b.x, b.y);
    KDKPtr<KOSTransform> rotation;
    rotation.Attach(CreateRotationTransform(&r, angle));
    const KOSRECT m = GetMarkRect(r, image);
    KDKPtr<KOSTransform> t, old;
    if (!KDKGeometryFactory.IsValid() || !KDKGeometryFactory->CreateIdentity(&t)) return;
    graphics->GetTransform(&old);
    if (rotation.IsValid()) t->Multiply(rotation.Get());
    if (old.IsValid()) t->Multiply(old.Get());
    graphics->SetTransform(t.Get());
    graphics->DrawImageStretched(image, m.left, m.top, m.right, m.bottom);
    graphics->SetTransform(old.Get());
}
