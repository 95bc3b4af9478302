#pragma once

#include "OxwServiceAPI.pb.h"
#include "addon/runtime/PrintFailure.h"

#include <string>
#include <vector>

class EventListenerWorker;

// One thing an event makes happen, in order: a text handed to JavaScript, a console line, or the
// answer to the service's headless-mode announcement.
struct ServiceEventStep {
    enum class Kind { Text, Console, DisableHeadlessMode };
    Kind kind;
    std::string text;
    LineEnds ends = LineEnds::Two;

    bool operator==(const ServiceEventStep&) const = default;
};

// What one event becomes, by its command type and its first entry, whatever channel it came on.
// Console lines are made safe for the console; texts for JavaScript stay exact.
std::vector<ServiceEventStep> ServiceEventSteps(
    const oxwservice::common::protobuf::APICommand& event);

// Runs the steps of the event: texts through the worker's mailbox, console lines on standard
// output.
void DispatchServiceEvent(
    const oxwservice::common::protobuf::APICommand* event, EventListenerWorker* worker);
