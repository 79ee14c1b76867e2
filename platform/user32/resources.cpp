// The module's resource catalogue: the tables vmrc generated register
// themselves here, and the loaders look their resources up by name or number.
#include "user32/resources.h"

#include <windows.h>

#include <cstring>

namespace vmres {
namespace {

// Constant-initialised, so a catalogue that registers itself before main()
// never finds it unset later.
const Catalogue* g_catalogue = nullptr;

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameTextIgnoringCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (AsciiUpper(*a) != AsciiUpper(*b)) return false;
    return *a == *b;
}

// A name as the platform passes it: a number made with MAKEINTRESOURCEA,
// "#123" for the same number, or a text compared without regard to case.
struct Key {
    bool isNumber;
    unsigned number;
    const char* text;
};

bool MakeKey(const char* name, Key* key) {
    if (name == nullptr) return false;
    if (IS_INTRESOURCE(name)) {
        *key = {true, static_cast<unsigned>(reinterpret_cast<uintptr_t>(name)), nullptr};
        return true;
    }
    if (name[0] == '#' && name[1] != '\0') {
        unsigned value = 0;
        for (const char* p = name + 1; *p; ++p) {
            if (*p < '0' || *p > '9') return false;
            value = value * 10 + static_cast<unsigned>(*p - '0');
            if (value > 0xFFFF) return false;
        }
        *key = {true, value, nullptr};
        return true;
    }
    *key = {false, 0, name};
    return true;
}

template <typename Resource>
bool Matches(const Resource& r, const Key& key) {
    if (key.isNumber) return r.name == nullptr && r.id >= 0 && static_cast<unsigned>(r.id) == key.number;
    return r.name != nullptr && SameTextIgnoringCase(r.name, key.text);
}

template <typename Resource>
const Resource* Find(const Resource* list, int count, const char* name) {
    Key key;
    if (list == nullptr || !MakeKey(name, &key)) return nullptr;
    for (int i = 0; i < count; ++i)
        if (Matches(list[i], key)) return &list[i];
    return nullptr;
}

}  // namespace

void RegisterCatalogue(const Catalogue* catalogue) { g_catalogue = catalogue; }

const Catalogue* ModuleCatalogue() { return g_catalogue; }

const String* FindString(unsigned id) {
    const Catalogue* c = g_catalogue;
    if (c == nullptr || c->strings == nullptr) return nullptr;
    for (int i = 0; i < c->stringCount; ++i)
        if (c->strings[i].id == id) return &c->strings[i];
    return nullptr;
}

const Dialog* FindDialog(const char* name) {
    const Catalogue* c = g_catalogue;
    return c ? Find(c->dialogs, c->dialogCount, name) : nullptr;
}

const AcceleratorTable* FindAcceleratorTable(const char* name) {
    const Catalogue* c = g_catalogue;
    return c ? Find(c->acceleratorTables, c->acceleratorTableCount, name) : nullptr;
}

const Icon* FindIcon(const char* name) {
    const Catalogue* c = g_catalogue;
    return c ? Find(c->icons, c->iconCount, name) : nullptr;
}

}  // namespace vmres

// The module has one catalogue, so the instance handle only has to be one
// the program was given; it does not choose between tables.
int WINAPI LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax) {
    (void)instance;
    if (buffer == nullptr || bufferMax < 0) return 0;
    const vmres::String* s = vmres::FindString(id);
    if (bufferMax == 0) {
        // The platform's way of handing out the text itself, read-only and
        // unterminated as far as the caller may assume; the result is its length.
        if (s == nullptr) return 0;
        std::memcpy(buffer, &s->text, sizeof s->text);
        return static_cast<int>(std::strlen(s->text));
    }
    if (s == nullptr) {
        buffer[0] = '\0';
        return 0;
    }
    size_t length = std::strlen(s->text);
    size_t room = static_cast<size_t>(bufferMax) - 1;
    size_t copied = length < room ? length : room;
    std::memcpy(buffer, s->text, copied);
    buffer[copied] = '\0';
    return static_cast<int>(copied);
}
