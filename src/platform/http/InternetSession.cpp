/*
 * Stores the agent string and the time limit of each step, which the inline getters hand back; the
 * access type is ignored.
 */
#include "platform/http/InternetSession.h"

namespace Http {

InternetSession::InternetSession(std::string agent, Access)
    : agent_(std::move(agent))
{ }

void InternetSession::setTimeout(Timeout which, uint32_t milliseconds)
{
    switch (which) {
    case Timeout::Connect:
        connectMs_ = milliseconds;
        break;
    case Timeout::ControlReceive:
        controlReceiveMs_ = milliseconds;
        break;
    // Both send kinds share one limit, so whichever is set last applies.
    case Timeout::ControlSend:
    case Timeout::DataSend:
        sendMs_ = milliseconds;
        break;
    case Timeout::DataReceive:
        dataReceiveMs_ = milliseconds;
        break;
    }
}

}  // namespace Http
