/*
 * Carries out the discovery commands by storing settings in the shared DiscoveryPlan and, for ssdp
 * on and byebye, by having the responders announce. A command is tried against each form in turn,
 * and one that fits none falls through to a usage table at the end. The reply tells the caller
 * whether the command was done, was known but badly formed, or belongs to someone else. The file
 * also holds the formatting of GUIDs.
 */
#include "DiscoveryControl.h"

#include "ControlNumber.h"

#include <cstdio>
#include <cstdlib>

namespace simcam {

// The first three groups are stored with their low byte first and so are printed reversed, the
// rest in order. Bytes 00 to 0F give {03020100-0504-0706-0809-0A0B0C0D0E0F}, which is 38
// characters and fits the buffer with its terminating zero.
std::string GuidText(const std::uint8_t* b)
{
    char text[40];
    std::snprintf(text, sizeof text,
        "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[3], b[2], b[1],
        b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

DiscoveryControl::DiscoveryControl(
    DiscoveryPlan& plan, std::vector<std::unique_ptr<SsdpResponder>>& responders)
    : plan_(plan)
    , responders_(responders)
{ }

// Needs at least one word, since the first is read unchecked.
std::string DiscoveryControl::run(const std::vector<std::string>& words)
{
    const std::string& command = words[0];
    const std::string argument = words.size() > 1 ? words[1] : "";
    std::uint64_t value = 0;
    if (command == "pairing" && words.size() == 2
        && (argument == "refuse" || argument == "accept")) {
        plan_.setPairingRefused(argument == "refuse");
        return "ok";
    }
    if (command == "ssdp" && words.size() == 2 && (argument == "off" || argument == "on")) {
        plan_.setSsdpOn(argument == "on");
        // Switching on also announces every responder, while switching off announces nothing;
        // byebye is the way to switch off with a farewell.
        if (argument == "on") {
            for (const auto& responder : responders_) {
                responder->announceAlive();
            }
        }
        return "ok";
    }
    if (command == "byebye" && words.size() == 1) {
        plan_.setSsdpOn(false);
        for (const auto& responder : responders_) {
            responder->announceByebye();
        }
        return "ok";
    }
    if (command == "desc" && words.size() >= 3) {
        // Only a lone "absent" removes the element; "desc modelName absent now" sets the text
        // "absent now". Longer values are rejoined with single spaces.
        if (words.size() == 3 && words[2] == "absent") {
            plan_.setDescription(argument, {std::nullopt});
            return "ok";
        }
        std::string text = words[2];
        for (std::size_t i = 3; i < words.size(); ++i) {
            text += " " + words[i];
        }
        plan_.setDescription(argument, {text});
        return "ok";
    }
    if (command == "content-length" && words.size() == 2) {
        if (argument == "absent") {
            plan_.setContentLength(std::nullopt, true);
            return "ok";
        }
        // Text that is no number leaves the plan unchanged and falls through to the usage reply.
        if (ParseControlNumber(argument, &value)) {
            plan_.setContentLength(value, false);
            return "ok";
        }
    }
    if (command == "http-delay" && words.size() == 2 && ParseControlNumber(argument, &value)) {
        plan_.setHttpDelayMs(static_cast<std::uint32_t>(value));
        return "ok";
    }
    if (command == "body-size" && words.size() == 2 && ParseControlNumber(argument, &value)) {
        plan_.setBodySize(value);
        return "ok";
    }
    if (command == "location" && words.size() == 2) {
        plan_.setLocation(argument);
        return "ok";
    }
    static const std::pair<const char*, const char*> kUsage[]
        = {{"pairing", "refuse|accept"}, {"ssdp", "off|on"}, {"byebye", ""},
            {"desc", "FIELD VALUE...|absent"}, {"content-length", "N|absent"}, {"http-delay", "MS"},
            {"body-size", "N"}, {"location", "URL"}};
    // A name found here had arguments that fit no form above, so "ssdp maybe" gets "error: ssdp
    // off|on". An unlisted name gets the empty reply, which lets the caller try it elsewhere.
    for (const auto& [name, usage] : kUsage) {
        if (command == name) {
            return std::string("error: ") + name + (*usage ? " " : "") + usage;
        }
    }
    return {};
}

}  // namespace simcam
