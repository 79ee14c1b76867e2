// A SoundFont seen through a narrower preset table. FluidSynth keeps every
// zone of every preset it loads in memory (about 2 KB each, some 10 MB for
// a General MIDI set) and takes tens of milliseconds to build them; a song
// uses a handful of presets. A view is the same file with its preset table
// ("pdta") replaced: every preset header is still there, so FluidSynth's
// choice of preset (banks, drum channels, fallbacks) is the same as with
// the whole file, but only the presets asked for keep their zones and the
// instruments those use. The sample data is the file's own, at the same
// offsets, so FluidSynth's cache of loaded samples is shared by all views.
//
// FluidSynth reads a view through its own SoundFont loader, with file
// callbacks (NewLoader) that serve the view that the calling thread has
// named (Through) in place of the file's table.
#ifndef VELMORA_PLATFORM_WINMM_DEVICES_SF2_VIEW_H
#define VELMORA_PLATFORM_WINMM_DEVICES_SF2_VIEW_H

#include <fluidsynth.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace winmm::sf2view {

using Preset = std::pair<int, int>;  // (bank, program)

// The file's layout and its preset table, as read once.
struct Layout {
    std::string path;
    uint64_t tableAt = 0;  // where the pdta list starts: the last thing in the file
    // The table's nine parts, in the file's order: phdr pbag pmod pgen inst
    // ibag imod igen shdr, each without its chunk header.
    std::vector<uint8_t> part[9];
};

// Reads the layout; false (and no views) when the file is not a SoundFont
// laid out as the format describes, with its preset table last and every
// index within bounds. FluidSynth then reads the file as it is.
bool ReadLayout(const std::string& path, Layout* layout);

// The presets the file names, in the order of its headers.
std::vector<Preset> PresetsOf(const Layout& layout);

// A table with every preset header and the zones of `wanted` only (none:
// a table of names alone, for choosing presets), as a whole pdta list.
std::vector<uint8_t> BuildTable(const Layout& layout, const std::set<Preset>& wanted);

// The bytes of sample data that the zones of `presets` play (each sample
// counted once, with the words FluidSynth reads after it): what a view of
// those presets holds in memory once they are pinned.
uint64_t SampleBytes(const Layout& layout, const std::set<Preset>& presets);

struct View {
    const Layout* layout = nullptr;
    std::vector<uint8_t> table;
};

// A SoundFont loader for `settings` that reads files through the views
// named by Through on the loading thread, and files as they are otherwise.
// Added to a synthesiser with fluid_synth_add_sfloader, which owns it.
fluid_sfloader_t* NewLoader(fluid_settings_t* settings);

// While one lives, the file of `view` opened on this thread through such a
// loader is the view (null: the file itself).
class Through {
public:
    explicit Through(const View* view);
    ~Through();
    Through(const Through&) = delete;
    Through& operator=(const Through&) = delete;

private:
    const View* previous_;
};

}  // namespace winmm::sf2view

#endif
