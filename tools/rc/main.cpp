// vmrc INPUT.rc -o OUTPUT.cpp: the resource compiler of the Linux build.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "rc_emit.h"
#include "rc_parser.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: vmrc INPUT.rc -o OUTPUT.cpp\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string input, output;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-o") == 0) {
            if (i + 1 >= argc || !output.empty()) return Usage();
            output = argv[++i];
        } else if (argv[i][0] == '-' || !input.empty()) {
            return Usage();
        } else {
            input = argv[i];
        }
    }
    if (input.empty() || output.empty()) return Usage();

    vmrc::Catalogue catalogue;
    std::string error;
    if (!vmrc::ParseFile(input, &catalogue, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    size_t slash = input.find_last_of('/');
    std::string text = vmrc::EmitCatalogue(catalogue, slash == std::string::npos ? input : input.substr(slash + 1));

    // Written whole under a temporary name and then moved into place, so a
    // failed run never leaves half a file for the build to compile.
    std::string temp = output + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            std::fprintf(stderr, "%s: error: cannot write the output\n", output.c_str());
            std::remove(temp.c_str());
            return 1;
        }
    }
    if (std::rename(temp.c_str(), output.c_str()) != 0) {
        std::fprintf(stderr, "%s: error: cannot write the output\n", output.c_str());
        std::remove(temp.c_str());
        return 1;
    }
    return 0;
}
