// The setting guide: five pictured steps of a module configuration and one closing button.
#pragma once

#include "dialog/CTemplateDialog.h"

class COrbexSetting : public CTemplateDialog {
    Q_OBJECT
public:
    explicit COrbexSetting(QWidget* parent = nullptr);
};
