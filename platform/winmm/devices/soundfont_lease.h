// The owner types of the SoundFont library. A Lease is one song's claim on
// a synthesiser, shared by the song (which takes it once ready, never
// waiting) and the worker (which gets it ready). A Loan is the worker's
// hold on a player lent for a song while it is got ready: the player goes
// back to the library when the loan ends, whatever way the getting ready
// ends (an error, an exception), unless it is handed to the song.
#ifndef VELMORA_PLATFORM_WINMM_DEVICES_SOUNDFONT_LEASE_H
#define VELMORA_PLATFORM_WINMM_DEVICES_SOUNDFONT_LEASE_H

#include "winmm/devices/soundfont.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace winmm::soundfont {

struct Lease {
    int rate = 0;
    PresetWalk walk;  // walked once on the worker, then let go
    std::string hostPath;  // the song's file, to say why it cannot sound
    std::mutex mutex;
    std::condition_variable settled;
    LeaseState state = LeaseState::kWaiting;
    MCIERROR error = 0;
    fluid_synth_t* synth = nullptr;
    bool returned = false;  // the song is closed
    // The state, published by the worker once the lease is settled (after
    // the synthesiser and the error are in place): the audio thread looks
    // at it each block while it waits, without touching the lock.
    std::atomic<LeaseState> published{LeaseState::kWaiting};
};

// One of the library's synthesisers (soundfont.cpp).
struct Player;
// Gives a lent player back to the library, under its lock.
void GiveBack(Player* player);

class Loan {
public:
    Loan() = default;
    explicit Loan(Player* player) : player_(player) {}
    ~Loan() {
        if (player_) GiveBack(player_);
    }
    Loan(Loan&& other) noexcept : player_(std::exchange(other.player_, nullptr)) {}
    Loan& operator=(Loan&& other) noexcept {
        if (this != &other) {
            if (player_) GiveBack(player_);
            player_ = std::exchange(other.player_, nullptr);
        }
        return *this;
    }
    Loan(const Loan&) = delete;
    Loan& operator=(const Loan&) = delete;

    Player* get() const { return player_; }
    Player* operator->() const { return player_; }
    Player& operator*() const { return *player_; }
    explicit operator bool() const { return player_ != nullptr; }
    // The song has the player now; it comes back through Return.
    Player* Hand() { return std::exchange(player_, nullptr); }

private:
    Player* player_ = nullptr;
};

// Settles a lease on the worker: kReady with its synthesiser, or kFailed
// with the error. A lease whose song closed meanwhile is not settled: its
// synthesiser goes straight back (the returned callback, with the library's
// lock not held). True when the song has the synthesiser.
bool Settle(Lease& lease, LeaseState state, MCIERROR error, fluid_synth_t* synth);

}  // namespace winmm::soundfont

#endif
