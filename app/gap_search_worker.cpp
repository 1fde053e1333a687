/*
 * Runs SearchPreparedGap on a QThread owned by the worker. The search's callbacks store progress,
 * found volumes and failure counts in atomics that the window thread polls. Read failures are also
 * added to a mutex-guarded list, because they are copied out whole. TakeOutcome waits for the
 * thread before moving the outcome out, and the destructor cancels and waits so the thread never
 * uses this after the object is gone.
 */
#include "app/gap_search_worker.h"

#include <utility>

namespace mosswick {

GapSearchWorker::GapSearchWorker(Devices& devices, GapSearchPlan plan, QObject* parent)
    : QObject(parent),
      devices_(devices),
      plan_(std::move(plan)),
      total_(plan_.gap.end - plan_.gap.start) {}

GapSearchWorker::~GapSearchWorker() { CancelAndWait(); }

void GapSearchWorker::Start() {
    // A second Start does nothing, even after the search has finished.
    if (thread_) return;
    thread_.reset(QThread::create([this] {
        GapSearchOptions options;
        options.cancel = &cancel_;
        options.onProgress = [this](std::uint64_t done, std::uint64_t total) {
            total_.store(total, std::memory_order_relaxed);
            done_.store(done, std::memory_order_relaxed);
        };
        options.onReadFailure = [this](const finder::ReadFailure& failure) {
            {
                const std::lock_guard<std::mutex> lock(failureListMutex_);
                failureList_.push_back(failure);
            }
            failures_.fetch_add(1, std::memory_order_relaxed);
        };
        options.onFound = [this](std::size_t volumes) {
            volumes_.store(volumes, std::memory_order_relaxed);
        };
        outcome_ = SearchPreparedGap(devices_, plan_, options);
    }));
    // QThread::finished is emitted on the search's thread; the connection
    // to this object (living on the window thread) queues it.
    connect(thread_.get(), &QThread::finished, this, &GapSearchWorker::finished);
    thread_->start();
}

void GapSearchWorker::Cancel() { cancel_.store(true); }

void GapSearchWorker::CancelAndWait() {
    if (!thread_) return;
    Cancel();
    thread_->wait();
}

std::vector<finder::ReadFailure> GapSearchWorker::ReadFailures() const {
    const std::lock_guard<std::mutex> lock(failureListMutex_);
    return failureList_;
}

bool GapSearchWorker::IsRunning() const { return thread_ && !thread_->isFinished(); }

GapSearchOutcome GapSearchWorker::TakeOutcome() {
    // wait() orders the thread's writes before these reads.
    if (thread_) thread_->wait();
    return std::move(outcome_);
}

}  // namespace mosswick
