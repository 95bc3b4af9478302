// oxw-cli serve: plays a request/reply peer (the service, the pairing service) whose answers a
// test chooses per command type, and journals every request it received. It speaks the framing
// of the channels itself, on plain sockets, so that a fault of the product's messaging code is
// not hidden by the same fault here.
#include "ChannelArgument.h"
#include "MessageText.h"
#include "OxwServiceAPI.pb.h"
#include "Subcommand.h"
#include "common/messaging/ChannelRegistry.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <google/protobuf/util/json_util.h>
#include <map>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using oxwservice::common::protobuf::APICommand;
using oxwservice::common::protobuf::APIResponse;

// Requests above this are refused; the addon's largest commands are far below it.
constexpr int32_t kMaxRequestLength = 64 * 1024 * 1024;
// Bytes that are no APIResponse: a field of wire type 7, which does not exist.
constexpr char kGarbage[] = "\x0f\xff\xff";

enum class Action { Reply, Close, Empty, Garbage, Hang };

struct Rule {
    Action action = Action::Reply;
    std::string reply;  // the serialised APIResponse of Action::Reply
};

// The rules of the replies file: one line per command type, "TYPE ANSWER", where TYPE is a
// command type's name or number, or "*" for every type without a line of its own, and ANSWER
// is an APIResponse in text format or one of close (end the connection unanswered), empty (a
// reply of length 0), garbage (a reply that does not parse) or hang (never answer). Empty lines
// and lines starting with # are skipped. A type without a rule, and a request that does not
// parse, is answered ERROR_INVALID_COMMAND, as the service answers it.
class ReplyRules {
public:
    bool Load(const std::string& path, std::string& error)
    {
        std::ifstream in(path);
        if (!in) {
            error = "cannot read " + path;
            return false;
        }
        std::string line;
        int number = 0;
        while (std::getline(in, line)) {
            ++number;
            if (line.empty() || line[0] == '#')
                continue;
            const std::size_t space = line.find(' ');
            const std::string type = line.substr(0, space);
            const std::string answer = space == std::string::npos ? "" : line.substr(space + 1);
            Rule rule;
            if (!ParseAnswer(answer, rule)) {
                error = path + ":" + std::to_string(number) + ": unreadable answer";
                return false;
            }
            if (type == "*") {
                fallback_ = rule;
            } else if (const int value = CommandTypeValue(type); value >= 0) {
                rules_[value] = rule;
            } else {
                error = path + ":" + std::to_string(number) + ": unknown command type " + type;
                return false;
            }
        }
        return true;
    }

    const Rule& For(const APICommand* command) const
    {
        if (command == nullptr)
            return invalid_;
        const auto found = rules_.find(command->command_type());
        if (found != rules_.end())
            return found->second;
        return fallback_ ? *fallback_ : invalid_;
    }

private:
    static int CommandTypeValue(const std::string& type)
    {
        APICommand::CommandType value;
        if (APICommand::CommandType_Parse(type, &value))
            return value;
        char* end = nullptr;
        const long number = std::strtol(type.c_str(), &end, 10);
        return !type.empty() && *end == '\0' && number >= 0 && number <= INT32_MAX
            ? static_cast<int>(number)
            : -1;
    }

    static bool ParseAnswer(const std::string& answer, Rule& rule)
    {
        static const std::map<std::string, Action> kWords = {{"close", Action::Close},
            {"empty", Action::Empty}, {"garbage", Action::Garbage}, {"hang", Action::Hang}};
        if (const auto word = kWords.find(answer); word != kWords.end()) {
            rule.action = word->second;
            return true;
        }
        APIResponse response;
        return !answer.empty() && FromText(answer, response) && Serialize(response, rule.reply)
            && !rule.reply.empty();
    }

    std::map<int, Rule> rules_;
    std::optional<Rule> fallback_;
    Rule invalid_{Action::Reply, "\x08\x03"};
};

bool ReceiveAll(int fd, void* data, std::size_t length)
{
    auto* bytes = static_cast<char*>(data);
    while (length > 0) {
        const ssize_t got = ::recv(fd, bytes, length, 0);
        if (got <= 0)
            return false;
        bytes += got;
        length -= static_cast<std::size_t>(got);
    }
    return true;
}

bool SendAll(int fd, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t put = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (put <= 0)
            return false;
        sent += static_cast<std::size_t>(put);
    }
    return true;
}

std::string Framed(const std::string& payload)
{
    const auto length = static_cast<uint32_t>(payload.size());
    std::string frame(4, '\0');
    for (int index = 0; index < 4; ++index)
        frame[index] = static_cast<char>((length >> (8 * index)) & 0xff);
    return frame + payload;
}

std::string Hex(const std::string& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char byte : bytes) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0xf];
    }
    return hex;
}

// One journal line per request: its bytes in hexadecimal, a tab, and the command as JSON (with
// the schema's field names), or null when it does not parse.
void Journal(std::ofstream& journal, const std::string& request, const APICommand* command)
{
    std::string json = "null";
    if (command != nullptr) {
        google::protobuf::util::JsonPrintOptions options;
        options.preserve_proto_field_names = true;
        json.clear();
        if (!google::protobuf::util::MessageToJsonString(*command, &json, options).ok())
            json = "null";
    }
    journal << Hex(request) << '\t' << json << '\n';
    journal.flush();
}

int Listen(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Serves the connection's one request; false when the connection is to stay open unanswered.
bool Serve(int connection, const ReplyRules& rules, std::ofstream& journal)
{
    unsigned char header[4];
    if (!ReceiveAll(connection, header, sizeof header))
        return true;
    const int32_t length = static_cast<int32_t>(header[0] | (header[1] << 8) | (header[2] << 16)
        | (static_cast<uint32_t>(header[3]) << 24));
    if (length <= 0 || length > kMaxRequestLength)
        return true;
    std::string request(static_cast<std::size_t>(length), '\0');
    if (!ReceiveAll(connection, request.data(), request.size()))
        return true;
    APICommand command;
    const bool parsed = command.ParseFromString(request);
    Journal(journal, request, parsed ? &command : nullptr);
    const Rule& rule = rules.For(parsed ? &command : nullptr);
    switch (rule.action) {
    case Action::Reply:
        SendAll(connection, Framed(rule.reply));
        break;
    case Action::Empty:
        SendAll(connection, Framed(""));
        break;
    case Action::Garbage:
        SendAll(connection, Framed(std::string(kGarbage, sizeof kGarbage - 1)));
        break;
    case Action::Close:
        break;
    case Action::Hang:
        return false;
    }
    return true;
}

// Serves until it is killed; prints "listening PORT" once it accepts connections.
int RunServe(const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        return Fail("serve takes PORT|NAME");
    std::string repliesPath;
    std::string journalPath;
    for (size_t index = 1; index < arguments.size(); ++index) {
        const bool hasValue = index + 1 < arguments.size();
        if (arguments[index] == "--replies" && hasValue)
            repliesPath = arguments[++index];
        else if (arguments[index] == "--journal" && hasValue)
            journalPath = arguments[++index];
        else
            return Fail("unknown option " + arguments[index]);
    }
    if (repliesPath.empty() || journalPath.empty())
        return Fail("serve takes --replies FILE and --journal FILE");
    const std::string channel = ChannelFromArgument(arguments[0]);
    if (channel.empty())
        return Fail("unknown channel " + arguments[0]);
    const int port = ChannelRegistry::Instance().Lookup(channel);
    ReplyRules rules;
    std::string error;
    if (!rules.Load(repliesPath, error))
        return Fail(error);
    std::ofstream journal(journalPath, std::ios::app);
    if (!journal)
        return Fail("cannot write " + journalPath);
    const int listening = Listen(port);
    if (listening < 0)
        return Fail("cannot listen on port " + std::to_string(port));
    std::printf("listening %d\n", port);
    std::fflush(stdout);
    std::vector<int> hanging;
    for (;;) {
        const int connection = ::accept(listening, nullptr, nullptr);
        if (connection < 0)
            continue;
        if (Serve(connection, rules, journal)) {
            ::shutdown(connection, SHUT_WR);
            ::close(connection);
        } else {
            hanging.push_back(connection);
        }
    }
}

const SubcommandRegistration registration{
    "serve", "PORT|NAME --replies FILE --journal FILE", RunServe};

}  // namespace
