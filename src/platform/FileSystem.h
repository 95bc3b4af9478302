#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// File and folder operations on native wide paths (see JoinPath).

// Creates one folder level. True when the folder was created or already exists as a folder.
bool CreateFolder(const std::wstring& path);

bool FolderExists(const std::wstring& path);
bool FileExists(const std::wstring& path);

struct FolderEntry {
    std::wstring name;
    bool isFolder = false;
};

// The entries of a folder without "." and ".."; nothing when it cannot be listed.
std::optional<std::vector<FolderEntry>> ListFolder(const std::wstring& path);

// The whole file; nothing when it is missing, unreadable or larger than maxBytes.
std::optional<std::string> ReadWholeFile(const std::wstring& path, std::size_t maxBytes);

// Writes a temporary file beside the target and renames it over the target, so readers see
// either the old or the new content. False (and the target untouched) on any failure.
bool WriteFileReplacing(const std::wstring& path, std::string_view bytes);

// A folder held by its descriptor. Files are made, replaced and read relative to it and its
// sub-folders are opened from it, so a folder renamed or a link put on its path afterwards
// changes nothing: what was opened is what is written.
class FolderHandle {
public:
    enum class Links { Follow, Refuse };

    FolderHandle() = default;
    ~FolderHandle();
    FolderHandle(FolderHandle&& other) noexcept;
    FolderHandle& operator=(FolderHandle&& other) noexcept;
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;

    // The folder at the path, links on the way followed; closed when it cannot be opened.
    static FolderHandle Open(const std::wstring& path);
    // The folder the path's last component lies in, opened as above, and that component.
    static std::pair<FolderHandle, std::wstring> OpenParentOf(const std::wstring& path);

    bool IsOpen() const { return fd_ >= 0; }
    // The path the folder was opened by, for readers and log lines; empty when closed.
    const std::wstring& Path() const { return path_; }
    // Where the folder lies now, with no link on it; empty when closed or unknown.
    std::wstring CurrentPath() const;
    // A path that reaches this very folder through its descriptor, for writers that take a
    // path; usable while the handle stays open, empty when closed.
    std::wstring DescriptorPath() const;

    // The sub-folder `name` (one component), made first when `make` is set. With Links::Refuse
    // a link standing there is not followed: the result is closed and StoppedAtLink() tells it.
    FolderHandle SubFolder(std::wstring_view name, bool make, Links links) const;
    // Whether this handle stayed closed because a link stood where links were refused.
    bool StoppedAtLink() const { return stoppedAtLink_; }

    // Writes a temporary file beside `name` and renames it over `name`, so readers see either
    // the old or the new content; a link named so is replaced, never followed. True once the
    // content and the folder's entry are on the disk. False (and the file untouched) on any
    // failure before the rename; false after it when the folder could not be synced, the new
    // content in place but not known to outlive a power loss.
    bool WriteFileReplacing(std::wstring_view name, std::string_view bytes) const;
    // The file `name` in this folder when it is a regular file no larger than maxBytes; a link
    // is not followed.
    std::optional<std::string> ReadFile(std::wstring_view name, std::size_t maxBytes) const;
    // What has the name in this folder, a link itself rather than what it leads to; Other for
    // anything else there (a file, a folder, a FIFO). None also for a name that cannot be looked
    // at.
    enum class Entry { None, Link, Other };
    Entry EntryAt(std::wstring_view name) const;
    // Whether something (a link included) has the name in this folder.
    bool Holds(std::wstring_view name) const { return EntryAt(name) != Entry::None; }
    // The path of `name` in this folder as it was opened, for readers and log lines.
    std::wstring PathOf(std::wstring_view name) const;

    // The entries of this folder without "." and ".."; a link counts as no folder, whatever it
    // leads to. Nothing when it cannot be listed.
    std::optional<std::vector<FolderEntry>> List() const;
    // Makes the sub-folder `name` and opens it as SubFolder does with links refused; closed
    // when something has the name already or it cannot be made.
    FolderHandle NewSubFolder(std::wstring_view name) const;
    // Removes `name` from this folder, a link itself rather than what it leads to; a folder is
    // not removed. False when nothing is removed.
    bool RemoveFile(std::wstring_view name) const;
    // Renames `from` in this folder to `to` in `into`, a link itself rather than what it leads
    // to, replacing whatever is named `to` there as rename does.
    bool Rename(std::wstring_view from, const FolderHandle& into, std::wstring_view to) const;
    bool Rename(std::wstring_view from, std::wstring_view to) const
    {
        return Rename(from, *this, to);
    }

private:
    FolderHandle(int fd, std::wstring path);

    int fd_ = -1;
    std::wstring path_;
    bool stoppedAtLink_ = false;
};

// Writes all bytes to an open descriptor, going on after short and interrupted writes.
bool WriteAll(int fd, std::string_view bytes);

// Gives an open file at least the size with storage reserved for all of it; false with errno
// (ENOSPC when there is no room). A file that is mapped for writing needs it: the first write
// into a page that tmpfs cannot back ends the writer with SIGBUS, where this fails instead.
bool ReserveFile(int fd, std::uint64_t size);

// Makes a new file, read-write, of the mode whatever the umask, named prefix and a
// UniqueNameTail() in the folder (AT_FDCWD for a path); name is set to the name it has. Others
// may make names ahead of this process: a name found taken is tried again with a new one. The
// descriptor, or -1 with errno.
int CreateUniqueFile(int folder, const std::string& prefix, unsigned mode, std::string& name);

// The last component of a path ("C:\x\y.exe" or "/x/y.exe" give "y.exe").
std::wstring FileNameOf(std::wstring_view path);
