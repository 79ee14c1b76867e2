// Stock objects: the platform's fixed brushes, never created or released
// by the program.
#include "gdi32/gdi.h"

namespace gdi {
namespace {

struct Brush {
    uint32_t rgb;
};

// In the order of the platform's stock object numbers 0 to 4.
Brush stockBrushes[] = {
    {0xFFFFFF},  // WHITE_BRUSH
    {0xC0C0C0},  // LTGRAY_BRUSH
    {0x808080},  // GRAY_BRUSH
    {0x404040},  // DKGRAY_BRUSH
    {0x000000},  // BLACK_BRUSH
};

}  // namespace

bool SolidBrushColour(HBRUSH brush, uint32_t* rgb) {
    for (const Brush& b : stockBrushes) {
        if (reinterpret_cast<const void*>(&b) == reinterpret_cast<const void*>(brush)) {
            *rgb = b.rgb;
            return true;
        }
    }
    return false;
}

}  // namespace gdi

extern "C" HGDIOBJ WINAPI GetStockObject(int object) {
    constexpr int count = sizeof(gdi::stockBrushes) / sizeof(gdi::stockBrushes[0]);
    if (object < 0 || object >= count) return nullptr;
    return &gdi::stockBrushes[object];
}
