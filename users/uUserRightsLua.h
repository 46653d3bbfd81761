// The rights functions of the database object in scripts:
//   db:AddUserRight(name, caption, parent) -> index of the new right, -1
//     when it cannot be added; parent is an index, a right's name or nil
//     (the top level);
//   db:HasUserRight(index), db:HasUserRight(name, parent index) and
//     db:HasUserRight(name, parent name) -> Boolean.
// They work on the rights of the database's login object (TUserLogin::Of;
// an application database always has one); another database without one
// raises "Objekt nie je priradený.".
#pragma once

class TBryLua;

void RegisterUserRightFunctions(TBryLua &Lua);
