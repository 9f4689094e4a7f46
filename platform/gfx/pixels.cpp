#include "pixels.h"

#include <sys/mman.h>

namespace kpl {
namespace {

struct Mapping {
    void* address;
    size_t bytes;
};

const cairo_user_data_key_t kMappingKey{};

void Unmap(void* data)
{
    auto* mapping = static_cast<Mapping*>(data);
    munmap(mapping->address, mapping->bytes);
    delete mapping;
}

} // namespace

cairo_surface_t* CreatePixelSurface(cairo_format_t format, int width, int height)
{
    const int stride = cairo_format_stride_for_width(format, width);
    if (width <= 0 || height <= 0 || stride <= 0) return cairo_image_surface_create(format, width, height);
    const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(height);
    if (bytes < kMappedPixelBytes) return cairo_image_surface_create(format, width, height);
    void* address = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (address == MAP_FAILED) return cairo_image_surface_create(format, width, height);
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(static_cast<unsigned char*>(address), format, width, height, stride);
    auto* mapping = new Mapping{address, bytes};
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(surface, &kMappingKey, mapping, Unmap) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        Unmap(mapping);
        return cairo_image_surface_create(format, width, height);
    }
    return surface;
}

bool IsMappedPixelSurface(cairo_surface_t* surface)
{
    return surface != nullptr && cairo_surface_get_user_data(surface, &kMappingKey) != nullptr;
}

} // namespace kpl
