#pragma once

#include <QThreadPool>

namespace tessaro::test {

// Qt converts large images in slices on its thread pool, handed over through
// locks ThreadSanitizer cannot see. Under ThreadSanitizer the pool gets one
// thread, which keeps its threads from meeting each other in Qt's unnamed
// internals that no suppression can name (tests/tsan.supp has the rest).
// Call after the application object exists.
inline void PrepareQtForThreadSanitizer()
{
#if defined(__SANITIZE_THREAD__)
    QThreadPool::globalInstance()->setMaxThreadCount(1);
#endif
}

} // namespace tessaro::test
