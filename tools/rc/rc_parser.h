// Reads a resource script (and the headers it includes) into a Catalogue.
// The script language is the subset the program's own script uses: plain
// #define lines in headers, LANGUAGE, STRINGTABLE, DIALOG with CONTROL
// statements, ACCELERATORS and ICON. Anything else is refused with a
// message that names the file and line.
#ifndef VELMORA_TOOLS_RC_RC_PARSER_H
#define VELMORA_TOOLS_RC_RC_PARSER_H

#include <string>

#include "rc_model.h"

namespace vmrc {

// Reads the script at path. Includes and icon files are looked up relative
// to the folder of the file that names them. On failure returns false and
// sets error to "file:line: error: message".
bool ParseFile(const std::string& path, Catalogue* out, std::string* error);

// The same for a script given as text; fileName is used in messages and as
// the place that relative includes and icon files are looked up from.
bool ParseText(const std::string& text, const std::string& fileName, Catalogue* out,
               std::string* error);

}  // namespace vmrc

#endif
