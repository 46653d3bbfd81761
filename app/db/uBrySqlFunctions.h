// The date and period functions every connection of an application database
// offers, so that SQL of the definition file, the scripts and the reports can
// format and compute the program's integer dates and periods; and the
// due-date rule of documents.
//
//   obdobietostr(P)          "m/yyyy"; '' when P is not a valid period
//   datetostr(D)             "d.m.yyyy"; '' when D is not a valid date
//   datediff(D1, D2)         days from D1 to D2; NULL unless both are valid
//   dateoffset(D, N, Unit)   D moved by N days ('d'), months ('m') or years
//                            ('y'), by the unit's first character; 0 otherwise
//   datevalid(D)             1 or 0
//   datenow()                the computer's date (not the work date)
//
// Arguments are read as integers: NULL and non-numeric text read as 0. The
// functions never fail.
#pragma once

#include "uDateTime.h"

#include <cstdint>

class TSqlDatabase;

// Registers the functions on Database's open connection. False when the
// connection refused one of them.
bool RegisterBrySqlFunctions(TSqlDatabase &Database);

// Kind 0: Date plus Day days; 1: day Day of Date's month unless that is
// earlier than Date, else of the next month; 2: day Day of the month before;
// 3: day Day of the month after; any other Kind: 0. Day is cut to the
// month's length and raised to 1.
TDate DueDate(TDate Date, int32_t Kind, int32_t Day);
