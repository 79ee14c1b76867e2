// The drawing objects of the stand-in: solid brushes, of which the program
// only uses the stock ones.
#ifndef VELMORA_PLATFORM_GDI32_GDI_H
#define VELMORA_PLATFORM_GDI32_GDI_H

#include <windows.h>

#include <cstdint>

namespace gdi {

// The colour (0x00RRGGBB) of a solid brush made here; false for a handle
// that is not one.
bool SolidBrushColour(HBRUSH brush, uint32_t* rgb);

}  // namespace gdi

#endif
