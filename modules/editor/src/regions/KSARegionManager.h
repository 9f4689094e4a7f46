// KSARegionManager: the activity regions of the page a single-page view shows. It cuts the
// page's region areas into rectangular sub-areas, each carrying the attribute rules of every area
// that covers it; answers which sub-area lies under a point and which one a piece belongs in;
// lays the pieces of each sub-area out (KSARegionLayout.cpp); and applies the areas' effects,
// validation marks and the reset, check and solve commands (KSARegionChecking.cpp).
//
// A piece is an object carrying "HOME_LOCATION": a data item of at least 16 bytes holding its
// home rectangle (four f32: left, top, right, bottom) in page coordinates. Its attribute values
// are string collections under the rules' attribute names. Its mark is "VALIDATION", one byte
// (1 correct, 0 incorrect), never saved with the notebook.
//
// The view makes one manager and owns it; the manager listens to the view's document itself.
// Everything runs on the view's thread (the document casts its changes synchronously); no lock.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "KSARegionSubArea.h"
#include "kdk/KDKPtr.h"
#include "kom/KOMContainers.h"
#include "kom/KOMDocumentManager.h"
#include "kos/KOSEvent.h"

class KGSGraphics;
class KGSImage;
class KSASinglePageWindow;

// Layout flags of a region area, as this manager reads them.
inline constexpr uint32_t KOM_AREA_ANCHOR_FLOW = 0x00110000;
inline constexpr uint32_t KOM_AREA_ANCHOR_DISTRIBUTE = 0x00220000;
inline constexpr uint32_t KOM_AREA_LAYOUT_FIT = 0x10000000;

// Actions and effects of an area.
inline constexpr uint32_t ACTION_DROP = 1;
inline constexpr uint32_t ACTION_SHOW_ANSWERS = 2;
inline constexpr uint32_t GO_HOME = 1;
inline constexpr uint32_t MARK_CORRECT = 2;
inline constexpr uint32_t MARK_INCORRECT = 3;
inline constexpr uint32_t MARK_CORRECT_IF_NO_MATCH = 4;
inline constexpr uint32_t GO_CORRECT = 0x01000001;

// The largest home size the layout takes into account, per axis.
inline constexpr float KSA_MAX_PIECE_SIZE = 250.0f;

class KSARegionManager final : public KOSEventListenerCallback {
public:
    // Both borrowed and may be null (a manager without a view redraws nothing). Attaches the
    // manager's document and builds the sub-areas of its current page.
    KSARegionManager(KOMDocumentManager* documentManager, KSASinglePageWindow* view);
    ~KSARegionManager() override;
    KSARegionManager(const KSARegionManager&) = delete;
    KSARegionManager& operator=(const KSARegionManager&) = delete;

    // ---- Sub-areas ----
    // Attaches (listens to) the document and rebuilds; null only detaches.
    void SetDocument(KOMDocumentObject* document);
    void Reset();
    void Initialize();
    void Refresh();
    void OnEvent(KOSEvent* event) override;
    void AddRegion(KOMRegion* region);
    void AddArea(KOMRegionArea* area);
    void RemoveArea(KOMRegionArea* area);
    // The last sub-area containing the point, with a reference; false when none.
    bool FindSubAreaAt(KOS_POINTF point, KSARegionSubArea** out);
    bool IsObjectInAnySubArea(KOMObject* object);
    // True for an area of an activity page whose name and value were written the other way round
    // (the category as the name, the attribute as the value): no piece of the current page carries
    // the name as an attribute while some piece carries the value as one.
    bool ReadsAreaSwapped(const std::u16string& name, const std::u16string& value);
    // The first sub-area whose rules the object satisfies; borrowed, null when none.
    KSARegionSubArea* FindMatchingSubArea(KOMObject* object);
    // A new list of the pieces inside the container, depth first, a container before its children.
    bool CollectHomedObjects(KOMObject* container, KOSList** out);
    void MoveObjectCenterTo(KOMObject* object, KOS_POINTF point);
    static KOS_POINTF GetRectCenter(KOSRECT rect);
    // The strips of `rect` left of (else above) and right of (else below) `cut`, each only when
    // more than 10 wide (high); an output that gets no strip is left untouched.
    static void SplitRect(const KOSRECT& cut, const KOSRECT& rect, KOSRECT* before, KOSRECT* after);
    // The text read as a number ("%f"); 0 when it reads as none.
    static float ParseMetaDataNumber(const std::u16string& text);
    // The piece's home rectangle; false without a home or with data shorter than a rectangle.
    static bool GetHomeLocation(KOMObject* object, KOSRECT* out);
    // The objects of a collection in enumeration order, each with a reference.
    static std::vector<KDKPtr<KOMObject>> ObjectsOf(KOSCollection* collection);

    // ---- Layout ----
    void ReLayoutSubAreas();
    void RecalculateGridSizes();
    bool LayoutObjectsInSubArea(KOSCollection* pieces, KSARegionSubArea* subArea);
    // False (logged) when no grid can be made for the sub-area: the layout is then skipped.
    bool CalculateGridSize(KSARegionSubArea* subArea, uint32_t count, float* width, float* height);
    void CalculateLayoutBounds(KSARegionSubArea* subArea, KOS_POINTF* first, KOS_POINTF* last, float width,
                               float height);
    void GetNextLayoutPoint(KOS_POINTF* point, KOS_POINTF first, KOS_POINTF last, float dx, float dy, uint32_t flags);
    void FitObjectToCell(KOMObject* piece, float width, float height);
    // One list of pieces per sub-area, at the sub-area's index, each in reading order.
    bool CollectObjectsBySubArea(std::vector<KDKPtr<KOSList>>* out);
    void InsertObjectByPosition(KOMObject* piece, KSARegionSubArea* subArea, KOSList* list);
    void UpdateMaxObjectSize(KOSRECT rect);

    // ---- Effects, marks and answers ----
    void ApplyEffect(KOMObject* piece, uint32_t effect, uint32_t flags);
    void ApplyDropRule(KOMObject* piece, uint32_t action);
    void ApplyDropRules(KOSCollection* pieces, uint32_t action);
    void ApplyEffectToAll(KOSCollection* pieces, uint32_t effect);
    void ApplyEffectToPieces(KOMObject* container, uint32_t effect);
    void ApplyDropRulesToPieces(KOMObject* container, uint32_t action);
    void ApplyActionToPlacedPieces(uint32_t action);
    // After pieces were moved by keys or an align command: they keep their place outside every
    // sub-area.
    void CheckMovedObjects(KOMObject* container);
    // After pieces were dropped at a page point: outside every sub-area they go home.
    void DropObjectsAt(KOMObject* container, KOS_POINTF point);
    void ResetAnswers();
    void ResetAnswersOnPage(KOMPageObject* page);
    void ShowAnswers();
    void ShowAnswersOnPage();
    void DisplayAnswers();
    void DisplayAnswersOnPage(KOMPageObject* page);
    void ClearValidation(KOSCollection* objects);
    void DrawValidationMark(KOMObject* object, KGSGraphics* graphics);
    static KOSRECT GetMarkRect(KOSRECT rect, KGSImage* image);

    // ---- State, for the view and tests ----
    bool IsInitialized() const { return m_initialized; }
    size_t GetSubAreaCount() const { return m_subAreas.size(); }
    // Borrowed; null past the end.
    KSARegionSubArea* GetSubArea(size_t index) const
    {
        return index < m_subAreas.size() ? m_subAreas[index].Get() : nullptr;
    }
    KOS_POINTF GetMaxObjectSize() const { return {m_maxWidth, m_maxHeight}; }
    // The cell size the layout last recorded for the sub-area; false when none.
    bool GetGridSize(KSARegionSubArea* subArea, float* width, float* height) const;

private:
    bool IsCurrentPageRegionEvent(KOMRegion* region);
    bool IsProcessed(KOMRegion* region) const;
    void Redraw(const KOSRECT& rect);
    KGSImage* MarkImage(KOMObject* object, bool correct) const;
    void SetMark(KOMObject* piece, bool correct, uint32_t flags);
    bool CurrentPage(KOMPageObject** out);
    // The pieces of the current page (CollectHomedObjects); none without a page.
    std::vector<KDKPtr<KOMObject>> CurrentPagePieces();
    void RemoveSubArea(size_t index);

    KOMDocumentManager* m_documentManager; // borrowed
    KSASinglePageWindow* m_view;           // borrowed: the view owns this manager
    KDKPtr<KOSEventListener> m_listener;
    KDKPtr<KOMDocumentObject> m_document;
    std::vector<KDKPtr<KOMRegion>> m_processedRegions; // compared by identity
    std::vector<KDKPtr<KSARegionSubArea>> m_subAreas;
    KDKPtr<KGSImage> m_imageValid, m_imageInvalid, m_textValid, m_textInvalid;
    bool m_initialized = false;
    float m_maxWidth = 0.0f, m_maxHeight = 0.0f;
    // Keyed by identity; each key holds a reference so that an address is never reused while the
    // table names it.
    std::map<KSARegionSubArea*, std::pair<KDKPtr<KSARegionSubArea>, KOS_POINTF>> m_gridSizes;
    uint32_t m_modelEventType = 0xFFFFFFFF;
};
