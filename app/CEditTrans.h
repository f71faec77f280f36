// The Send data pane's typing: every typed character goes to the port before the pane shows it.
#pragma once

#include <QObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <functional>

class CEditTrans : public QObject {
    Q_OBJECT
public:
    // Returns more than 0 when the port took the bytes.
    using Write = std::function<int(const char* bytes, unsigned count)>;

    explicit CEditTrans(QObject* parent = nullptr);

    // Sees the pane's typing first from now on; typed bytes go to `write`.
    void SubclassDlgItem(QPlainTextEdit* pane, Write write);
    QPlainTextEdit* pane() const { return m_pane; }

    // One character code of the line's code page (a byte): Return (13) goes out as LF CR, code 0
    // as nothing, anything else as its byte. False when the port did not take it.
    bool OnChar(unsigned charCode, unsigned repeatCount, unsigned flags);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SendTyped(const QString& text);

    QPointer<QPlainTextEdit> m_pane;
    Write m_write;
};
