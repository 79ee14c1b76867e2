// What vmrc reads out of a resource script: the catalogue of one module, in
// plain C++ values, before it is written out as C++ tables.
#ifndef VELMORA_TOOLS_RC_RC_MODEL_H
#define VELMORA_TOOLS_RC_RC_MODEL_H

#include <cstdint>
#include <string>
#include <vector>

namespace vmrc {

// A resource name: a text (upper-cased, as the platform compares names) or
// a number.
struct ResourceName {
    bool isNumber = false;
    std::string text;
    unsigned number = 0;
};

struct StringEntry {
    unsigned id = 0;
    std::string text;
};

struct ControlEntry {
    std::string text;
    int id = 0;
    std::string className;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
};

struct DialogEntry {
    ResourceName name;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    bool hasCaption = false;
    std::string caption;
    bool hasClass = false;
    std::string className;
    bool hasFont = false;
    int fontPointSize = 0;
    std::string fontName;
    std::vector<ControlEntry> controls;
};

struct AcceleratorEntry {
    uint16_t flags = 0;  // the end-of-table mark is added when the table is written
    uint16_t key = 0;
    uint16_t command = 0;
};

struct AcceleratorTableEntry {
    ResourceName name;
    std::vector<AcceleratorEntry> entries;
};

struct IconEntry {
    ResourceName name;
    std::string fileName;
    std::vector<unsigned char> data;
};

struct Catalogue {
    unsigned language = 0;
    unsigned subLanguage = 0;
    std::vector<StringEntry> strings;
    std::vector<DialogEntry> dialogs;
    std::vector<AcceleratorTableEntry> acceleratorTables;
    std::vector<IconEntry> icons;
};

}  // namespace vmrc

#endif
