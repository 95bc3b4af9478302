#pragma once

#include <cstdint>

// The Windows system error codes our stand-ins report, and the calling thread's last error that
// the named-object and mailslot stand-ins set (each call that fails sets it; success clears it,
// except where a Windows call reports a condition on success, as ERROR_ALREADY_EXISTS).
namespace Win32 {

inline constexpr uint32_t kNoError = 0;
inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorInvalidHandle = 6;
inline constexpr uint32_t kErrorNotEnoughMemory = 8;
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorSemTimeout = 121;
inline constexpr uint32_t kErrorInsufficientBuffer = 122;
inline constexpr uint32_t kErrorAlreadyExists = 183;
inline constexpr uint32_t kErrorFilenameExcedRange = 206;
inline constexpr uint32_t kErrorNotOwner = 288;
inline constexpr uint32_t kErrorTooManyPosts = 298;
inline constexpr uint32_t kErrorOperationAborted = 995;

uint32_t GetLastError();
void SetLastError(uint32_t error);

// The Windows code for a failed Linux call's errno (access, absence, names too long).
uint32_t FromErrno(int error);

}  // namespace Win32
