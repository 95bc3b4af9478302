#pragma once

#include <string_view>

// How many line ends follow a text: most failure texts leave an empty line after them.
enum class LineEnds {
    One = 1,
    Two = 2,
};

// Writes a text of a method to standard output and flushes it, so that the line keeps its place
// among what JavaScript writes.
void PrintText(std::string_view text, LineEnds ends);

// A method's failure text; most leave an empty line after them.
inline void PrintFailure(std::string_view text, LineEnds ends = LineEnds::Two)
{
    PrintText(text, ends);
}
