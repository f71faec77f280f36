/*
 * Shows one bitmap at its own size and, only when built to notify, turns a left press followed by
 * a left release inside the picture into clicked(); the press handler arms m_pressed and the
 * release handler reads and clears it.
 */
#include "dialog/CStaticPicture.h"

#include "res/DialogTemplate.h"

#include <QMouseEvent>

CStaticPicture::CStaticPicture(int bitmap, bool notify, QWidget* parent)
    : QLabel(parent), m_bitmap(bitmap), m_notify(notify)
{
    const QPixmap pixmap(res::BitmapPath(bitmap));
    setPixmap(pixmap);
    resize(pixmap.size());
    if (m_notify)
        setCursor(Qt::PointingHandCursor);
}

void CStaticPicture::mousePressEvent(QMouseEvent* event)
{
    m_pressed = m_notify && event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void CStaticPicture::mouseReleaseEvent(QMouseEvent* event)
{
    // A release outside the picture ends the press without a click.
    const bool click = m_pressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    m_pressed = false;
    QLabel::mouseReleaseEvent(event);
    if (click)
        emit clicked();
}
