// Received text made safe to show on a terminal, or to keep in a file a terminal may show: every
// control character is written as a visible escape, so a module's answer can never drive the
// terminal (set its title or clipboard, clear the screen, make it type a reply into the shell,
// hide or overwrite a line the program printed).
//
// The form is C's, as `ls -b` shows file names: ESC is \e, BEL \a, BS \b, FF \f, VT \v, NUL \0;
// every other C0 control, DEL and every C1 control (U+0080 to U+009F) is \xHH, two lowercase hex
// digits of the character's code (U+009B is \x9b). TAB, LF and CR stay as they are, and a
// backslash is doubled, so each backslash in the result begins an escape.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

class VisibleControls {
public:
    static QString Escape(QStringView text);
    // Escape's result as UTF-8 of at most `maxBytes` bytes, cut between two characters and never
    // inside an escape.
    static QByteArray EscapeUtf8(QStringView text, qsizetype maxBytes);
};
