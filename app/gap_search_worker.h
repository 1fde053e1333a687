// The search of a whole gap on a thread of its own, so that the windows
// keep painting and answering while every sector of the gap is read.
#pragma once

#include <QObject>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "recovery/gap_search.h"

namespace mosswick {

class GapSearchWorker : public QObject {
    Q_OBJECT
public:
    // `devices` must allow a second thread (disk/drive.h); the search opens
    // a drive of its own and never writes.
    GapSearchWorker(Devices& devices, GapSearchPlan plan, QObject* parent = nullptr);
    // Cancels a search still running and waits for it: within one read.
    ~GapSearchWorker() override;

    void Start();
    // Asks the search to stop before its next read; finished() follows.
    void Cancel();
    void CancelAndWait();
    bool CancelRequested() const { return cancel_.load(); }
    bool IsRunning() const;

    // Read by the window thread at its own pace, while the search runs.
    std::uint64_t BytesDone() const { return done_.load(std::memory_order_relaxed); }
    std::uint64_t TotalBytes() const { return total_.load(std::memory_order_relaxed); }
    std::size_t ReadFailureCount() const { return failures_.load(std::memory_order_relaxed); }
    std::size_t VolumesFound() const { return volumes_.load(std::memory_order_relaxed); }
    // The parts that could not be read so far, in the order met.
    std::vector<finder::ReadFailure> ReadFailures() const;
    std::uint32_t SectorSize() const { return plan_.sectorSize; }

    // The search's outcome, once finished() has been emitted.
    GapSearchOutcome TakeOutcome();

signals:
    // Emitted on the window thread's side (queued) when the search ended,
    // however it ended.
    void finished();

private:
    Devices& devices_;
    const GapSearchPlan plan_;
    std::atomic<bool> cancel_{false};
    std::atomic<std::uint64_t> done_{0};
    std::atomic<std::uint64_t> total_;  // the gap's length, or what of it the drive holds
    std::atomic<std::size_t> failures_{0};
    std::atomic<std::size_t> volumes_{0};
    mutable std::mutex failureListMutex_;
    std::vector<finder::ReadFailure> failureList_;  // guarded by failureListMutex_
    GapSearchOutcome outcome_;                      // written by the thread, read after it ended
    std::unique_ptr<QThread> thread_;
};

}  // namespace mosswick
