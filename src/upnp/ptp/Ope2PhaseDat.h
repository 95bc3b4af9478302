#pragma once

#include <cstdint>

class cPTPBUF;

// The debug dump of one operation's data sets: the operation's name, both buffers and the
// parameters the operation was sent with (or null).
using PtpDumpFn = void (*)(const char* name, const cPTPBUF* dataOut, const cPTPBUF* dataIn,
    const std::uint32_t* parameters);

// One row of the operation table.
struct Ope2PhaseDat {
    const char* name;
    PtpDumpFn dump;
    std::uint32_t defaultSize;
    std::uint16_t code;
    std::uint32_t parameterCount;
    std::uint32_t responseParameterCount;
    std::uint32_t phase;
    bool known;
};

// The row for codes the table does not hold.
extern const Ope2PhaseDat kDefaultOpe2PhaseDat;

// The row of the code: its own, or the default row with the code put in the scratch row. Writes
// a debug line naming the code, and a warning for a row that is not known.
const Ope2PhaseDat& ope2phaseDatOf(std::uint16_t code, Ope2PhaseDat* scratch);

// The number of rows the table holds.
std::uint32_t ope2phaseDatCount();
