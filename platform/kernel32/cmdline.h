// The process's command line in the form the program expects: the
// arguments joined by blanks, each in Windows form.
#ifndef VELMORA_PLATFORM_KERNEL32_CMDLINE_H
#define VELMORA_PLATFORM_KERNEL32_CMDLINE_H

#include <string>
#include <vector>

namespace kernel32 {

// The executable's full path first, then each argument: one that names an
// existing file (a host path, or a Windows path the resolver finds) becomes
// its full Windows path, as the platform's shell passes files, so that a
// later change of the current directory cannot break it; any other argument
// is given in Windows form too, relative staying relative. A name that no
// Windows name can hold is given by its 8.3 short name. Arguments holding
// blanks, and empty ones, are put in double quotes; a double quote inside
// one is written \" (with the backslashes before it doubled), the
// platform's convention.
std::string BuildCommandLine(const std::string& executableHostPath,
                             const std::vector<std::string>& arguments);

// The arguments as they are, joined by blanks: the one path the program
// takes a command line of several words for (everything after its name).
std::string JoinedArguments(const std::vector<std::string>& arguments);
// One argument quoted as above, when it needs it.
std::string QuoteArgument(const std::string& argument);

// The arguments after argv[0] of this process, from /proc/self/cmdline.
std::vector<std::string> ProcessArguments();
// The program's command arguments from now on (before its start reads
// them): the command line becomes the executable's path and these.
void SetProgramArguments(const std::vector<std::string>& arguments);

}  // namespace kernel32

#endif
