// Changes the simulated desktop while programs capture it: drops one command into the control
// folder of the description that OXW_DISPLAY_SIM names (its path with ".control" added, unless
// --control DIR is given). The desktop applies commands in the order they were dropped.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

int Usage()
{
    std::fputs("usage: display-simctl [--control DIR] resize HANDLE WIDTH HEIGHT | close HANDLE |\n"
               "       remove HANDLE | fail CreateTexture2D|Map [COUNT]\n",
        stderr);
    return 2;
}

bool IsNumber(const std::string& text)
{
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    std::strtoll(text.c_str(), &end, 10);
    return *end == '\0';
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> words(argv + 1, argv + argc);
    std::filesystem::path control;
    if (words.size() >= 2 && words[0] == "--control") {
        control = words[1];
        words.erase(words.begin(), words.begin() + 2);
    } else if (const char* sim = std::getenv("OXW_DISPLAY_SIM"); sim != nullptr && *sim != '\0') {
        control = std::string(sim) + ".control";
    } else {
        std::fputs("display-simctl: OXW_DISPLAY_SIM is not set\n", stderr);
        return 2;
    }
    if (words.empty()) {
        return Usage();
    }
    const std::string& verb = words[0];
    const bool valid = (verb == "resize" && words.size() == 4 && IsNumber(words[1])
                           && IsNumber(words[2]) && IsNumber(words[3]))
        || ((verb == "close" || verb == "remove") && words.size() == 2 && IsNumber(words[1]))
        || (verb == "fail" && (words.size() == 2 || (words.size() == 3 && IsNumber(words[2])))
            && (words[1] == "CreateTexture2D" || words[1] == "Map"));
    if (!valid) {
        return Usage();
    }
    std::string line;
    for (const std::string& word : words) {
        line += (line.empty() ? "" : " ") + word;
    }
    std::error_code error;
    std::filesystem::create_directories(control, error);
    // Named by the time it was dropped, so that name order is drop order; written whole first.
    const auto stamp = std::chrono::system_clock::now().time_since_epoch().count();
    char name[64];
    std::snprintf(name, sizeof name, "%020lld-%d", static_cast<long long>(stamp), ::getpid());
    const std::filesystem::path temporary = control / (std::string(name) + ".tmp");
    {
        std::ofstream file(temporary);
        file << line << "\n";
        if (!file) {
            std::fprintf(stderr, "display-simctl: cannot write %s\n", temporary.c_str());
            return 1;
        }
    }
    std::filesystem::rename(temporary, control / (std::string(name) + ".cmd"), error);
    if (error) {
        std::fprintf(stderr, "display-simctl: %s\n", error.message().c_str());
        return 1;
    }
    return 0;
}
