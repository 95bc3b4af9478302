#include "upnp/support/cREG.h"

#include "platform/TextEncoding.h"
#include "upnp/log/dbgOut.h"

#include <cstring>

cREG::~cREG()
{
    close();
}

bool cREG::open(const std::wstring& subKey, RegistryHive root, std::uint32_t access)
{
    close();
    path_ = subKey;
    if (!path_.empty() && path_.back() == L'\\')
        path_.pop_back();
    root_ = root;
    access_ = access;
    open_ = Registry::KeyExists(root_, path_);
    if (!open_)
        dbgOut("open |[FAILED]RegOpenKeyEx(%s)", WideToUtf8(path_).c_str());
    return open_;
}

bool cREG::close()
{
    if (!open_)
        return false;
    open_ = false;
    return true;
}

bool cREG::queryValue(const std::wstring& name, void* buffer, std::uint32_t* size,
    std::uint32_t* type) const
{
    if (!open_ || size == nullptr)
        return false;
    std::optional<RegistryValue> value = Registry::QueryValue(root_, path_, name);
    if (!value)
        return false;
    std::uint32_t capacity = *size;
    *size = static_cast<std::uint32_t>(value->data.size());
    if (type != nullptr)
        *type = static_cast<std::uint32_t>(value->type);
    if (buffer == nullptr || capacity < value->data.size())
        return false;
    if (!value->data.empty())
        std::memcpy(buffer, value->data.data(), value->data.size());
    return true;
}

bool cREG::queryDword(const std::wstring& name, std::uint32_t* value) const
{
    std::uint32_t result = 0;
    std::uint32_t size = sizeof result;
    std::uint32_t type = 0;
    if (value == nullptr || !queryValue(name, &result, &size, &type) || size != sizeof result
        || type != static_cast<std::uint32_t>(RegistryValueType::Dword))
        return false;
    *value = result;
    return true;
}

std::uint32_t cREG::queryValueSize(const std::wstring& name) const
{
    if (!open_)
        return 0;
    std::optional<RegistryValue> value = Registry::QueryValue(root_, path_, name);
    return value ? static_cast<std::uint32_t>(value->data.size()) : 0;
}
