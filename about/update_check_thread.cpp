#include "about/update_check_thread.h"

#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace mosswick {
namespace {

// The event loop's exit code for "the work has ended".
constexpr int kWorkEnded = 1;
// How often the loop looks whether the work has ended, in case the
// worker's own wake-up was taken by another loop.
constexpr int kDonePollMs = 100;

struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    int result = 0;
    std::optional<MessageAnswer> answer;
    std::atomic<bool> cancel{false};

    bool Done() {
        const std::lock_guard lock(mutex);
        return done;
    }
};

// The answer a message gets when nobody is left to give one: its escape.
MessageAnswer EscapeAnswer(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::YesNo: return MessageAnswer::No;
        case MessageButtons::OkCancel: return MessageAnswer::Cancel;
        case MessageButtons::Ok: break;
    }
    return MessageAnswer::Ok;
}

// The worker's sink: hands each message to the GUI thread and waits.
class GuiThreadSink : public MessageSink {
public:
    GuiThreadSink(std::shared_ptr<Shared> shared, QObject& guiContext, MessageSink& guiSink)
        : shared_(std::move(shared)), context_(guiContext), gui_(guiSink) {}

    MessageAnswer Show(const Message& message) override {
        {
            const std::lock_guard lock(shared_->mutex);
            shared_->answer.reset();
        }
        // Runs in the GUI thread's loop. Should the run end first, the call
        // is dropped with `context_`.
        QMetaObject::invokeMethod(
            &context_,
            [shared = shared_, &gui = gui_, message] {
                const MessageAnswer answer = gui.Show(message);
                const std::lock_guard lock(shared->mutex);
                shared->answer = answer;
                shared->changed.notify_all();
            },
            Qt::QueuedConnection);
        std::unique_lock lock(shared_->mutex);
        shared_->changed.wait(lock, [&] { return shared_->answer || shared_->cancel; });
        return shared_->answer ? *shared_->answer : EscapeAnswer(message.buttons);
    }

private:
    std::shared_ptr<Shared> shared_;
    QObject& context_;
    MessageSink& gui_;
};

}  // namespace

int RunOffGuiThread(const UpdateCheckWork& work, MessageSink& guiSink) {
    auto shared = std::make_shared<Shared>();
    QObject context;
    QEventLoop loop;
    GuiThreadSink sink(shared, context, guiSink);

    std::thread worker([&] {
        const int result = work(sink, shared->cancel);
        {
            const std::lock_guard lock(shared->mutex);
            shared->done = true;
            shared->result = result;
        }
        QMetaObject::invokeMethod(
            &context, [&loop] { loop.exit(kWorkEnded); }, Qt::QueuedConnection);
    });

    QTimer donePoll;
    QObject::connect(&donePoll, &QTimer::timeout, &loop, [&] {
        if (shared->Done()) loop.exit(kWorkEnded);
    });
    donePoll.start(kDonePollMs);

    bool quitting = false;
    while (!shared->Done()) {
        if (loop.exec() != kWorkEnded && !shared->Done()) {
            quitting = true;
            break;
        }
    }
    if (quitting) {
        {
            const std::lock_guard lock(shared->mutex);
            shared->cancel = true;
        }
        shared->changed.notify_all();
    }
    worker.join();
    return quitting ? kUpdateCheckCancelled : shared->result;
}

}  // namespace mosswick
