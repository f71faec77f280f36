// The error help: what to do when the module did not answer, in pictures, and one closing button.
#pragma once

#include "dialog/CTemplateDialog.h"

class CComErrorDlg : public CTemplateDialog {
    Q_OBJECT
public:
    explicit CComErrorDlg(QWidget* parent = nullptr);
};
