#pragma once

#include "Dataset.h"

namespace pendrel::db {

class DataModules;

// The datasets the data modules own, each with its statement, the table its
// cached changes are written to, the columns a written row is matched on,
// and the new-row and before-post rules that belong to it.
namespace queries {

// global module
Dataset qryActItem(DataModules& m);
Dataset qryClkMode(DataModules& m);
Dataset qryUpdFp(DataModules& m);
Dataset qryEmpAcce(DataModules& m);
Dataset qryEmpClkIns(DataModules& m);
Dataset qryEmpClkDel(DataModules& m);

// employee details module (Employee-Server, tdEmpRecover for the recovery pair)
Dataset qryClock(DataModules& m);
Dataset qryLogin(DataModules& m);
Dataset qryEmpDay(DataModules& m);
Dataset qryEmpWork(DataModules& m);
Dataset qryCreWeek(DataModules& m);
Dataset qryEmpWeek(DataModules& m);
Dataset qryMaster(DataModules& m);
Dataset qryTimes(DataModules& m);
Dataset qryExpWeek(DataModules& m);
Dataset qryException(DataModules& m);
Dataset qryEmpDts(DataModules& m);
Dataset qryEmpIn(DataModules& m);
Dataset qryEmpDayR(DataModules& m);
Dataset qryEmpLst(DataModules& m);
Dataset qryEmpNDay(DataModules& m);

// day-template module
Dataset qryday(DataModules& m);
Dataset qryDayHour(DataModules& m);
Dataset qryCycle(DataModules& m);
Dataset qrycycWeek(DataModules& m);
Dataset qryweek(DataModules& m);
Dataset qryEmp(DataModules& m);

} // namespace queries

// "hh:nn" of a time column, empty when the column is null.
QString timeText(const Dataset& dataset, int row, const QString& column);

} // namespace pendrel::db
