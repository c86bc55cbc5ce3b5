#pragma once

#include "app/Result.h"

#include <QByteArray>
#include <QString>

namespace pendrel::zk {

// Template text as the fingerprint table keeps it: the unit's bytes as
// upper-case hexadecimal, two digits per byte, most significant first.
QString TemplateText(const QByteArray& bytes);
// The bytes of a template text; either case is read. A character that is no
// hexadecimal digit is "Error of Integer: " followed by it; an odd number of
// digits is an error too.
Result<QByteArray> TemplateBytes(const QString& text);

// The text without its leading "0" characters, one character kept.
QString StripLeadingZeros(const QString& text);
// Whether a unit of this type takes integer enrolment IDs: the A10 box
// ticked and the type not A300.
bool UsesIntegerIds(const QString& type, bool a10);
// The administrator flag of a fingerPrint row: its text starts with T or Y.
bool IsAdministrator(const QString& ladmin);

// How one employee's finger is written to a unit, by the unit's type, the
// A10 box and the employee's enrolment ID:
//  A  A300 with a numeric ID other than 0: the card number is the ID, a
//     text user and text templates, under the ID without leading zeros;
//  B  a text-ID unit otherwise (A10 not ticked, or A300): text user and
//     templates under the ID without leading zeros;
//  C  an integer-ID unit that is not A14: integer user, template bytes;
//  D  an A14 unit with integer IDs: a card-only user, no template.
enum class FingerCase { A, B, C, D };

struct FingerSendPlan {
    FingerCase sendCase = FingerCase::C;
    QString id;          // the ID as sent to the unit
    bool textIds = false; // the text operations of the unit (cases A and B)
    bool removal = false; // no template: the finger, or for finger 0 the user, is removed
    int eraseBackup = 12; // what a removal erases: 12 the whole user, 0-9 one finger
    bool badId = false;   // an integer path with an ID that is no number
};

FingerSendPlan PlanFingerSend(const QString& type, bool a10, const QString& bioId, bool hasTemplate, int finger);

// Whether a master user stays complete after a template read failed with
// this unit error: only "not found" (no template for that finger) does; any
// other failure may be passing, and a user read in part is never erased.
bool ReadFailureKeepsUserComplete(int error);

} // namespace pendrel::zk
