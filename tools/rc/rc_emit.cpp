// The C++ form of a catalogue. Texts are written with octal escapes for
// every byte outside printable ASCII, so the tables hold the script's bytes
// exactly whatever the compiler's source character set is.
#include "rc_emit.h"

#include <cstdio>
#include <sstream>

namespace vmrc {

// The result includes the enclosing quotes. Zero bytes are kept, as the loop runs over the
// string's length and writes them as \000.
std::string CxxLiteral(const std::string& bytes) {
    std::string out = "\"";
    // Read as unsigned char, so that a byte such as 0xC3 reaches the format below as 195 and comes
    // out as \303, not as a negative number.
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '?') {
            out += "\\?";  // no trigraphs
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            // Three digits even for small values: a newline becomes \012. An octal escape ends
            // after three digits, so a digit that follows in the text cannot be drawn into it.
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    out += '"';
    return out;
}

namespace {

// Padded to eight digits, so 0x20 is written as 0x00000020u.
std::string Hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08Xu", v);
    return buf;
}

// A resource name as the two fields of a vmres record: name, id.
std::string NameFields(const ResourceName& n) {
    // The number 7 gives "nullptr, 7"; a text gives its literal and -1. A null name is therefore
    // what marks a numbered resource.
    if (n.isNumber) return "nullptr, " + std::to_string(n.number);
    return CxxLiteral(n.text) + ", -1";
}

// The flag decides, not the text: an empty caption in the script is written as "", a missing one
// as nullptr.
std::string OptionalText(bool present, const std::string& text) {
    return present ? CxxLiteral(text) : "nullptr";
}

}  // namespace

// Arrays are written before the tables that point to them, and kCatalogue after them all, since
// C++ needs a name declared before its use. A kind with no entries gets no array, because an empty
// one would not compile, and is entered as "nullptr, 0" instead.
std::string EmitCatalogue(const Catalogue& c, const std::string& sourceName) {
    std::ostringstream o;
    o << "// The resource catalogue compiled by vmrc from " << sourceName << ".\n"
      << "// Generated at build time; edit the script, not this file.\n"
      << "#include \"user32/resources.h\"\n\n"
      << "namespace {\n\n";

    if (!c.strings.empty()) {
        o << "const vmres::String kStrings[] = {\n";
        for (const StringEntry& s : c.strings) o << "    {" << s.id << "u, " << CxxLiteral(s.text) << "},\n";
        o << "};\n\n";
    }

    // The arrays are named by the dialog's position, kDialog0Items and so on. The loop that writes
    // kDialogs must count the same way, even past dialogs skipped here.
    for (size_t d = 0; d < c.dialogs.size(); ++d) {
        const DialogEntry& dialog = c.dialogs[d];
        if (dialog.controls.empty()) continue;
        o << "const vmres::DialogItem kDialog" << d << "Items[] = {\n";
        for (const ControlEntry& ctl : dialog.controls) {
            o << "    {" << CxxLiteral(ctl.className) << ", " << CxxLiteral(ctl.text) << ", " << ctl.id
              << ", " << Hex(ctl.style) << ", " << Hex(ctl.exStyle) << ", " << ctl.x << ", " << ctl.y
              << ", " << ctl.cx << ", " << ctl.cy << "},\n";
        }
        o << "};\n\n";
    }
    if (!c.dialogs.empty()) {
        o << "const vmres::Dialog kDialogs[] = {\n";
        for (size_t d = 0; d < c.dialogs.size(); ++d) {
            const DialogEntry& dialog = c.dialogs[d];
            // The values carry no field names, so their order has to be that of vmres::Dialog. The
            // fixed nullptr after the class is the menu, which the script reader refuses.
            o << "    {" << NameFields(dialog.name) << ", " << Hex(dialog.style) << ", "
              << Hex(dialog.exStyle) << ", " << dialog.x << ", " << dialog.y << ", " << dialog.cx << ", "
              << dialog.cy << ",\n     " << OptionalText(dialog.hasCaption, dialog.caption) << ", "
              << OptionalText(dialog.hasClass, dialog.className) << ", nullptr, "
              << OptionalText(dialog.hasFont, dialog.fontName) << ", " << dialog.fontPointSize << ",\n     ";
            // Has to agree with the skip above: a dialog without controls has no items array to
            // name.
            if (dialog.controls.empty()) o << "nullptr, 0},\n";
            else o << "kDialog" << d << "Items, " << dialog.controls.size() << "},\n";
        }
        o << "};\n\n";
    }

    // Unlike the dialogs, there is no case for an empty table, since the reader refuses one that
    // has no entries.
    for (size_t t = 0; t < c.acceleratorTables.size(); ++t) {
        const AcceleratorTableEntry& table = c.acceleratorTables[t];
        o << "const vmres::Accelerator kAccelerators" << t << "[] = {\n";
        // With four entries the mark goes on at e = 3, where flags of 0x0D become 0x8D.
        for (size_t e = 0; e < table.entries.size(); ++e) {
            const AcceleratorEntry& a = table.entries[e];
            // The platform marks the last entry of a compiled table.
            unsigned flags = a.flags | (e + 1 == table.entries.size() ? 0x80u : 0u);
            char buf[64];
            std::snprintf(buf, sizeof buf, "    {0x%02X, 0x%04X, %u},\n", flags, a.key, a.command);
            o << buf;
        }
        o << "};\n\n";
    }
    if (!c.acceleratorTables.empty()) {
        o << "const vmres::AcceleratorTable kAcceleratorTables[] = {\n";
        for (size_t t = 0; t < c.acceleratorTables.size(); ++t)
            o << "    {" << NameFields(c.acceleratorTables[t].name) << ", kAccelerators" << t << ", "
              << c.acceleratorTables[t].entries.size() << "},\n";
        o << "};\n\n";
    }

    for (size_t i = 0; i < c.icons.size(); ++i) {
        const IconEntry& icon = c.icons[i];
        o << "const unsigned char kIcon" << i << "Data[] = {";
        for (size_t b = 0; b < icon.data.size(); ++b) {
            // Starts a new line before bytes 0, 16, 32 and so on.
            if (b % 16 == 0) o << "\n   ";
            char buf[8];
            std::snprintf(buf, sizeof buf, " 0x%02X,", icon.data[b]);
            o << buf;
        }
        o << "\n};\n\n";
    }
    if (!c.icons.empty()) {
        o << "const vmres::Icon kIcons[] = {\n";
        // The size is left to the compiler through sizeof, so it cannot differ from the bytes
        // written above.
        for (size_t i = 0; i < c.icons.size(); ++i)
            o << "    {" << NameFields(c.icons[i].name) << ", kIcon" << i << "Data, sizeof kIcon" << i
              << "Data},\n";
        o << "};\n\n";
    }

    // Gives the pointer and count of one kind, such as "kStrings, 4", or "nullptr, 0" where no
    // array was written.
    auto table = [&](bool present, const char* name, size_t count) {
        std::ostringstream t;
        if (present) t << name << ", " << count;
        else t << "nullptr, 0";
        return t.str();
    };
    // The pairs must stay in the order of the fields in vmres::Catalogue: strings, dialogs,
    // accelerator tables, icons. The registration object comes last because it takes the address
    // of kCatalogue.
    o << "const vmres::Catalogue kCatalogue = {\n"
      << "    " << table(!c.strings.empty(), "kStrings", c.strings.size()) << ",\n"
      << "    " << table(!c.dialogs.empty(), "kDialogs", c.dialogs.size()) << ",\n"
      << "    " << table(!c.acceleratorTables.empty(), "kAcceleratorTables", c.acceleratorTables.size())
      << ",\n"
      << "    " << table(!c.icons.empty(), "kIcons", c.icons.size()) << ",\n"
      << "};\n\n"
      << "// Registered before main() runs, so every look-up finds the tables.\n"
      << "struct CatalogueRegistration {\n"
      << "    CatalogueRegistration() { vmres::RegisterCatalogue(&kCatalogue); }\n"
      << "} const registration;\n\n"
      << "}  // namespace\n";
    return o.str();
}

}  // namespace vmrc
