// One Lua state and the operations the program runs scripts with.
//
// Stack contract of every run (callers rely on it): a run that is not started
// (no state, or BeforeRun says no) leaves the stack untouched. Otherwise the
// chunk or called function and its ArgCount arguments are replaced by the
// ResultCount results on success, and by exactly one value, the error
// message, on failure. Whoever asked for results takes what it finds off the
// stack once used, so the stack returns to its height from before the call.
//
// Text crosses the boundary as bytes with an explicit length (program text is
// Windows-1250; embedded zero bytes survive). No conversion is made.
#pragma once

#include "uLua.h"

#include <cstdint>
#include <string>
#include <string_view>

class TCustomLua
{
public:
    TCustomLua();
    virtual ~TCustomLua();
    TCustomLua(const TCustomLua &) = delete;
    TCustomLua &operator=(const TCustomLua &) = delete;

    lua_State *State = nullptr;     // none when creation failed
    std::string LastError;          // empty after a successful run
    int32_t FunctionCount = 0;      // function references handed out so far

    // Asked before every run (nested ones too); false cancels the run.
    virtual bool BeforeRun();
    // Called after every run with its outcome; its result is the run's result.
    virtual bool AfterRun(bool Success);
    // Records a failure.
    virtual void SetError(const std::string &Text);

    // The engine that owns a state (registry "_TLuaObj"), for C functions.
    static TCustomLua *FromState(lua_State *L);

    // The core: loads Code (empty: no code, the function below the ArgCount
    // arguments is called) under ChunkName and calls it in protected mode.
    bool Run(std::string_view Code, std::string_view ChunkName, int ResultCount, int ArgCount);
    // False for an empty Code, else Run without arguments.
    bool DoString(std::string_view Code, std::string_view ChunkName, int ResultCount);
    // Run without code.
    bool Call(int ArgCount, int ResultCount);
    // Pushes the global Name when it is a function; otherwise leaves the
    // stack as it was and returns false.
    bool PushGlobalFunction(std::string_view Name);
    void CollectGarbage();
    // Raises a script error with Text: valid only inside a LuaTrampoline
    // body (it throws ELuaError, which the trampoline turns into lua_error).
    [[noreturn]] static void RaiseError(const std::string &Text);

    // Function references (registry "_Fnc" + number, never released while
    // the state lives). RefFunction pops the top value; -1 for a non-function.
    int32_t RefFunction();
    // Pushes reference Number (for Number >= 0) and says whether it is a
    // function; pushes nothing and returns false for a negative Number.
    bool PushFunctionRef(int32_t Number);
    // Pushes registry[Name] and says whether it is a function.
    bool PushRegistryFunction(std::string_view Name);

    // Pushes (stack space is reserved first).
    void PushString(std::string_view Text);
    void PushBoolean(bool Value);
    void PushNumber(double Value);
    void PushInteger(int32_t Value);
    void PushInt64(int64_t Value);
    void PushNil();
    void Pop();
    // Reverses the order of the top N values.
    void ReverseTop(int N);

    // Type tests of the top value (exact Lua types: "12" is no number).
    bool IsString() const;
    bool IsNumber() const;
    bool IsBoolean() const;
    bool IsFunction() const;
    bool IsTable() const;
    bool IsNil() const;

    // Read and pop the top value.
    std::string PopString();    // a string or number as text, else empty
    bool PopBoolean();          // Lua truth
    int32_t PopInteger();       // rounded half to even
    double PopFloat();

    // Fields of the table on top: GetField pushes the field's value and
    // returns its Lua type (a failing __index gives nil, never an error).
    int GetField(std::string_view Name);
    std::string GetFieldString(std::string_view Name);
    bool GetFieldBoolean(std::string_view Name);
    int32_t GetFieldInteger(std::string_view Name);

    // With the table below the current key (start with PushNil): advances to
    // the next pair, leaving key and value on top (the caller pops the value
    // after use). Key receives the key when it is a string, else empty.
    // False at the end (key and value are gone then).
    bool NextKey(std::string &Key);

protected:
    // Called where no C function can be half-way through its work: when the
    // outermost run has returned (before AfterRun), and after a collection
    // made outside any run.
    virtual void SafePoint() {}

private:
    bool LoadAndCall(std::string_view Code, std::string_view ChunkName, int ResultCount, int ArgCount);

    int RunDepth = 0;
};

// An engine with the standard Lua libraries opened.
class TCustomLuaAux : public TCustomLua
{
public:
    TCustomLuaAux();
};

// Text as a Lua long-string literal ("[=[", a line break, Text, "]=]"), with
// as many "=" as it takes for the closing bracket not to occur inside Text.
std::string LongString(std::string_view Text);
