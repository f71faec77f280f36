// Keeps the record lines of transmissions still under way until their verdict is known, then
// appends them to the configuration record. A transmission is sending, then awaiting the
// acknowledgement check, then written; one that cannot end normally (the port went away, the
// window closed) is written with that verdict. Used on one thread; the lines are written on it
// too, or on a RecordWriter's thread.
#pragma once

#include "record/ConfigurationRecord.h"
#include "record/RecordWriter.h"

#include <QList>
#include <functional>

class RunRecorder {
public:
    // Told once per line that could not be written; the run goes on regardless.
    using Warn = std::function<void(const QString& text)>;

    explicit RunRecorder(ConfigurationRecord record = ConfigurationRecord(), Warn warn = {});

    // A record with an empty path is none: nothing is written (a demo's runs).
    void SetRecord(ConfigurationRecord record) { m_record = std::move(record); }
    const ConfigurationRecord& Record() const { return m_record; }
    // Lines go to `writer`'s thread in their order (the writer outlives this recorder), their
    // warnings given there; none: written at once on this thread.
    void SetWriter(RecordWriter* writer) { m_writer = writer; }

    // A transmission starts sending; returns its id for Sent.
    int Begin(RecordEntry entry);
    // The command lines of that transmission whose line end went out so far (each without its
    // LF): the record lists these, not the ones it was to send. An id already written is ignored.
    void SetCommands(int id, const QByteArrayList& commands);
    // Its last character went out: the next check decides it.
    void Sent(int id);
    // Text that arrived: it belongs to every transmission not yet written.
    void Received(const QString& text);
    // The acknowledgement check: every transmission that was sent gets its verdict.
    void Checked(bool acknowledged);
    // That transmission ends now with this verdict (a write that failed, a port lost), whether or
    // not it was sent; an id already written is ignored.
    void End(int id, const char* verdict);
    // Every transmission not yet written ends with this verdict (port lost, stopped).
    void EndAll(const char* verdict);
    // That transmission never started: it is forgotten, and nothing is written for it.
    void Drop(int id);

    bool HasOpenEntries() const { return !m_open.isEmpty(); }

private:
    struct Open {
        int id;
        bool sent;
        RecordEntry entry;
    };
    void Write(RecordEntry& entry, const char* verdict);

    ConfigurationRecord m_record;
    Warn m_warn;
    RecordWriter* m_writer = nullptr;
    QList<Open> m_open;
    int m_nextId = 1;
};
