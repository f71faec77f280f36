// Read access to the Plug and Play registry branch, for the oldest systems' strategy.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <optional>

class IRegistryReader {
public:
    using Handle = std::uintptr_t;
    static constexpr Handle kLocalMachine = 1; // the root the walk starts from

    virtual ~IRegistryReader() = default;
    // Opens a subkey for reading; false when it cannot be opened.
    virtual bool OpenKey(Handle parent, const QByteArray& name, Handle& key) = 0;
    // The name of subkey index, whole; nothing after the last one.
    virtual std::optional<QByteArray> EnumKey(Handle key, int index) = 0;
    // A value's data, whole and of any type; nothing when it cannot be read.
    virtual std::optional<QByteArray> QueryValue(Handle key, const QByteArray& name) = 0;
    virtual void CloseKey(Handle key) = 0;
};
