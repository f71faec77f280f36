// Base of every dialog: builds the controls of a template, paints the shared light background
// and runs the one-time initialisation before the dialog is first shown.
#pragma once

#include "dialog/DialogUnits.h"
#include "res/DialogTemplate.h"

#include <QColor>
#include <QDialog>
#include <map>

class QPainter;

class CTemplateDialog : public QDialog {
    Q_OBJECT
public:
    explicit CTemplateDialog(const res::DialogTemplate& dialogTemplate, QWidget* parent = nullptr);

    // The control with this number, or nullptr.
    QWidget* GetDlgItem(int id) const;
    template <class T> T* Item(int id) const { return qobject_cast<T*>(GetDlgItem(id)); }

    // Initialises the dialog (once) and runs it modally; returns IDOK or IDCANCEL.
    int DoModal();
    // Runs OnInitDialog if it has not run yet; showing the dialog does the same.
    void EnsureInitialized();

    const DialogUnits& units() const { return m_units; }
    const res::DialogTemplate& dialogTemplate() const { return m_template; }

    // The background every dialog of the program paints on erase.
    static QColor BackgroundColor() { return QColor(237, 248, 250); }
    // Shared erase-background handler: fills the client area with the background colour.
    static bool OnEraseBkgnd(const QWidget& window, QPainter& painter);

public slots:
    // Esc, the close box and a Cancel button end the dialog with IDCANCEL.
    void reject() override;

protected:
    // Base initialisation; returns true to put the focus on the first tab-stop control.
    virtual bool OnInitDialog() { return true; }

    void showEvent(QShowEvent* event) override;
    // Return that no control takes is the IDOK command: the default button's click, or the end
    // of the dialog with IDOK where no button is the default.
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    QWidget* CreateControl(const res::ControlTemplate& control);
    // Gives a control its accessible name and description and its tooltip.
    void Describe(QWidget* control, const res::ControlHelp& help);
    void FocusFirstTabStop();

    const res::DialogTemplate& m_template;
    DialogUnits m_units;
    std::map<int, QWidget*> m_items; // owned by Qt's parent-child tree
    bool m_initialized = false;
};
