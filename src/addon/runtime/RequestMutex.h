#pragma once

#include <mutex>

// The one lock of the process around every request/reply exchange the addon makes, from any
// thread, so that at most one exchange is on the wire at a time. It guards the exchange only:
// nobody holds it while building a command, reading a reply or calling into JavaScript.
std::mutex& RequestMutex();
