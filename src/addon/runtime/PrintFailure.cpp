#include "addon/runtime/PrintFailure.h"

#include <cstdio>
#include <string>

void PrintText(std::string_view text, LineEnds ends)
{
    // One write with its line ends, so that what JavaScript writes meanwhile on another thread
    // never lands between a text and its line ends, however standard output is buffered.
    std::string line(text);
    line.append(static_cast<std::size_t>(ends), '\n');
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}
