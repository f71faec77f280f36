// The setting guide: five pictured steps of a module configuration and one closing button.
#pragma once

#include "app/CTemplateDialog.h"

class COrbexSetting : public CTemplateDialog {
    Q_OBJECT
public:
    explicit COrbexSetting(QWidget* parent = nullptr);

public slots:
    // Esc and the close box end the dialog with IDCANCEL; the result is not used.
    void reject() override;

protected:
    // Enter ends the dialog with IDOK wherever the focus is, as the closing button does.
    void keyPressEvent(QKeyEvent* event) override;
};
