// The port a run goes to and the line it sets: config.ini's six settings (with the command's
// options over them), and the port as a device path when it was given as one.
#pragma once

#include "serial/PortSettings.h"

#include <QString>

struct LineRequest {
    PortSettings settings;
    QString devicePath; // the port given as a path; empty when it is COM settings.port + 1
};
