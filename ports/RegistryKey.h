// An open registry key that closes itself: every path out of the registry walk releases it.
#pragma once

#include "ports/IRegistryReader.h"

class RegistryKey {
public:
    RegistryKey() = default;
    // Opens name below parent; check IsOpen().
    RegistryKey(IRegistryReader& reader, IRegistryReader::Handle parent, const QByteArray& name);
    ~RegistryKey();
    RegistryKey(RegistryKey&& other) noexcept;
    RegistryKey& operator=(RegistryKey&& other) noexcept;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    bool IsOpen() const { return m_reader != nullptr; }
    IRegistryReader::Handle handle() const { return m_handle; }
    IRegistryReader* reader() const { return m_reader; }
    void Close();

private:
    IRegistryReader* m_reader = nullptr; // set only while the key is open
    IRegistryReader::Handle m_handle = 0;
};
