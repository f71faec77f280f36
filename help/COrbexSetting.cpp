#include "help/COrbexSetting.h"

#include "res/ResourceIds.h"

#include <QGroupBox>
#include <QPushButton>

COrbexSetting::COrbexSetting(QWidget* parent) : CTemplateDialog(res::SettingGuideTemplate(), parent)
{
    connect(Item<QPushButton>(res::IDOK), &QPushButton::clicked, this, [this] { done(res::IDOK); });
    // The frame line stays above the pictures, so one wider than its frame does not cut it.
    for (QGroupBox* box : findChildren<QGroupBox*>())
        box->raise();
}
