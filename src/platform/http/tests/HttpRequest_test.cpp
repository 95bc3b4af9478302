/*
 * Runs HttpRequest against a loopback server that plays back fixed bytes, to check body framing,
 * header parsing and the error codes. Each test makes a CannedServer, whose thread serves a single
 * connection, then calls Fetch, which sends one GET and collects the outcome in a Fetched for the
 * test to compare. Since a server answers just once, the table-driven tests build a new one for
 * each case.
 */
#include "platform/http/HttpRequest.h"

#include "platform/Win32Error.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace Http;

namespace {

// A one-shot peer on 127.0.0.1: takes one connection, keeps the request, answers with the
// canned bytes and closes (or stays silent when told to).
class CannedServer {
public:
    // Listens before the thread starts, so a client may connect as soon as the constructor
    // returns; the connection waits in the backlog until serve() accepts it.
    explicit CannedServer(std::string answer, bool silent = false)
        : answer_(std::move(answer))
        , silent_(silent)
    {
        listening_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listening_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listening_, 1);
        // The zeroed address asks for port 0, so the kernel picks a free one, and getsockname
        // tells which.
        socklen_t length = sizeof address;
        ::getsockname(listening_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // The shutdown wakes an accept that no client ever reached, which would otherwise block the
    // join forever. The descriptor is closed only after the join, as the thread may still be using
    // it.
    ~CannedServer()
    {
        ::shutdown(listening_, SHUT_RDWR);
        thread_.join();
        ::close(listening_);
    }
    uint16_t port() const { return port_; }
    // Filled by the server thread without a lock, so look at it only after an answer has arrived:
    // appending ends before the answer is sent.
    const std::string& request() const { return request_; }

private:
    void serve()
    {
        const int client = ::accept(listening_, nullptr, nullptr);
        if (client < 0) {
            return;
        }
        char block[1024];
        // The request may come in several pieces, so the blank line is searched for in all the
        // text gathered so far, which also finds one split between two pieces.
        while (request_.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = ::recv(client, block, sizeof block, 0);
            if (got <= 0) {
                break;
            }
            request_.append(block, static_cast<std::size_t>(got));
        }
        // A silent server waits here for the client to give up. Closing at once would show the
        // client an ended connection instead of a time-out.
        if (silent_) {
            ::recv(client, block, sizeof block, 0);
        } else {
            ::send(client, answer_.data(), answer_.size(), MSG_NOSIGNAL);
        }
        ::close(client);
    }

    std::string answer_;
    bool silent_;
    int listening_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
    std::string request_;
};

// The outcome of one exchange. After a failed send only sent and error are filled in, so readOk is
// still true then and tells nothing about a body.
struct Fetched {
    bool sent = false;
    int status = 0;
    bool hasLength = false;
    uint64_t length = 0;
    bool readOk = true;
    std::string body;
    uint32_t error = 0;
};

Fetched Fetch(const InternetSession& session, uint16_t port, const std::string& object = "/d.xml")
{
    Fetched result;
    HttpRequest request(HttpConnection{&session, "127.0.0.1", port}, "GET", object);
    result.sent = request.send();
    // Taken right after the send, before another call can replace it.
    result.error = Win32::GetLastError();
    if (!result.sent) {
        return result;
    }
    result.status = request.statusCode();
    result.hasLength = request.contentLength(&result.length);
    // Smaller than most test bodies, so that reads must resume midway: the 11 bytes of "hello
    // world" need at least two.
    char piece[7];
    for (;;) {
        std::size_t read = 0;
        result.readOk = request.read(piece, sizeof piece, &read);
        // A failed read and the end of the body both stop the loop; readOk tells them apart, and
        // the bytes gathered before a failure are kept.
        if (!result.readOk || read == 0) {
            result.error = Win32::GetLastError();
            break;
        }
        result.body.append(piece, read);
    }
    return result;
}

struct BodyCase {
    const char* name;
    std::string answer;
    std::string body;
    bool hasLength;
};

TEST(HttpRequest, BodiesOfEveryFramingAreHandedOutWhole)
{
    // The first answer sends five bytes more than its length of 11, which must stay out of the
    // body. The chunked one gives 5 + 6 = 11 bytes, with a chunk extension and a trailer that must
    // not show up either. The interim case also has a lower-case header name and two spaces before
    // the value.
    const BodyCase cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\nhello worldEXTRA", "hello world",
            true},
        {"chunked",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=1\r\nhello\r\n6\r\n "
            "world\r\n0\r\nTrailer: t\r\n\r\n",
            "hello world", false},
        // The chunked coding sets the body's length and the Content-Length beside it tells
        // nothing (RFC 7230, 3.3.3), so it is not reported.
        {"chunked beside a length",
            "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n"
            "hello\r\n0\r\n\r\n",
            "hello", false},
        {"until close", "HTTP/1.0 200 OK\r\n\r\nhello world", "hello world", false},
        {"interim answer first",
            "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\ncontent-length:  2\r\n\r\nok", "ok",
            true},
        {"redirect not followed",
            "HTTP/1.1 302 Found\r\nLocation: http://10.0.0.1/x\r\nContent-Length: 3\r\n\r\nmov",
            "mov", true},
    };
    const InternetSession session("wsCDeviceDetector", Access::Preconfigured);
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CannedServer server(c.answer);
        const Fetched fetched = Fetch(session, server.port());
        ASSERT_TRUE(fetched.sent);
        EXPECT_TRUE(fetched.readOk);
        EXPECT_EQ(fetched.body, c.body);
        EXPECT_EQ(fetched.hasLength, c.hasLength);
    }
}

TEST(HttpRequest, TheRequestNamesObjectHostAndAgent)
{
    const InternetSession session("wsCDeviceDetector", Access::Preconfigured);
    const CannedServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    const Fetched fetched = Fetch(session, server.port(), "/desc/dd.xml");
    ASSERT_TRUE(fetched.sent);
    EXPECT_EQ(fetched.status, 200);
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // request begins with the line.
    EXPECT_EQ(server.request().rfind("GET /desc/dd.xml HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(server.request().find("\r\nHost: 127.0.0.1:" + std::to_string(server.port())),
        std::string::npos);
    EXPECT_NE(server.request().find("\r\nUser-Agent: wsCDeviceDetector\r\n"), std::string::npos);
}

TEST(HttpRequest, ALengthThatIsNoNumberCountsAsMissing)
{
    const InternetSession session("a", Access::Preconfigured);
    // A sign, trailing text and a value too large for uint64_t; the send must still succeed with
    // each.
    for (const char* length : {"-1", "12x", "99999999999999999999999"}) {
        const CannedServer server(
            std::string("HTTP/1.1 200 OK\r\nContent-Length: ") + length + "\r\n\r\nbody");
        const Fetched fetched = Fetch(session, server.port());
        ASSERT_TRUE(fetched.sent);
        EXPECT_FALSE(fetched.hasLength) << length;
    }
}

TEST(HttpRequest, BrokenAnswersFail)
{
    struct Case {
        const char* name;
        std::string answer;
        bool sent;
        uint32_t error;
    };
    // Faults in the status line or headers make the send fail, while those in the body appear only
    // on reading: the short body delivers 3 of its 100 bytes, and "zz" is no hexadecimal size.
    const Case cases[] = {
        {"no status line", "SSH-2.0-x\r\n\r\n", false, kErrorHttpInvalidServerResponse},
        {"closed in headers", "HTTP/1.1 200 OK\r\nContent-", false,
            kErrorHttpInvalidServerResponse},
        {"header line without colon", "HTTP/1.1 200 OK\r\nnonsense\r\n\r\n", false,
            kErrorHttpInvalidServerResponse},
        {"endless header", "HTTP/1.1 200 OK\r\nX: " + std::string(20000, 'a') + "\r\n\r\n", false,
            kErrorHttpInvalidServerResponse},
        {"short body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc", true,
            kErrorInternetConnectionAborted},
        {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", true,
            kErrorHttpInvalidServerResponse},
    };
    const InternetSession session("a", Access::Preconfigured);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CannedServer server(c.answer);
        const Fetched fetched = Fetch(session, server.port());
        EXPECT_EQ(fetched.sent, c.sent);
        // Without a successful send nothing was read, so readOk has no meaning.
        if (c.sent) {
            EXPECT_FALSE(fetched.readOk);
        }
        EXPECT_EQ(fetched.error, c.error);
    }
}

TEST(HttpRequest, ASilentServerRunsIntoTheTimeOut)
{
    InternetSession session("a", Access::Preconfigured);
    // The wait for headers falls under this limit; the others keep their 60000 ms.
    session.setTimeout(Timeout::ControlReceive, 100);
    const CannedServer server("", true);
    const Fetched fetched = Fetch(session, server.port());
    EXPECT_FALSE(fetched.sent);
    EXPECT_EQ(fetched.error, kErrorInternetTimeout);
}

TEST(HttpRequest, NoServerCannotConnect)
{
    const InternetSession session("a", Access::Preconfigured);
    uint16_t port = 0;
    {
        // Serves only to obtain a port that was just in use. The fetch uses up its one connection,
        // and once the block ends nothing listens there, so the next connect is refused.
        const CannedServer closed("HTTP/1.1 200 OK\r\n\r\n");
        port = closed.port();
        Fetch(session, port);
    }
    const Fetched fetched = Fetch(session, port);
    EXPECT_FALSE(fetched.sent);
    EXPECT_EQ(fetched.error, kErrorInternetCannotConnect);
}

}  // namespace
