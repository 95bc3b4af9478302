#include "addon/runtime/PrintFailure.h"

#include <cstdio>

void PrintText(std::string_view text, LineEnds ends)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fwrite("\n\n", 1, static_cast<std::size_t>(ends), stdout);
    std::fflush(stdout);
}
