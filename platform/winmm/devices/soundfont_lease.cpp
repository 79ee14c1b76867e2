/*
 * Passes a synthesiser or an error from the worker to a waiting song through the lease. Settle
 * fills the fields under the mutex and then publishes the state; TryTake polls that state without
 * blocking, while WaitSettled sleeps until it changes.
 */
#include "winmm/devices/soundfont_lease.h"

namespace winmm::soundfont {

bool Settle(Lease& lease, LeaseState state, MCIERROR error, fluid_synth_t* synth) {
    std::lock_guard<std::mutex> guard(lease.mutex);
    if (lease.returned) return false;
    lease.state = state;
    lease.error = error;
    lease.synth = state == LeaseState::kReady ? synth : nullptr;
    // The release store pairs with the acquire load in TryTake.
    lease.published.store(state, std::memory_order_release);
    lease.settled.notify_all();
    return state == LeaseState::kReady;
}

LeaseState TryTake(Lease& lease, fluid_synth_t** synth, MCIERROR* error) {
    if (lease.published.load(std::memory_order_acquire) == LeaseState::kWaiting) return LeaseState::kWaiting;
    std::unique_lock<std::mutex> guard(lease.mutex, std::try_to_lock);
    // A busy lock reads as still waiting, so the caller polls again instead of blocking.
    if (!guard.owns_lock()) return LeaseState::kWaiting;
    if (lease.state == LeaseState::kReady) *synth = lease.synth;
    if (lease.state == LeaseState::kFailed) *error = lease.error;
    return lease.state;
}

void WaitSettled(Lease& lease) {
    std::unique_lock<std::mutex> guard(lease.mutex);
    lease.settled.wait(guard, [&] { return lease.state != LeaseState::kWaiting; });
}

}  // namespace winmm::soundfont
