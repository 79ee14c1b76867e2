// Writes a Catalogue as a C++ source file: the vmres tables and a static
// object that registers them when the program starts.
#ifndef VELMORA_TOOLS_RC_RC_EMIT_H
#define VELMORA_TOOLS_RC_RC_EMIT_H

#include <string>

#include "rc_model.h"

namespace vmrc {

// sourceName is named in the file's opening comment only.
std::string EmitCatalogue(const Catalogue& catalogue, const std::string& sourceName);

// A C++ string literal holding exactly the given bytes.
std::string CxxLiteral(const std::string& bytes);

}  // namespace vmrc

#endif
