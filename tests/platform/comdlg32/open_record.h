// What the open-file tests share: a temporary folder of small songs and the
// record the program fills in before it asks for songs.
#pragma once

#include <commdlg.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <initializer_list>
#include <string>

namespace open_record {

// A new folder under /tmp named after `pattern` (ending in XXXXXX).
inline std::string MakeFolder(const char* pattern)
{
    std::string name = pattern;
    return mkdtemp(&name[0]);
}

// One-byte files of these names in `folder`.
inline void WriteSongs(const std::string& folder, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        std::ofstream(folder + "/" + name).put('x');
}

// The program's record: its three filters with the first chosen, several
// names at once into `file`, existing files only.
template <std::size_t N>
void Fill(OPENFILENAMEA& ofn, char (&file)[N])
{
    std::memset(&ofn, 0, sizeof ofn);
    std::memset(file, 0, N);
    ofn.lStructSize = 76;
    ofn.lpstrFilter = "MIDI (*.rmi;*.mid)\0*.rmi;*.mid\0Sounds (*.wav)\0*.wav\0All Files (*.*)\0*.*\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = N;
    ofn.Flags = OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST;
}

}  // namespace open_record
