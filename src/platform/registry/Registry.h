#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Our stand-in for the Windows registry: a tree of keys with typed values, kept in files under
// $OXW_ROOT/Registry so that every process of the installation sees the same store. Key paths use
// the Windows form ("SOFTWARE\PushSourceFilterDesktop"); names compare without regard to ASCII
// case and keep the case they were created with. Readers and writers in any process are
// serialised by a lock on the store, and a key's values are replaced by a rename, so a reader
// never sees half a write.
enum class RegistryHive {
    ClassesRoot,  // HKEY_CLASSES_ROOT, kept as HKEY_LOCAL_MACHINE\SOFTWARE\Classes
    CurrentUser,  // HKEY_CURRENT_USER, kept under HKEY_USERS per user id
    LocalMachine,  // HKEY_LOCAL_MACHINE
};

// The value types the system stores, with their Windows numbers.
enum class RegistryValueType : uint32_t {
    String = 1,  // REG_SZ: UTF-16LE text with its terminating null
    Binary = 3,  // REG_BINARY
    Dword = 4,  // REG_DWORD: 4 bytes, little-endian
    MultiString = 7,  // REG_MULTI_SZ: UTF-16LE texts, each with its null, and one more null
};

struct RegistryValue {
    RegistryValueType type = RegistryValueType::Binary;
    std::vector<uint8_t> data;

    static RegistryValue FromString(std::wstring_view text);
    static RegistryValue FromDword(uint32_t value);
    static RegistryValue FromMultiString(const std::vector<std::wstring>& texts);
    // The text of a REG_SZ value up to its first null; nothing for another type.
    std::optional<std::wstring> AsString() const;
};

namespace Registry {

// The default value of a key has the empty name.
bool KeyExists(RegistryHive hive, std::wstring_view path);
// Creates the key and every missing key above it; true when it exists afterwards.
bool CreateKey(RegistryHive hive, std::wstring_view path);
// Nothing when the key or the value is missing or the store cannot be read.
std::optional<RegistryValue> QueryValue(
    RegistryHive hive, std::wstring_view path, std::wstring_view name);
// Creates the key when missing and sets or replaces the value.
bool SetValue(
    RegistryHive hive, std::wstring_view path, std::wstring_view name, const RegistryValue& value);
// Removes one value of the key; true when it is gone afterwards (also when it never was).
bool DeleteValue(RegistryHive hive, std::wstring_view path, std::wstring_view name);
// Removes the key with everything below it; true when it is gone afterwards.
bool DeleteTree(RegistryHive hive, std::wstring_view path);
// The names of the key's direct subkeys; nothing when the key is missing.
std::optional<std::vector<std::wstring>> SubKeyNames(RegistryHive hive, std::wstring_view path);

// Counts every change of the store made by any process (values set, keys created or deleted); a
// watcher compares it with the count it saw before.
uint64_t ChangeCount();

}  // namespace Registry
