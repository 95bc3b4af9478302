/*
 * Reads name and value strings from a note section of a 64-bit little-endian ELF file, and
 * separately parses a four-part version number from text. ReadVersionInfo loads the whole file,
 * finds the section by name through the section name table and passes its range to parseNotes,
 * which fills the strings that value() looks up.
 */
#include "platform/versioninfo/VersionInfo.h"

#include <cstring>
#include <elf.h>
#include <fstream>
#include <vector>

namespace {

constexpr const char* kSectionName = ".note.oxw.version";
constexpr const char* kNoteName = "OXWVER";
constexpr std::uint32_t kNoteType = 1;
// A version block sits in a program or library; nothing larger is read.
constexpr std::uint64_t kLargestFile = 512ull * 1024 * 1024;

bool readFile(const std::string& path, std::vector<char>* bytes)
{
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) {
        return false;
    }
    // The file was opened at its end, so the position is its size. Empty files and a failed tellg
    // (-1) are both refused.
    const std::streamoff size = file.tellg();
    if (size <= 0 || static_cast<std::uint64_t>(size) > kLargestFile) {
        return false;
    }
    bytes->resize(static_cast<std::size_t>(size));
    file.seekg(0);
    return static_cast<bool>(file.read(bytes->data(), size));
}

// True when [offset, offset + size) lies inside a buffer of total bytes.
bool inside(std::uint64_t offset, std::uint64_t size, std::uint64_t total)
{
    // Subtracts instead of adding because offset + size could wrap around; the first test keeps
    // total - offset from going below zero.
    return offset <= total && size <= total - offset;
}

template <typename T> bool readAt(const std::vector<char>& bytes, std::uint64_t offset, T* out)
{
    if (!inside(offset, sizeof(T), bytes.size())) {
        return false;
    }
    // Copies because the offset need not be aligned for T.
    std::memcpy(out, bytes.data() + offset, sizeof(T));
    return true;
}

bool parseNotes(
    const std::vector<char>& bytes, std::uint64_t offset, std::uint64_t size, VersionInfo* info)
{
    const std::uint64_t end = offset + size;
    // A note header is three 32-bit words, 12 bytes; a shorter rest ends the walk.
    while (offset + 12 <= end) {
        Elf64_Nhdr header;
        if (!readAt(bytes, offset, &header)) {
            return false;
        }
        const std::uint64_t nameAt = offset + 12;
        // Name and description are each padded to four bytes: "OXWVER" with its NUL is 7 bytes and
        // takes 8, so its description starts 20 bytes after the header's start. The 64-bit
        // constant keeps a huge size from wrapping.
        const std::uint64_t descriptionAt = nameAt + ((header.n_namesz + 3ull) & ~3ull);
        const std::uint64_t next = descriptionAt + ((header.n_descsz + 3ull) & ~3ull);
        if (next > end || !inside(descriptionAt, header.n_descsz, bytes.size())) {
            return false;
        }
        const std::string name(
            bytes.data() + nameAt, header.n_namesz > 0 ? header.n_namesz - 1 : 0);
        if (name == kNoteName && header.n_type == kNoteType) {
            const char* at = bytes.data() + descriptionAt;
            const char* stop = at + header.n_descsz;
            std::vector<std::string> fields;
            // Splits at NULs and keeps empty fields, since dropping one would shift the pairs
            // after it. A last field without a NUL runs to the end.
            while (at < stop) {
                const void* nul = std::memchr(at, '\0', static_cast<std::size_t>(stop - at));
                const char* fieldEnd = nul != nullptr ? static_cast<const char*>(nul) : stop;
                fields.emplace_back(at, fieldEnd);
                at = fieldEnd + 1;
            }
            info->strings.clear();
            // Fields alternate name and value. An odd last field is dropped, and a repeated name
            // keeps its last value.
            for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
                info->strings[fields[i]] = fields[i + 1];
            }
            return !info->strings.empty();
        }
        offset = next;
    }
    return false;
}

}  // namespace

std::string VersionInfo::value(const std::string& name) const
{
    // A missing name and an empty value look the same to the caller.
    const auto found = strings.find(name);
    return found == strings.end() ? std::string() : found->second;
}

bool ReadVersionInfo(const std::string& path, VersionInfo* info)
{
    std::vector<char> bytes;
    if (!readFile(path, &bytes)) {
        return false;
    }
    Elf64_Ehdr header;
    // The name table's index must be below the section count, which also refuses a file without
    // sections.
    if (!readAt(bytes, 0, &header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0
        || header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB
        || header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shstrndx >= header.e_shnum) {
        return false;
    }
    Elf64_Shdr names;
    if (!readAt(
            bytes, header.e_shoff + std::uint64_t(header.e_shstrndx) * sizeof(Elf64_Shdr), &names)
        || !inside(names.sh_offset, names.sh_size, bytes.size())) {
        return false;
    }
    for (std::uint16_t i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr section;
        if (!readAt(bytes, header.e_shoff + std::uint64_t(i) * sizeof(Elf64_Shdr), &section)) {
            return false;
        }
        // Skips the section instead of failing, since one like .bss takes no file space and its
        // range may pass the file's end.
        if (section.sh_name >= names.sh_size
            || !inside(section.sh_offset, section.sh_size, bytes.size())) {
            continue;
        }
        const char* name = bytes.data() + names.sh_offset + section.sh_name;
        const std::size_t room = static_cast<std::size_t>(names.sh_size - section.sh_name);
        // A name with no NUL before the table's end is skipped, as strcmp would read past it.
        if (strnlen(name, room) == room || std::strcmp(name, kSectionName) != 0) {
            continue;
        }
        return parseNotes(bytes, section.sh_offset, section.sh_size, info);
    }
    return false;
}

// On false, parts before the bad one are already written: "1.2.x.4" has stored 1 and 2.
bool ParseVersionQuad(const std::string& text, std::array<std::uint16_t, 4>* quad)
{
    std::size_t at = 0;
    for (std::size_t part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at >= text.size() || text[at] != '.') {
                return false;
            }
            ++at;
        }
        std::uint32_t value = 0;
        const std::size_t start = at;
        // Six digits at most keep value below 1000000, so it cannot overflow before the 65535
        // check.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 6) {
            value = value * 10 + static_cast<std::uint32_t>(text[at] - '0');
            ++at;
        }
        if (at == start || value > 65535) {
            return false;
        }
        (*quad)[part] = static_cast<std::uint16_t>(value);
    }
    return at == text.size();
}
