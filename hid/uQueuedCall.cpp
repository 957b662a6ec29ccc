#include "uQueuedCall.h"

#include <QCoreApplication>
#include <QEvent>

#include <utility>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace tessaro {

namespace {

void Released(void* address) noexcept
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(address);
#else
    (void)address;
#endif
}

void Acquired(void* address) noexcept
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(address);
#else
    (void)address;
#endif
}

const QEvent::Type kQueuedCallEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class TQueuedCallEvent final : public QEvent {
public:
    explicit TQueuedCallEvent(std::function<void()> call)
        : QEvent(kQueuedCallEvent)
        , Call(std::move(call))
    {
    }
    // Also when the event is dropped unrun: the call and what it holds are
    // destroyed on the receiver's thread.
    ~TQueuedCallEvent() override { Acquired(this); }
    TQueuedCallEvent(const TQueuedCallEvent&) = delete;
    TQueuedCallEvent& operator=(const TQueuedCallEvent&) = delete;

    std::function<void()> Call;
};

} // namespace

void TQueuedCallReceiver::Post(std::function<void()> call)
{
    auto* event = new TQueuedCallEvent(std::move(call));
    // The receiver too: event() reads the event's type before it knows the
    // event is one of these.
    Released(event);
    Released(this);
    // Takes ownership, also of an event it cannot deliver.
    QCoreApplication::postEvent(this, event);
}

bool TQueuedCallReceiver::event(QEvent* event)
{
    Acquired(this);
    if (event->type() != kQueuedCallEvent) {
        return QObject::event(event);
    }
    auto* call = static_cast<TQueuedCallEvent*>(event);
    Acquired(call);
    if (call->Call) {
        call->Call();
    }
    return true;
}

} // namespace tessaro
