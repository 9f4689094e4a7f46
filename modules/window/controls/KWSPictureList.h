// A native image list with a copy of every picture kept beside it, since the list hands no
// pictures back: the tree and the tab window give their items' pictures out as new images.
#pragma once

#include <vector>

#include "kdk/KDKPtr.h"
#include "kgs/KGSImage.h"
#include "kpl/controls.h"

class KWSPictureList {
public:
    KWSPictureList() = default;
    KWSPictureList(const KWSPictureList&) = delete;
    KWSPictureList& operator=(const KWSPictureList&) = delete;
    ~KWSPictureList() { Destroy(); }

    // Makes a 32-bit list of pictures of width x height (flags 0x21, growth 32, no background);
    // false when it cannot. A list that exists is kept.
    bool Create(int width, int height);
    void Destroy();
    kpl::HIMAGELIST Handle() const { return m_list; }
    bool Exists() const { return m_list != nullptr; }

    // Appends the image (the list scales it to its size); the new index, -1 when it cannot. An
    // image smaller than `centreBelow` in both directions is first centred on a transparent
    // square of that size. A null image adds a fully transparent picture.
    int Add(KGSImage* image, int centreBelow = 0);
    bool Replace(int index, KGSImage* image, int centreBelow = 0);
    // Removes entry `index`; the later ones move down.
    void Remove(int index);
    // Forgets the copy of entry `index` after the native control removed the entry itself.
    void DropCopy(int index);
    // A new copy of the picture at `index` for the caller; false for none.
    bool HandOut(int index, KGSImage** out) const;

private:
    kpl::HICON MakeIcon(KGSImage* image, int centreBelow, KDKPtr<KGSImage>& copy) const;

    kpl::HIMAGELIST m_list = nullptr;
    std::vector<KDKPtr<KGSImage>> m_copies;
};
