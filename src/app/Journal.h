#pragma once

// An append-only file of records that outlives the process writing it: what
// a process must still do after a commit, or rows it keeps only in memory,
// are appended before the work they belong to and read back by the next
// process when the writer ended before finishing it.
//
// A record is a list of text fields on one line: fields are separated by a
// tab, the line ends with a newline, and the file is Latin-1 with every
// backslash, tab, line break, other control character and character beyond
// Latin-1 escaped ("\\", "\t", "\n", "\r", "\xHH", "\uHHHH"). A line without
// its newline (a writer killed in the middle of an append, a power cut) or
// with a bad escape is damaged: it is reported and skipped, and the next
// append starts on a line of its own, so one damaged line never takes
// another record with it.

#include "Result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

namespace pendrel {

class Journal {
public:
    // How the file's lock (flock) is held: around each append, for a file
    // several processes append to; or for the life of the object, for a
    // file only its owner writes and another process takes over once the
    // owner has ended (the kernel lets go of the lock of a killed process).
    enum class Hold { EachAppend, WhileOpen };

    // Opens the file, creating it (and its folder) when missing. With
    // WhileOpen, nothing when a living process holds the file. Throws Error
    // when the file cannot be opened.
    static std::unique_ptr<Journal> open(const QString& fileName, Hold hold);
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    const QString& fileName() const { return m_fileName; }

    // Appends the records with one write. Throws Error (nothing of the
    // records is kept then).
    void append(const QList<QStringList>& records);

    struct Contents {
        QList<QStringList> records;
        QStringList damaged;           // "<file>, line <n>: <why>"
        QList<QByteArray> damagedLines; // the bytes of each damaged line, without its end
    };
    // Every whole record in file order. Throws Error when the file cannot be read.
    Contents read() const;

    // Deletes the file; the object may not be used afterwards.
    void remove();

    // Writes what the file holds to the disk. Throws Error.
    void sync();
    // Replaces the whole file by the records (in place: other processes keep
    // appending to the same file). Call it holding the lock (Exclusive) when
    // other processes append. Throws Error.
    void replace(const QList<QStringList>& records);

    // Holds the lock of an EachAppend file from construction to destruction:
    // a read, a decision and a replace or several appends happen with no
    // other process appending in between. Appends of this object inside the
    // scope do not take the lock again.
    class Exclusive {
    public:
        explicit Exclusive(Journal& journal);
        ~Exclusive();
        Exclusive(const Exclusive&) = delete;
        Exclusive& operator=(const Exclusive&) = delete;

    private:
        Journal& m_journal;
    };

    static QByteArray encode(const QStringList& record);
    // One field as encode writes it, appended to out (a caller building many
    // records at once joins the fields with '\t' and ends each with '\n').
    static void encodeField(QByteArray& out, const QString& field);
    // Appends records already encoded (whole lines) with one write. Throws Error.
    void appendEncoded(const QByteArray& lines);
    static Result<QStringList> decode(const QByteArray& line);

private:
    Journal(QString fileName, int fd, Hold hold);
    void lock() const;
    void unlock() const;

    QString m_fileName;
    int m_fd = -1;
    Hold m_hold;
    int m_exclusive = 0; // depth of Exclusive scopes
    void write(const QByteArray& bytes, qint64 restoreSize);
};

} // namespace pendrel
