// One serial port found on the machine, as the Port Setting dialog lists it.
#pragma once

#include <QString>

struct SSerInfo {
    QString devicePath;   // the name under which the port device can be opened
    QString portName;     // such as COM3; may be empty
    QString friendlyName; // the name shown to the user
    bool isUsb = false;   // the port belongs to a USB device
    QString description;  // the device's description

    friend bool operator==(const SSerInfo&, const SSerInfo&) = default;
};
