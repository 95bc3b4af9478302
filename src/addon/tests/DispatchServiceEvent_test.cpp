/*
 * Feeds text-format protobuf commands to ServiceEventSteps and checks the ordered steps that come
 * back. A case pairs a command's text with its expected steps: StepsOf parses and converts the
 * text, while Text and Console build the expectation. Whole vectors are compared, so a missing,
 * extra or reordered step fails just as a wrong string does.
 */
#include "addon/events/DispatchServiceEvent.h"

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using oxwservice::common::protobuf::APICommand;
using Kind = ServiceEventStep::Kind;

ServiceEventStep Text(std::string text)
{
    return {Kind::Text, std::move(text)};
}

// Two line ends are the default here; the frame-available line is the exception and asks for One.
ServiceEventStep Console(std::string text, LineEnds ends = LineEnds::Two)
{
    return {Kind::Console, std::move(text), ends};
}

struct EventCase {
    const char* event;
    std::vector<ServiceEventStep> steps;
};

std::vector<ServiceEventStep> StepsOf(const char* text)
{
    APICommand event;
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. Text that does not parse marks the test failed and the conversion still
    // runs.
    EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &event)) << text;
    return ServiceEventSteps(event);
}

TEST(DispatchServiceEventTest, DisconnectionsByConnectionTypeAndDefaultScene)
{
    // Without a capture device the scene event replaces the plain disconnection: 1 gives REMOVED,
    // 2 gives RE_ADDED, one pair of steps either way. A capture device reports its disconnection
    // first and adds the scene event as a second pair. Its disconnection line on the console has
    // '$' after the event name and '-' between the names. Empty names keep their separators, hence
    // "$$" and "$-".
    const EventCase cases[] = {
        {"cameras { event: DISCONNECTED model_name: 'M' serial_number: 'S' }",
            {Text("DISCONNECTED$M$S"), Console("DISCONNECTED-M-S")}},
        {"cameras { event: DISCONNECTED model_name: 'M' serial_number: 'S' "
         "default_scene_event: 1 }",
            {Text("DEFAULT_SCENE_REMOVED$M$S"), Console("DEFAULT_SCENE_REMOVED-M-S")}},
        {"cameras { event: DISCONNECTED model_name: 'M' serial_number: 'S' "
         "default_scene_event: 2 }",
            {Text("DEFAULT_SCENE_RE_ADDED$M$S"), Console("DEFAULT_SCENE_RE_ADDED-M-S")}},
        {"cameras { event: DISCONNECTED model_name: 'D' serial_number: 'E' "
         "connection_type: CAPTURE_DEVICE default_scene_event: 1 }",
            {Text("CAPTURE_DEVICE_DISCONNECTED$D$E"), Console("CAPTURE_DEVICE_DISCONNECTED$D-E"),
                Text("CAPTURE_DEVICE_REMOVED$D$E"), Console("CAPTURE_DEVICE_REMOVED-D-E")}},
        {"cameras { event: DISCONNECTED model_name: 'D' serial_number: 'E' "
         "connection_type: CAPTURE_DEVICE default_scene_event: 2 }",
            {Text("CAPTURE_DEVICE_DISCONNECTED$D$E"), Console("CAPTURE_DEVICE_DISCONNECTED$D-E"),
                Text("DEFAULT_SCENE_RE_ADDED$D$E"), Console("DEFAULT_SCENE_RE_ADDED-D-E")}},
        {"cameras { event: DISCONNECTED connection_type: CAPTURE_DEVICE }",
            {Text("CAPTURE_DEVICE_DISCONNECTED$$"), Console("CAPTURE_DEVICE_DISCONNECTED$-")}},
        {"cameras { event: CONNECTED model_name: 'M' serial_number: 'S' }",
            {Text("CONNECTED$M$S"), Console("CONNECTED-M-S")}},
    };
    for (const EventCase& c : cases) {
        // The rows hold only the camera field, so the command type is put in front here.
        const std::string event = std::string("command_type: CAMERA_EVENT ") + c.event;
        EXPECT_EQ(StepsOf(event.c_str()), c.steps) << c.event;
    }
}

TEST(DispatchServiceEventTest, FrameAvailableNamesItsScenes)
{
    // The height of -1 must print with its sign. Each scene id is followed by a space, so the list
    // "3 12 " ends in one.
    EXPECT_EQ(StepsOf("command_type: CAMERA_EVENT cameras { event: FRAME_AVAILABLE "
                      "model_name: 'M' serial_number: 'S' frame_width: 640 frame_height: -1 } "
                      "scenes { id: 3 } scenes { id: 12 }"),
        (std::vector<ServiceEventStep>{Text("FRAME_AVAILABLE$M$S$frame available 640x-1"),
            Console("M (S) frame available 640x-1", LineEnds::One), Console("in scenes: 3 12 ")}));
}

TEST(DispatchServiceEventTest, OtherKindsPrintTheirLineOnly)
{
    // A stream request without a known event gets its own kind's line, but a command with no
    // request at all falls through to the general line, as the empty command does. A scene event
    // gives no steps, and headless mode gives a step with no text.
    const EventCase cases[] = {
        {"command_type: STREAM_REQUEST_EVENT stream_requests { host_pid: 1 }",
            {Console("unrecognized stream request event")}},
        {"command_type: STREAM_REQUEST_EVENT", {Console("[addon] unrecognized or invalid event")}},
        {"command_type: INPUT_STREAM_EVENT input_streams { id: 1 }",
            {Console("unrecognized input stream event")}},
        {"command_type: STREAM_DECK_EVENT stream_deck { event: ACTIONS_STATE }",
            {Console("unrecognized stream deck event")}},
        {"command_type: SCENE_EVENT scenes { id: 1 }", {}},
        {"command_type: SERVICE_HEADLESS_MODE_EVENT", {{Kind::DisableHeadlessMode, {}}}},
        {"", {Console("[addon] unrecognized or invalid event")}},
    };
    for (const EventCase& c : cases) {
        EXPECT_EQ(StepsOf(c.event), c.steps) << c.event;
    }
}

}  // namespace
