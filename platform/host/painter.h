// The drawing surface that window procedures of the built-in controls paint
// on. The host implements it with the desktop's native widget style, so the
// controls look like the desktop's own; user32 never sees the toolkit. Part
// of the host's interface (host.h takes its fonts and colours), in user32's
// names, which user32 paints with.
#ifndef VELMORA_PLATFORM_HOST_PAINTER_H
#define VELMORA_PLATFORM_HOST_PAINTER_H

#include <windows.h>

#include <cstdint>
#include <string>

namespace user32 {

// 0x00RRGGBB.
using Rgb = uint32_t;

// How a control should look; not every control uses every field.
struct Look {
    bool enabled = true;
    bool focused = false;
    bool pressed = false;
    bool isDefault = false;
    bool checked = false;
};

// A font that a window paints its text with: the system font when name is
// empty, else a named face at a point size.
struct FontSpec {
    std::string name;
    int pointSize = 0;
    bool operator==(const FontSpec& o) const { return name == o.name && pointSize == o.pointSize; }
};

class Painter {
public:
    virtual ~Painter() = default;

    // Every coordinate below is relative to the window being painted; the
    // tree painter moves the origin and the clip to each window in turn.
    virtual void SetWindow(const RECT& topLevelRect, const RECT& clip) = 0;
    virtual void SetFont(const FontSpec& font) = 0;

    virtual void FillRect(const RECT& r, Rgb colour) = 0;
    virtual void PushButton(const RECT& r, const std::string& text, const Look& look) = 0;
    virtual void CheckBox(const RECT& r, const std::string& text, const Look& look) = 0;
    virtual void GroupBox(const RECT& r, const std::string& text, const Look& look) = 0;
    // Left-aligned text that wraps at word boundaries; '&' underlines the
    // next letter, "&&" is one ampersand.
    virtual void Text(const RECT& r, const std::string& text, const Look& look) = 0;
    virtual void Icon(const RECT& r, HICON icon) = 0;
    // The sunken frame of a list or edit field, and its inside.
    virtual void SunkenFrame(const RECT& r, const Look& look) = 0;
    virtual void ListRow(const RECT& r, const std::string& text, bool selected, bool focusedRow,
                         const Look& look) = 0;
    // A vertical scroll bar; the values are rows.
    virtual void VScrollBar(const RECT& r, int maximum, int page, int value, const Look& look) = 0;
};

}  // namespace user32

#endif
