// What the refine step's panels and item grids ask of the step that owns them: the activity
// mode, the choice pool, the bucket entries with their bubbles and command ids, the inclusion
// marks, and the changes they hand back (inclusion, bucket, reordered pool, a new pool). The
// step implements it; the panels and grids hold it without a reference (the step owns them).
#pragma once

#include <cstdint>
#include <vector>

#include "kdk/KDKPtr.h"
#include "kdk/KDKString.h"
#include "kgs/KGSImage.h"
#include "kic/KICActivityBucket.h"
#include "kos/KOSCollections.h"

class KWSWindow;

// One entry of the step's bucket list: the bucket (null for the empty entry), its 16 x 16
// bubble, the command id of its button and tab, and its name in the wizard's locale.
struct KIC_BUCKET_INFO {
    KDKPtr<KICActivityBucketDAO> Bucket;
    KDKPtr<KGSImage> BubbleImage;
    uint16_t CommandId = 0;
    KDKString DisplayName;
};

// The number of places in a choice pool.
inline constexpr uint32_t KIC_CHOICE_POOL_PLACES = 20;

// The reference count of the step's panels and grids over their window class: 1 when made; the
// Release that brings it to 0 destroys the object.
template <class Base>
class KICCountedWindow : public Base {
public:
    uint32_t AddRef() { return static_cast<uint32_t>(__atomic_add_fetch(&m_refCount, 1, __ATOMIC_SEQ_CST)); }
    uint32_t Release()
    {
        const int32_t n = __atomic_sub_fetch(&m_refCount, 1, __ATOMIC_SEQ_CST);
        if (n == 0) delete this;
        return static_cast<uint32_t>(n);
    }

protected:
    KICCountedWindow() = default;
    ~KICCountedWindow() override = default;

private:
    int32_t m_refCount = 1;
};

class KICRefineHost {
public:
    // The step's window, the parent of the panels and the choice-pool grid.
    virtual KWSWindow* GetStepWindow() = 0;
    // 1 text, 2 pictures.
    virtual int32_t GetMode() = 0;
    virtual void SetMode(int32_t mode) = 0;
    virtual uint32_t GetCurrentCategory() = 0;
    virtual void SelectCategory(uint32_t index) = 0;
    // The pool in display order, borrowed; null when none could be drawn.
    virtual KOSList* GetChoicePool() = 0;
    virtual bool SetChoicePool(KOSList* pool) = 0;
    // 1 the include mark, 2 the exclude mark (a reference for the caller); false otherwise.
    virtual bool GetMarkImage(int32_t which, KGSImage** out) = 0;
    virtual const std::vector<KIC_BUCKET_INFO>& GetBucketInfos() = 0;
    // The bucket of the entry with that command id (a reference); false for none or the empty entry.
    virtual bool FindBucketByCommandId(KICActivityBucketDAO** out, uint16_t commandId) = 0;
    // The bubble of a bucket name (empty: the distractors); false when no entry has that name.
    virtual bool GetBucketImage(const KDKString& name, KGSImage** out) = 0;
    // Applies the inclusion (1, 2, 3) to the selection of the grid `source` stands for.
    virtual bool SetInclusion(int32_t inclusion, KWSWindow* source) = 0;
    // Gives the selected choice-pool places to `bucket`, or empties them (null).
    virtual void ChangeBucket(KICActivityBucketDAO* bucket) = 0;
    // Draws a new pool.
    virtual void Refresh() = 0;

protected:
    ~KICRefineHost() = default;
};
