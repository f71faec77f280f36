#include "dialog/CTemplateDialog.h"

#include "dialog/AccessibleScrollbackView.h"
#include "dialog/CStaticPicture.h"
#include "dialog/ScrollbackView.h"
#include "res/ResourceIds.h"

#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <limits>

using res::ControlKind;

CTemplateDialog::CTemplateDialog(const res::DialogTemplate& dialogTemplate, QWidget* parent)
    : QDialog(parent), m_template(dialogTemplate),
      m_units(DialogUnits::DialogFont(dialogTemplate.fontPointSize))
{
    setFont(DialogUnits::DialogFont(m_template.fontPointSize));
    setWindowTitle(m_template.caption);
    setAccessibleDescription(m_template.description);
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (m_template.minimizeBox)
        flags |= Qt::WindowMinimizeButtonHint;
    setWindowFlags(flags);
    setFixedSize(m_units.ToPixels(m_template.cx, m_template.cy));
    CreateControls();
}

QWidget* CTemplateDialog::GetDlgItem(int id) const
{
    const auto it = m_items.find(id);
    return it == m_items.end() ? nullptr : it->second;
}

int CTemplateDialog::DoModal()
{
    EnsureInitialized();
    const int result = exec();
    // Qt's "rejected" is 0; the dialogs' callers know cancel as IDCANCEL.
    return result == QDialog::Rejected ? res::IDCANCEL : result;
}

void CTemplateDialog::EnsureInitialized()
{
    if (m_initialized)
        return;
    m_initialized = true;
    if (OnInitDialog())
        FocusFirstTabStop();
}

bool CTemplateDialog::OnEraseBkgnd(const QWidget& window, QPainter& painter)
{
    // A brush for this call only, like every erase.
    const QBrush brush(BackgroundColor());
    painter.fillRect(window.rect(), brush);
    return true;
}

void CTemplateDialog::reject()
{
    done(res::IDCANCEL);
}

void CTemplateDialog::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter) {
        const auto* focused = qobject_cast<QPushButton*>(focusWidget());
        bool buttonTakesIt = focused && focused->autoDefault() && focused->isEnabled();
        for (const QPushButton* button : findChildren<QPushButton*>())
            buttonTakesIt |= button->isDefault() && button->isVisible() && button->isEnabled();
        if (!buttonTakesIt) {
            done(res::IDOK);
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

void CTemplateDialog::showEvent(QShowEvent* event)
{
    EnsureInitialized();
    QDialog::showEvent(event);
}

void CTemplateDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    OnEraseBkgnd(*this, painter);
}

bool CTemplateDialog::eventFilter(QObject* watched, QEvent* event)
{
    // A pane that wants Return keeps it even while read-only, so the default button never sees it.
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        auto* pane = qobject_cast<QPlainTextEdit*>(watched);
        if (pane && pane->isReadOnly() &&
            (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void CTemplateDialog::CreateControls()
{
    // Creation order is the tab order, so the template order carries over.
    for (const res::ControlTemplate& control : m_template.controls) {
        QWidget* widget = CreateControl(control);
        Describe(widget, control.help);
        widget->setEnabled(!(control.style & res::Disabled));
        if (!(control.style & res::TabStop) && widget->focusPolicy() != Qt::NoFocus)
            widget->setFocusPolicy(Qt::ClickFocus);
        if (control.id >= 0)
            m_items[control.id] = widget;
    }
}

void CTemplateDialog::Describe(QWidget* control, const res::ControlHelp& help)
{
    if (!help.name.isEmpty())
        control->setAccessibleName(help.name);
    control->setAccessibleDescription(help.description);
    control->setToolTip(help.toolTip);
    auto* combo = qobject_cast<QComboBox*>(control);
    if (!combo || help.name.isEmpty())
        return;
    // On Linux, Qt names a combo box after its current item, and a screen reader finds the box's
    // label through the label relation of a QLabel whose buddy the box is. The picture beside the
    // boxes shows their labels, so an unseen label holds the name for each; the box's own field
    // takes the name too.
    auto* label = new QLabel(help.name, this);
    label->setBuddy(combo);
    label->hide();
    combo->lineEdit()->setAccessibleName(help.name);
}

QWidget* CTemplateDialog::CreateControl(const res::ControlTemplate& control)
{
    const QRect rect = m_units.ToPixels(control.x, control.y, control.cx, control.cy);
    switch (control.kind) {
    case ControlKind::DefPushButton:
    case ControlKind::PushButton: {
        auto* button = new QPushButton(control.text, this);
        button->setDefault(control.kind == ControlKind::DefPushButton);
        button->setGeometry(rect);
        return button;
    }
    case ControlKind::GroupBox: {
        auto* box = new QGroupBox(control.text, this);
        box->setGeometry(rect);
        box->setFocusPolicy(Qt::NoFocus);
        // A frame line only: the style's tinted fill would set the pictures, painted in the
        // dialog's own background colour, off from their surroundings.
        box->setStyleSheet(QStringLiteral("QGroupBox { border: 1px solid rgb(160, 170, 172); "
                                          "border-radius: 3px; margin-top: 0px; }"));
        box->setAttribute(Qt::WA_TransparentForMouseEvents);
        return box;
    }
    case ControlKind::Edit: {
        if ((control.style & res::MultiLine) && (control.style & res::Scrollback)) {
            // Takes Return itself, read-only or not, so it needs no filter for it. Screen
            // readers reach its text through its own accessible interface.
            AccessibleScrollbackView::InstallFactory();
            auto* pane = new ScrollbackView(this);
            pane->setGeometry(rect);
            pane->setReadOnly(control.style & res::ReadOnly);
            pane->setHorizontalScrollBarPolicy(
                (control.style & res::HScroll) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
            pane->setVerticalScrollBarPolicy(
                (control.style & res::VScroll) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
            return pane;
        }
        if (control.style & res::MultiLine) {
            auto* pane = new QPlainTextEdit(this);
            pane->setGeometry(rect);
            pane->setReadOnly(control.style & res::ReadOnly);
            pane->setLineWrapMode(QPlainTextEdit::NoWrap);
            pane->setTabChangesFocus(true);
            pane->setHorizontalScrollBarPolicy(
                (control.style & res::HScroll) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
            pane->setVerticalScrollBarPolicy(
                (control.style & res::VScroll) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
            if (control.style & res::WantReturn)
                pane->installEventFilter(this);
            return pane;
        }
        auto* edit = new QLineEdit(this);
        edit->setGeometry(rect);
        edit->setReadOnly(control.style & res::ReadOnly);
        edit->setMaxLength(std::numeric_limits<int>::max()); // no length limit
        return edit;
    }
    case ControlKind::ComboBox: {
        auto* combo = new QComboBox(this);
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setCompleter(nullptr); // the field shows what was typed, nothing completed
        // The field's text and the list selection stay two things: Qt would select the item that
        // matches typed text when the field loses focus or takes Return.
        QObject::disconnect(combo->lineEdit(), &QLineEdit::editingFinished, combo, nullptr);
        QObject::disconnect(combo->lineEdit(), &QLineEdit::returnPressed, combo, nullptr);
        combo->addItems(control.items);
        combo->setCurrentIndex(-1); // no selection, empty field
        combo->clearEditText();
        // The template's height is the field plus its dropped-down list.
        const int fieldHeight = combo->sizeHint().height();
        combo->setGeometry(rect.x(), rect.y(), rect.width(), fieldHeight);
        const int rowHeight = std::max(1, combo->fontMetrics().height());
        combo->setMaxVisibleItems(std::max(1, (rect.height() - fieldHeight) / rowHeight));
        return combo;
    }
    case ControlKind::Picture: {
        auto* picture = new CStaticPicture(control.bitmap, control.style & res::Notify, this);
        picture->move(rect.topLeft());
        return picture;
    }
    }
    return nullptr;
}

void CTemplateDialog::FocusFirstTabStop()
{
    for (const res::ControlTemplate& control : m_template.controls) {
        QWidget* widget = GetDlgItem(control.id);
        if (widget && (control.style & res::TabStop) && widget->isEnabled()) {
            widget->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}
