#pragma once

#include <QObject>

#include <functional>

namespace tessaro {

// Runs calls on the thread of this object's event loop; any thread may post.
// A call still queued when the receiver is destroyed is dropped unrun.
//
// Posting and delivery meet inside Qt's event queue, whose locks
// ThreadSanitizer cannot see (Qt is not built with it). Each posted event is
// therefore released to it before the post and acquired on delivery, which is
// what the queue guarantees: everything the poster did before posting happens
// before the call.
class TQueuedCallReceiver final : public QObject {
public:
    using QObject::QObject;

    void Post(std::function<void()> call);

protected:
    bool event(QEvent* event) override;
};

} // namespace tessaro
