#include "help/CComErrorDlg.h"

#include "res/ResourceIds.h"

#include <QGroupBox>
#include <QPushButton>

CComErrorDlg::CComErrorDlg(QWidget* parent) : CTemplateDialog(res::ComErrorTemplate(), parent)
{
    connect(Item<QPushButton>(res::IDOK), &QPushButton::clicked, this, [this] { done(res::IDOK); });
    // The frame line stays above the pictures, so one wider than its frame does not cut it.
    for (QGroupBox* box : findChildren<QGroupBox*>())
        box->raise();
}
