#include "kdk/KDKCollectionSort.h"

#include <algorithm>
#include <vector>

#include "kdk/KDKPtr.h"

void KDKSortCollection(KDKCollectionLess less, KOSArray* collection)
{
    if (less == nullptr || collection == nullptr) return;
    // Each element is held with a reference of its own while the array is emptied.
    std::vector<KDKPtr<KOSInterface>> elements;
    const uint32_t count = collection->GetCount();
    elements.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        KOSInterface* element = nullptr;
        collection->GetAt(i, &element);
        elements.emplace_back(element);
    }
    std::sort(elements.begin(), elements.end(),
              [less](const KDKPtr<KOSInterface>& a, const KDKPtr<KOSInterface>& b) { return less(a.Get(), b.Get()); });
    collection->Clear();
    for (const KDKPtr<KOSInterface>& element : elements) collection->Add(element.Get());
}
