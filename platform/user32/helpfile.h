// Where the help engine finds a help document. The program names its help
// file next to its executable; an installed program keeps its documents in
// a data folder of their own, so the engine, like the platform's, also
// searches its help folders for a file of that name.
#ifndef VELMORA_PLATFORM_USER32_HELPFILE_H
#define VELMORA_PLATFORM_USER32_HELPFILE_H

#include <string>
#include <vector>

namespace user32 {

// The host file the help engine shows for hostPath: hostPath itself when it
// is a file, else the first file of the same name in one of the folders,
// else hostPath unchanged (the help window then says it cannot be found).
std::string FindHelpFile(const std::string& hostPath, const std::vector<std::string>& folders);

// The help folders: the installed data folder, found from the executable's
// folder as the build laid them out (none in a build without one).
std::vector<std::string> HelpFolders();

}  // namespace user32

#endif
