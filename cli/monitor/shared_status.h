// The one hand-over between the monitor's loop and the page's threads: the loop publishes a
// whole status, a reader takes the latest. The lock is held for a pointer's swap or copy
// only, so a client however slow never holds up a reading.
#pragma once

#include "cli/monitor/station_status.h"

#include <memory>
#include <mutex>

class SharedStatus {
public:
    void publish(StationStatus status) {
        auto next = std::make_shared<const StationStatus>(std::move(status));
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_status.swap(next);
    }
    [[nodiscard]] StationStatus latest() const {
        std::shared_ptr<const StationStatus> current;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            current = m_status;
        }
        return current ? *current : StationStatus{};
    }

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<const StationStatus> m_status;
};
