// A picture control: shows one bitmap at its own size and, when it notifies, reports clicks.
#pragma once

#include <QLabel>

class CStaticPicture : public QLabel {
    Q_OBJECT
public:
    CStaticPicture(int bitmap, bool notify, QWidget* parent);

    int bitmap() const { return m_bitmap; }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int m_bitmap = 0;
    bool m_notify = false;
    bool m_pressed = false;
};
