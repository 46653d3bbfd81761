// The script members of settings objects (TCustomSettings and TBrySettings):
//   Settings:Read(name, default) -> the stored text, or default;
//   Settings:Write(name, value).
// Numbers are taken as their text. (Registered from here because this is the
// lowest layer that sees both the settings and the script engine.)
#pragma once

class TBryLua;

void RegisterSettingsFunctions(TBryLua &Lua);
