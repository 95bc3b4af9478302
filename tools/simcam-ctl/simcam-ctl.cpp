// simcam-ctl S COMMAND [ARGUMENT...]: sends one command to the simcam whose control socket is S
// and prints its reply; the exit status is 0 when the reply is "ok".
#include <cstdio>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr,
            "usage: simcam-ctl S init-fail | ack-version V | busy OP | drop OP BYTES | delay OP MS "
            "|"
            " cancel-mid-data OP BYTES | unknown-size OP | malformed zero|short|huge|bad-type |"
            " split | event CODE [P...] | probe | pairing refuse|accept | ssdp off|on | byebye |"
            " desc FIELD VALUE...|absent | content-length N|absent | http-delay MS | body-size N |"
            " location URL\n");
        return 2;
    }
    const std::string path = argv[1];
    sockaddr_un address{};
    // A path as long as the array is refused too, because one byte must remain for the terminating
    // zero. The copy below writes none; the zero-initialised address supplies it.
    if (path.size() >= sizeof address.sun_path) {
        std::fprintf(stderr, "simcam-ctl: path too long\n");
        return 2;
    }
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, path.size());
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "simcam-ctl: cannot reach %s\n", path.c_str());
        return 1;
    }
    std::string line;
    // Rejoins the arguments with single spaces, so "delay", "0x1001", "500" become "delay 0x1001
    // 500". The newline added afterwards ends the server's read of the command.
    for (int i = 2; i < argc; ++i) {
        line += (i > 2 ? " " : "") + std::string(argv[i]);
    }
    line += "\n";
    send(socket, line.data(), line.size(), MSG_NOSIGNAL);
    std::string reply;
    char c = 0;
    // Ends at the newline or when the connection closes or fails. Without an answer the reply
    // stays empty, an empty line is printed and the exit status is 1.
    while (recv(socket, &c, 1, 0) == 1 && c != '\n') {
        reply.push_back(c);
    }
    close(socket);
    std::printf("%s\n", reply.c_str());
    return reply == "ok" ? 0 : 1;
}
