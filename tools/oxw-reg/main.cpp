// oxw-reg: sets, deletes and shows registry values of this installation, as an administrator
// does with the registry editor.
#include "platform/TextEncoding.h"
#include "platform/registry/Registry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

// Translates command-line text into registry keys and values and back; Registry does the reading
// and writing. main runs ParseKey before it looks at the command, so a key with an unknown root or
// no path never gets as far as Registry. set builds its value with ParseValue, and query decodes
// the stored bytes by type in Print. Arguments are taken as UTF-8 and widened for the registry,
// and strings are turned back on output. The exit code is 2 for wrong usage, 1 when the registry
// call fails or finds nothing, else 0.
int Usage()
{
    std::fputs("usage: oxw-reg set KEY NAME dword|sz|multi_sz VALUE...\n"
               "       oxw-reg delete KEY [NAME]\n"
               "       oxw-reg query KEY NAME\n"
               "  KEY begins with HKLM\\, HKCU\\ or HKCR\\ (or the HKEY_... names); a dword is\n"
               "  decimal or 0x hexadecimal, a multi_sz takes one VALUE per string. delete\n"
               "  without NAME removes the key with everything below it. query prints\n"
               "  NAME TYPE VALUE (multi_sz strings joined by \\0); exit 1 when it is missing\n",
        stderr);
    return 2;
}

// A key split into its hive and the path below it, without the root name and the backslash after
// it.
struct KeyPath {
    RegistryHive hive = RegistryHive::LocalMachine;
    std::wstring path;
};

// HKLM\Software\Demo becomes LocalMachine and Software\Demo. The root is compared in lower case,
// while the path keeps its spelling. An unknown root gives nullopt; a root alone gives an empty
// path, which the caller has to check.
std::optional<KeyPath> ParseKey(const std::string& text)
{
    const std::wstring key = Utf8ToWide(text);
    const std::size_t slash = key.find(L'\\');
    const std::wstring root = AsciiLower(key.substr(0, slash));
    // Without a backslash slash is npos, and npos + 1 wraps to 0, so an unguarded substr would
    // return the root name as the path.
    const std::wstring path = slash == std::wstring::npos ? L"" : key.substr(slash + 1);
    if (root == L"hklm" || root == L"hkey_local_machine") {
        return KeyPath{RegistryHive::LocalMachine, path};
    }
    if (root == L"hkcu" || root == L"hkey_current_user") {
        return KeyPath{RegistryHive::CurrentUser, path};
    }
    if (root == L"hkcr" || root == L"hkey_classes_root") {
        return KeyPath{RegistryHive::ClassesRoot, path};
    }
    return std::nullopt;
}

// Returns nullopt for an unknown type, a bad number, or a dword or sz with other than one text.
// multi_sz takes any count, and main makes sure there is at least one.
std::optional<RegistryValue> ParseValue(const std::string& type, char** texts, int count)
{
    if (type == "dword" && count == 1) {
        // strtoull sets errno on overflow but does not clear it on success, so an older error
        // would be taken for a bad number.
        errno = 0;
        char* end = nullptr;
        // Base 0 lets the prefix choose: 16 and 0x10 both give 16.
        const unsigned long long number = std::strtoull(texts[0], &end, 0);
        // Refuses overflow, text without digits, trailing characters as in 12abc, and numbers
        // beyond 32 bits. 4294967295 is the largest accepted; -1 wraps to the 64-bit maximum and
        // fails the range test.
        if (errno != 0 || end == texts[0] || *end != '\0' || number > 0xFFFFFFFFull) {
            return std::nullopt;
        }
        return RegistryValue::FromDword(static_cast<uint32_t>(number));
    }
    if (type == "sz" && count == 1) {
        return RegistryValue::FromString(Utf8ToWide(texts[0]));
    }
    if (type == "multi_sz") {
        std::vector<std::wstring> strings;
        for (int i = 0; i < count; ++i) {
            strings.push_back(Utf8ToWide(texts[i]));
        }
        return RegistryValue::FromMultiString(strings);
    }
    return std::nullopt;
}

// The UTF-16LE units of the data as text; nulls become "\0".
std::string UnitsAsText(const std::vector<uint8_t>& data, bool showNulls)
{
    std::wstring text;
    // Writing the bound as i + 1 < size keeps empty data from wrapping below zero and skips an odd
    // last byte.
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
        // Low byte first: 41 00 gives 0x0041, the letter A.
        const wchar_t unit = static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
        if (unit == 0 && !showNulls) {
            break;
        }
        if (unit == 0) {
            text += L"\\0";
        } else {
            text.push_back(unit);
        }
    }
    return WideToUtf8(text);
}

void Print(const std::string& name, const RegistryValue& value)
{
    switch (value.type) {
    case RegistryValueType::Dword: {
        uint32_t number = 0;
        // Little-endian: 10 27 00 00 prints as 0x2710. The limit of four keeps the shift below 32
        // bits, and shorter data leaves the upper bytes zero.
        for (std::size_t i = 0; i < value.data.size() && i < 4; ++i) {
            number |= static_cast<uint32_t>(value.data[i]) << (8 * i);
        }
        std::printf("%s REG_DWORD 0x%x\n", name.c_str(), number);
        return;
    }
    case RegistryValueType::String:
        std::printf(
            "%s REG_SZ %s\n", name.c_str(), WideToUtf8(value.AsString().value_or(L"")).c_str());
        return;
    case RegistryValueType::MultiString: {
        std::vector<uint8_t> data = value.data;
        // The closing nulls of the list are not shown.
        while (data.size() >= 2 && data[data.size() - 1] == 0 && data[data.size() - 2] == 0) {
            // Cuts one whole 16-bit null per pass. The strings a and b, stored as a, null, b,
            // null, null, lose the last two nulls and print as a\0b; the null between them stays.
            data.resize(data.size() - 2);
        }
        std::printf("%s REG_MULTI_SZ %s\n", name.c_str(), UnitsAsText(data, true).c_str());
        return;
    }
    case RegistryValueType::Binary:
        std::printf("%s REG_BINARY ", name.c_str());
        for (uint8_t byte : value.data) {
            std::printf("%02X", byte);
        }
        std::printf("\n");
        return;
    }
    // Types without a case above are shown by number and size only.
    std::printf(
        "%s %u (%zu bytes)\n", name.c_str(), static_cast<unsigned>(value.type), value.data.size());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        return Usage();
    }
    const std::string command = argv[1];
    const std::optional<KeyPath> key = ParseKey(argv[2]);
    // An empty path stands for a whole hive. Refusing it here keeps delete from removing
    // everything below a root.
    if (!key || key->path.empty()) {
        return Usage();
    }
    if (command == "set" && argc >= 6) {
        // The texts start at argv[5]: "set KEY NAME multi_sz a b" has argc 7, so the count is 2.
        const std::optional<RegistryValue> value = ParseValue(argv[4], argv + 5, argc - 5);
        if (!value) {
            return Usage();
        }
        return Registry::SetValue(key->hive, key->path, Utf8ToWide(argv[3]), *value) ? 0 : 1;
    }
    // Only the argument count separates removing the whole key from removing one value, which is
    // the next branch.
    if (command == "delete" && argc == 3) {
        return Registry::DeleteTree(key->hive, key->path) ? 0 : 1;
    }
    if (command == "delete" && argc == 4) {
        return Registry::DeleteValue(key->hive, key->path, Utf8ToWide(argv[3])) ? 0 : 1;
    }
    if (command == "query" && argc == 4) {
        const std::optional<RegistryValue> value
            = Registry::QueryValue(key->hive, key->path, Utf8ToWide(argv[3]));
        if (!value) {
            return 1;
        }
        Print(argv[3], *value);
        return 0;
    }
    return Usage();
}
