// The window manager's value 0 and notification as another process sends them. The first byte
// picks the reader (even: the table, odd: a notification); the rest is the payload. Reading must
// take no record beyond the bytes, a table read back must write the same records again, and the
// free strip beside any two records' rectangles must be the first one or lie inside it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "KOMWindowManagerImpl.h"

namespace {

bool Finite(const KOSRECT& r)
{
    return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) && std::isfinite(r.bottom) &&
           std::fabs(r.left) < 1e6f && std::fabs(r.top) < 1e6f && std::fabs(r.right) < 1e6f && std::fabs(r.bottom) < 1e6f;
}

bool Same(const KOSRECT& a, const KOSRECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 65536) return 0;
    const uint8_t* payload = data + 1;
    const auto length = static_cast<uint32_t>(size - 1);
    if ((data[0] & 1) != 0) {
        uint32_t op = 0;
        KOM_WINDOW_GLOBAL record{};
        const bool ok = KOMDecodeWindowNotification(payload, length, &op, &record);
        if (ok != (length >= KOM_WINDOW_NOTIFICATION_SIZE)) std::abort();
        if (ok && KOMEncodeWindowNotification(op, record).size() != KOM_WINDOW_NOTIFICATION_SIZE) std::abort();
        return 0;
    }
    const std::vector<KOM_WINDOW_GLOBAL> table = KOMDecodeWindowTable(payload, length);
    if (length < 4 ? !table.empty() : table.size() > (length - 4) / KOM_WINDOW_RECORD_SIZE) std::abort();
    const std::vector<uint8_t> again = KOMEncodeWindowTable(table);
    const std::vector<KOM_WINDOW_GLOBAL> back = KOMDecodeWindowTable(again.data(), static_cast<uint32_t>(again.size()));
    if (back.size() != table.size() || again.size() < 32) std::abort();
    for (size_t i = 0; i < table.size(); ++i)
        if (std::memcmp(&back[i], &table[i], sizeof table[i]) != 0) std::abort();
    const KOSRECT screen{0, 0, 1920, 1080};
    for (size_t i = 0; i < table.size() && i < 8; ++i) {
        for (size_t j = 0; j < table.size() && j < 8; ++j) {
            const KOSRECT a = table[i].rect, b = table[j].rect;
            if (!Finite(a) || !Finite(b)) continue;
            const KOSRECT n = KOMLargestFreeStrip(a, b, screen);
            if (Same(n, a)) continue;
            // A strip keeps three of the sides of `a`.
            const int kept = (n.left == a.left) + (n.top == a.top) + (n.right == a.right) + (n.bottom == a.bottom);
            if (kept < 3) std::abort();
        }
    }
    return 0;
}
