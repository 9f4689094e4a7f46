#include "KDCPreviewPicture.h"

#include <algorithm>

bool KDCPreviewPicture::Update(const KDCFrameSink& sink, KGSGraphicsFactory* graphics, KGSBitmapImage** out)
{
    if (graphics == nullptr || out == nullptr) return false;
    const bool has = sink.UseNewerPicture(&m_number, [&](const uint32_t* pixels, int width, int height, int stride) {
        const auto w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
        if (!m_image.IsValid() || m_image->GetWidth() != w || m_image->GetHeight() != h) {
            m_image.Release();
            if (!graphics->CreateBitmapImage(w, h, nullptr, &m_image)) m_image.Release();
        }
        const uint32_t* from = pixels;
        if (stride != width) {
            // Rows of an odd width end with the pair's unused pixel: the bitmap's rows have none.
            m_rows.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
            for (int row = 0; row < height; ++row)
                std::copy_n(pixels + static_cast<ptrdiff_t>(row) * stride, width,
                            m_rows.begin() + static_cast<ptrdiff_t>(row) * width);
            from = m_rows.data();
        }
        if (!m_image.IsValid() || !m_image->SetPixels(from)) {
            m_image.Release();
            m_number = 0;
        }
    });
    if (!has || !m_image.IsValid()) return false;
    *out = m_image.Get();
    (*out)->AddRef();
    return true;
}

void KDCPreviewPicture::Reset()
{
    m_image.Release();
    m_number = 0;
    m_rows.clear();
    m_rows.shrink_to_fit();
}
