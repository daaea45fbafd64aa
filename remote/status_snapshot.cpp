#include "remote/status_snapshot.h"

#include <utility>

namespace remote {

void StatusBoard::publish(StatusSnapshot snapshot) {
    // The old snapshot is destroyed outside the lock.
    std::lock_guard lock(mutex_);
    std::swap(snapshot_, snapshot);
}

StatusSnapshot StatusBoard::read() const {
    std::lock_guard lock(mutex_);
    return snapshot_;
}

} // namespace remote
