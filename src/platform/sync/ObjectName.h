#pragma once

#include <string>
#include <string_view>

// The name of a Windows named object (event, mutex, semaphore, mailslot) as its callers write it,
// in UTF-8 or wide form. Named objects of this machine live as files under /dev/shm, which the
// tests give each scenario afresh.
struct ObjectName {
    ObjectName() = default;
    ObjectName(std::string name)
        : text(std::move(name))
    { }
    ObjectName(const char* name)
        : text(name == nullptr ? "" : name)
    { }
    ObjectName(std::wstring_view name);
    ObjectName(const wchar_t* name)
        : ObjectName(std::wstring_view(name == nullptr ? L"" : name))
    { }

    bool Empty() const { return text.empty(); }

    std::string text;
};

// Who may open a named object besides root: its creator's user only (the default security of a
// service's objects), or every local process (a security descriptor with a NULL DACL).
enum class ObjectSecurity {
    Default,
    Everyone,
};

// A file name for the object name: letters, digits, '-', '_' and '.' stay, every other byte
// becomes "%XX", so no name can leave its folder. Empty when the result would be too long.
std::string EncodeObjectFileName(std::string_view name);

// The file mode of an object created with the security.
unsigned ObjectFileMode(ObjectSecurity security);
