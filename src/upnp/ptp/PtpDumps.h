#pragma once

#include "upnp/ptp/Ope2PhaseDat.h"

#include <cstdint>
#include <string>

// The debug dumps of the data sets that pass through cmd_common: one debug line per field, each
// beginning "cmd_dbgout |[name]". They read only the payload that was received and fits the
// buffer, and never change a result.
void dumpDeviceInfo(const char* name, const cPTPBUF* dataOut, const cPTPBUF* dataIn,
    const std::uint32_t* parameters);
void dumpObjectInfoFileName(const char* name, const cPTPBUF* dataOut, const cPTPBUF* dataIn,
    const std::uint32_t* parameters);
void dumpSendObjectInfoReply(const char* name, const cPTPBUF* dataOut, const cPTPBUF* dataIn,
    const std::uint32_t* parameters);
void dumpHandleArray(const char* name, const cPTPBUF* dataOut, const cPTPBUF* dataIn,
    const std::uint32_t* parameters);
void dumpObjectList(const char* name, const cPTPBUF* dataOut, const cPTPBUF* dataIn,
    const std::uint32_t* parameters);
void dumpCustomizeSpec(const char* name, const cPTPBUF* dataOut, const cPTPBUF* dataIn,
    const std::uint32_t* parameters);
void dumpCustomizeItems(const char* name, const cPTPBUF* dataOut, const cPTPBUF* dataIn,
    const std::uint32_t* parameters);
void dumpCustomizeData(const char* name, const cPTPBUF* dataOut, const cPTPBUF* dataIn,
    const std::uint32_t* parameters);

// UTF-16LE code units as printable text: control characters become '?', at most 255 units, a
// NUL ends it.
std::string ptpUnitsText(const std::uint8_t* units, std::uint32_t count);
