// The resource catalogue of a module, as the project's resource compiler
// (tools/rc) emits it from a .rc script: what LoadStringA, LoadAcceleratorsA,
// LoadIconA and the dialog functions look resources up in.
#ifndef VELMORA_PLATFORM_USER32_RESOURCES_H
#define VELMORA_PLATFORM_USER32_RESOURCES_H

#include <stddef.h>
#include <stdint.h>

namespace vmres {

// A resource is named either by text (id < 0) or by number (name null).
struct String {
    unsigned id;
    const char* text;
};

struct DialogItem {
    const char* className;  // "BUTTON", "STATIC", "LISTBOX", ...
    const char* text;       // window text; for an icon static, the icon's name
    int id;
    uint32_t style;
    uint32_t exStyle;
    int x, y, cx, cy;  // dialog units
};

struct Dialog {
    const char* name;
    int id;
    uint32_t style;
    uint32_t exStyle;
    int x, y, cx, cy;       // dialog units
    const char* caption;
    const char* className;  // null: the platform's standard dialog class
    const char* menu;       // null: none
    const char* fontName;   // null: the system font
    int fontPointSize;
    const DialogItem* items;
    int itemCount;
};

struct Accelerator {
    uint16_t flags;  // FVIRTKEY, FSHIFT, FCONTROL, FALT; 0x80 on the last entry
    uint16_t key;
    uint16_t command;
};

struct AcceleratorTable {
    const char* name;
    int id;
    const Accelerator* entries;
    int count;
};

struct Icon {
    const char* name;
    int id;
    const unsigned char* data;  // the whole .ico file
    size_t size;
};

struct Catalogue {
    const String* strings;
    int stringCount;
    const Dialog* dialogs;
    int dialogCount;
    const AcceleratorTable* acceleratorTables;
    int acceleratorTableCount;
    const Icon* icons;
    int iconCount;
};

// The generated catalogue registers itself at start-up; a process has one.
void RegisterCatalogue(const Catalogue* catalogue);
const Catalogue* ModuleCatalogue();

// Look-ups by a resource name as the platform passes it: a text, or a
// number made with MAKEINTRESOURCEA. Null when absent.
const String* FindString(unsigned id);
const Dialog* FindDialog(const char* name);
const AcceleratorTable* FindAcceleratorTable(const char* name);
const Icon* FindIcon(const char* name);

}  // namespace vmres

#endif
