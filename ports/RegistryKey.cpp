#include "ports/RegistryKey.h"

#include <utility>

RegistryKey::RegistryKey(IRegistryReader& reader, IRegistryReader::Handle parent,
                         const QByteArray& name)
{
    IRegistryReader::Handle handle = 0;
    if (reader.OpenKey(parent, name, handle)) {
        m_reader = &reader;
        m_handle = handle;
    }
}

RegistryKey::~RegistryKey()
{
    Close();
}

RegistryKey::RegistryKey(RegistryKey&& other) noexcept
    : m_reader(std::exchange(other.m_reader, nullptr)), m_handle(std::exchange(other.m_handle, 0))
{
}

RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept
{
    if (this != &other) {
        Close();
        m_reader = std::exchange(other.m_reader, nullptr);
        m_handle = std::exchange(other.m_handle, 0);
    }
    return *this;
}

void RegistryKey::Close()
{
    if (m_reader)
        std::exchange(m_reader, nullptr)->CloseKey(m_handle);
    m_handle = 0;
}
