#pragma once

#include <cstdint>
#include <string>

// A named shared-memory section, our stand-in for a Windows named file mapping. The name keeps
// its Windows form ("Global\X"); the section lives as the POSIX shared-memory object "/X".
class FileMapping {
public:
    FileMapping() = default;
    ~FileMapping();
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;

    // POSIX object name for a section name: "Global\X" and "X" become "/X". Empty for a name
    // that is empty or holds a further separator, which would leave the shared-memory folder.
    static std::string ObjectName(const std::string& name);

    // Creates the section with mode 0644 (or opens it when it exists as this user made it: this
    // size, mode 0644) and maps all of it for reading and writing. Any other object of the name
    // is replaced by a new one: one of another size, so that readers that still map it are never
    // cut short, and one that another user made or may write, so that no one else can write or
    // keep what the section publishes. The new one is made under a private name and renamed over
    // the name, so that others who make the name again meanwhile never keep it. The section's
    // memory is reserved before it is mapped: without room (ENOSPC) the create fails, where a
    // write into the view would end the process.
    bool Create(const std::string& name, uint64_t size);

    // Opens an existing section read-only and maps all of it; refused when it is smaller than
    // minimumSize, and (EACCES) unless it is a regular object of root or this process's user that
    // no one else may write: another user's object of the name is not its writer's.
    bool OpenRead(const std::string& name, uint64_t minimumSize);

    // Removes the section's name; mappings that exist stay valid.
    static bool Remove(const std::string& name);
    // Removes the name of the section the last Create made or opened, unless the name has since
    // been given to another section; this mapping and every other one stay valid. A writer calls
    // it when it closes: on Windows a section ends with its last handle, so a scene nobody writes
    // any more cannot be opened.
    void RemoveCreatedName();

    void Close();

    bool IsOpen() const { return view_ != nullptr; }
    uint8_t* Data() const { return view_; }
    uint64_t Size() const { return size_; }
    // Copies length bytes at offset out of the section through its descriptor. On Windows a
    // section keeps its size while it is mapped; here its owner can shrink it under the reader,
    // and touching a page of the view that is gone would end the process with SIGBUS. The read
    // reports such bytes as missing instead: false unless every byte was copied.
    bool ReadAt(void* destination, uint64_t length, uint64_t offset) const;
    // The system error code of the last failure (errno), 0 after success.
    int LastError() const { return lastError_; }
    // Whether the last failure came when the section existed but could not be mapped.
    bool LastFailureWasMapping() const { return mappingFailed_; }

private:
    bool Fail(int error, int fd);
    bool Map(int fd, uint64_t size, bool writable);

    // The object Create made or opened, told from a later one of the same name by its inode.
    std::string createdObject_;
    uint64_t createdDevice_ = 0;
    uint64_t createdInode_ = 0;
    uint8_t* view_ = nullptr;
    uint64_t size_ = 0;
    // The section's descriptor, kept with the view for ReadAt.
    int fd_ = -1;
    int lastError_ = 0;
    bool mappingFailed_ = false;
};
