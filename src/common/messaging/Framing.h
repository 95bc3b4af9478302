#pragma once

#include "platform/TcpSocket.h"

#include <cstdint>
#include <memory>

struct LoopbackSocket;

// One message on a connection: a 4-byte little-endian signed length, then that many payload
// bytes when the length is above 0.

// Largest length a receiver accepts unless its channel sets another cap; it holds an 8K frame of
// four bytes per pixel. A header above the cap is refused before anything is allocated.
inline constexpr int32_t kMaxFrameLength = 256 * 1024 * 1024;

inline constexpr int32_t kFrameHeaderSize = 4;

// The length a frame's 4-byte header holds.
int32_t DecodeFrameLength(const uint8_t* header);

// Writes one frame on the connection, all of it or nothing usable: the payload length when the
// payload went out, 4 for a length of 0 or below, -1 when the connection is closed or a send
// failed (also when the deadline passed first). A failed send closes the connection, because a
// peer that got part of a frame can no longer find the next one.
int32_t SendFramed(LoopbackSocket& socket, const uint8_t* data, int32_t length,
    tcp::Deadline deadline = tcp::kNoDeadline);

// The same for one payload that lies in two parts, a short head and a body, sent from where
// they are: the payload length, or -1 as above (also when the two together exceed the cap).
int32_t SendFramed(LoopbackSocket& socket, const uint8_t* head, int32_t headLength,
    const uint8_t* body, int64_t bodyLength);

// Reads the 4-byte length of the next frame: above 0 the payload length, whose bytes follow;
// 0 or below as received; -1 also when the connection fails or closes first, the deadline passes
// first, or the length is above maxLength.
int32_t ReceiveFrameLength(LoopbackSocket& socket, int32_t maxLength = kMaxFrameLength,
    tcp::Deadline deadline = tcp::kNoDeadline);

// Reads exactly size bytes of a payload into data; false when the connection fails or closes
// first.
bool ReceivePayload(LoopbackSocket& socket, uint8_t* data, int64_t size);

// Reads one frame from the connection. Above 0: the payload length, with the payload handed
// over. 0 or below as received: no payload. -1 also when the connection fails or closes before
// the frame is complete, the deadline passes first, or the length is above maxLength; nothing is
// closed here.
int32_t ReceiveFramed(LoopbackSocket& socket, std::unique_ptr<uint8_t[]>& payload,
    int32_t maxLength = kMaxFrameLength, tcp::Deadline deadline = tcp::kNoDeadline);
