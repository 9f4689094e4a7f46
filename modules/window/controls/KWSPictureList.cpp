#include "KWSPictureList.h"

#include <algorithm>

#include "KWSControlHelpers.h"
#include "KWSModuleState.h"
#include "kgs/KGSGraphicsFactory.h"

using namespace kpl;

bool KWSPictureList::Create(int width, int height)
{
    if (m_list != nullptr) return true;
    m_list = ImageList_Create(std::max(width, 1), std::max(height, 1), ILC_COLOR32 | ILC_MASK, 0, 32);
    if (m_list == nullptr) return false;
    ImageList_SetBkColor(m_list, CLR_NONE);
    return true;
}

void KWSPictureList::Destroy()
{
    if (m_list != nullptr) ImageList_Destroy(m_list);
    m_list = nullptr;
    m_copies.clear();
}

HICON KWSPictureList::MakeIcon(KGSImage* image, int centreBelow, KDKPtr<KGSImage>& copy) const
{
    int cx = 0, cy = 0;
    ImageList_GetIconSize(m_list, &cx, &cy);
    KGSGraphicsFactory* factory = KWSGraphicsFactory();
    const bool small = image != nullptr && static_cast<int>(image->GetWidth()) < centreBelow &&
                       static_cast<int>(image->GetHeight()) < centreBelow;
    KDKPtr<KGSImage> source;
    if (image == nullptr || small) {
        // A transparent square, with the small image in its middle.
        const int side = image == nullptr ? 0 : centreBelow;
        const int w = image == nullptr ? cx : side, h = image == nullptr ? cy : side;
        std::vector<uint32_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h), 0u);
        if (image != nullptr) {
            const std::vector<uint32_t> inner = KWSImagePixels(image);
            const int iw = static_cast<int>(image->GetWidth()), ih = static_cast<int>(image->GetHeight());
            const int x0 = (w - iw) / 2, y0 = (h - ih) / 2;
            if (inner.size() == static_cast<size_t>(iw) * static_cast<size_t>(ih)) {
                for (int y = 0; y < ih; ++y)
                    std::copy_n(inner.begin() + static_cast<ptrdiff_t>(y) * iw, iw,
                                pixels.begin() + static_cast<ptrdiff_t>(y0 + y) * w + x0);
            }
        }
        KDKPtr<KGSBitmapImage> made;
        if (factory == nullptr || !factory->CreateBitmapImage(static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                                                              pixels.data(), &made))
            return nullptr;
        source = made.Get();
    } else {
        source = image;
    }
    if (image != nullptr) copy = KWSCopyImage(image);
    return KWSCreateIconFromImage(source.Get());
}

int KWSPictureList::Add(KGSImage* image, int centreBelow)
{
    if (m_list == nullptr) return -1;
    KDKPtr<KGSImage> copy;
    const HICON icon = MakeIcon(image, centreBelow, copy);
    if (icon == nullptr) return -1;
    const int index = ImageList_AddIcon(m_list, icon);
    DestroyIcon(icon);
    if (index < 0) return -1;
    m_copies.resize(std::max(m_copies.size(), static_cast<size_t>(index) + 1));
    m_copies[static_cast<size_t>(index)] = copy;
    return index;
}

bool KWSPictureList::Replace(int index, KGSImage* image, int centreBelow)
{
    if (m_list == nullptr || index < 0 || static_cast<size_t>(index) >= m_copies.size()) return false;
    KDKPtr<KGSImage> copy;
    const HICON icon = MakeIcon(image, centreBelow, copy);
    if (icon == nullptr) return false;
    const bool replaced = ImageList_ReplaceIcon(m_list, index, icon) == index;
    DestroyIcon(icon);
    if (replaced) m_copies[static_cast<size_t>(index)] = copy;
    return replaced;
}

void KWSPictureList::Remove(int index)
{
    if (m_list == nullptr || index < 0) return;
    ImageList_Remove(m_list, index);
    if (static_cast<size_t>(index) < m_copies.size()) m_copies.erase(m_copies.begin() + index);
}

void KWSPictureList::DropCopy(int index)
{
    if (index >= 0 && static_cast<size_t>(index) < m_copies.size()) m_copies.erase(m_copies.begin() + index);
}

bool KWSPictureList::HandOut(int index, KGSImage** out) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_copies.size()) return false;
    return KWSHandOutImage(m_copies[static_cast<size_t>(index)].Get(), out);
}
