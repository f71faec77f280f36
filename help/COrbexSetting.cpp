#include "help/COrbexSetting.h"

#include "res/ResourceIds.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QPushButton>

COrbexSetting::COrbexSetting(QWidget* parent) : CTemplateDialog(res::SettingGuideTemplate(), parent)
{
    connect(Item<QPushButton>(res::IDOK), &QPushButton::clicked, this, [this] { done(res::IDOK); });
    // A frame line only, drawn over the pictures: the style's tinted group-box fill would set the
    // pictures, painted in the dialog's own background colour, off from their surroundings, and a
    // picture wider than its frame would cut the line.
    for (QGroupBox* box : findChildren<QGroupBox*>()) {
        box->setStyleSheet(QStringLiteral("QGroupBox { border: 1px solid rgb(160, 170, 172); "
                                          "border-radius: 3px; }"));
        box->setAttribute(Qt::WA_TransparentForMouseEvents);
        box->raise();
    }
}

void COrbexSetting::reject()
{
    done(res::IDCANCEL);
}

void COrbexSetting::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        done(res::IDOK);
        return;
    }
    CTemplateDialog::keyPressEvent(event);
}
