--0000000000000000
-- Application script of the default installation: the menu tree, the report tree,
-- the events of grids, the rights of the application's own functions, the SQL log,
-- the report-tree search and the helpers of report formulas.
--
-- Kept in UTF-8 in the repository; the build converts it to Windows-1250 and writes
-- the check value into the first line, so every text below reaches the program as
-- Windows-1250 bytes (one byte per letter).

-- Message box flags and results.
MB_OK, MB_OKCANCEL, MB_YESNO = 0, 1, 4
MB_ICONERROR, MB_ICONQUESTION, MB_ICONWARNING, MB_ICONINFORMATION = 16, 32, 48, 64
IDOK, IDCANCEL, IDYES, IDNO = 1, 2, 6, 7

-- Open ends of "valid until" columns, as the definition's triggers store them.
DATUM_MAX, OBDOBIE_MAX = 99999999, 999999

---------------------------------------------------------------------------------------
-- Rounding of amounts
---------------------------------------------------------------------------------------

-- Half away from zero to the given decimals (2 by default). The relative epsilon
-- absorbs the binary error of decimal amounts: 1.005 is stored as 1.00499999...
function sumaround(x, decimals)
    x = tonumber(x)
    if x == nil then return nil end
    if x ~= x or x == math.huge or x == -math.huge then return x end
    local d = math.floor((tonumber(decimals) or 2) + 0.5)
    if d < 0 then d = 0 elseif d > 10 then d = 10 end
    local m = 10 ^ d
    local y = math.abs(x) * m
    local r = math.floor(y + 0.5 + y * 1e-12) / m
    if x < 0 then return -r end
    return r
end

---------------------------------------------------------------------------------------
-- Rights of the application's functions
---------------------------------------------------------------------------------------

local APP_RIGHTS = {
    { "gen_predpis", "Generovať predpisy" },
    { "parovanie", "Párovať úhrady" },
    { "uzavierka_run", "Vykonať uzávierku" },
    { "vyucto_run", "Vypočítať vyúčtovanie" },
    { "import_banka", "Importovať bankový výpis" },
    { "demo_data", "Ukážkové údaje" },
    { "saldo", "Saldo nájomcov" },
}

-- Adding is idempotent: a right that exists already is left alone. The rights live
-- with the database's login, which may not exist yet while the script loads (then the
-- rights come with the first menu); a failure here must not stop the start or the menu.
local function add_rights()
    if db == nil then return false end
    return pcall(function()
        db:AddUserRight("app", "Funkcie aplikácie", -1)
        for _, r in ipairs(APP_RIGHTS) do
            db:AddUserRight(r[1], r[2], "app")
        end
    end)
end

local function has_right(name)
    if db:HasUserRight(name, "app") then return true end
    MessageBox(" Na túto akciu nemáte oprávnenie.", "Chyba", MB_OK + MB_ICONERROR)
    return false
end

---------------------------------------------------------------------------------------
-- SQL log: with the setting SqlLog = 1 every line the program logs is appended to
-- bry.log in the data directory. Password digests never reach the file.
---------------------------------------------------------------------------------------

local log_file = nil          -- nil: not decided yet, false: off, else the open file
local DIGEST = "'" .. string.rep("%x", 32) .. "'"

local function open_log()
    if Settings == nil then return nil end
    local ok, wanted = pcall(function() return Settings:Read("SqlLog", "0") end)
    if not ok or wanted ~= "1" then return false end
    local dir = tostring(Settings.DataDir or "")
    if dir ~= "" and not dir:find("[/\\]$") then dir = dir .. "/" end
    return io.open(dir .. "bry.log", "a") or false
end

-- Called after every database open: the setting and the data directory may have changed.
local function reset_log()
    if log_file then log_file:close() end
    log_file = nil
end

function print(...)
    if log_file == nil then
        log_file = open_log()
        if log_file == nil then return end
    end
    if not log_file then return end
    local parts = {}
    for i = 1, select("#", ...) do
        parts[i] = tostring((select(i, ...)))
    end
    local line = table.concat(parts, "\t"):gsub(DIGEST, "'********'")
    log_file:write(os.date("%Y-%m-%d %H:%M:%S "), line, "\n")
    log_file:flush()
end

---------------------------------------------------------------------------------------
-- Text search in the report tree: ignores letter case and diacritics.
---------------------------------------------------------------------------------------

local FOLD_FROM = "áäâăąćčďđéëěęíîĺľłńňóôöőŕřśšşťţúůüűýźžż" ..
                  "ÁÄÂĂĄĆČĎĐÉËĚĘÍÎĹĽŁŃŇÓÔÖŐŔŘŚŠŞŤŢÚŮÜŰÝŹŽŻ"
local FOLD_TO   = "aaaaaccddeeeeiilllnnoooorrsssttuuuuyzzz" ..
                  "aaaaaccddeeeeiilllnnoooorrsssttuuuuyzzz"

local fold = {}
for c = 65, 90 do fold[string.char(c)] = string.char(c + 32) end
-- In Windows-1250 each letter is one byte; in an unconverted source the accented
-- letters take two, and only the ASCII letters are folded.
if #FOLD_FROM == #FOLD_TO then
    for i = 1, #FOLD_FROM do fold[FOLD_FROM:sub(i, i)] = FOLD_TO:sub(i, i) end
end

function fold_text(s)
    return (tostring(s):gsub("[A-Z\128-\255]", fold))
end

function basic_text_search(pattern, text)
    if type(pattern) ~= "string" or pattern == "" then return true end
    if type(text) ~= "string" then return false end
    return fold_text(text):find(fold_text(pattern), 1, true) ~= nil
end

---------------------------------------------------------------------------------------
-- Grid events
---------------------------------------------------------------------------------------

-- Every table carries the creation date; it is offered in the column menu but not shown.
local function hide_credat(browser, columns)
    local elements = columns.Elements
    for i = elements.Count - 1, 0, -1 do
        local e = elements:Items(i)
        if e.Name == "CreDat" then
            local a = e.Attributes:Add()
            a.Name = "Visible"
            a.Value = "0"
            return
        end
    end
end

local function period_condition(column)
    return string.format("%%1.%s BETWEEN %d AND %d", column, Settings.ObdobieOd, Settings.ObdobieDo)
end

-- Turnover nodes of the menu narrow the list to kinds of documents.
local OBRAT_DRUHY = {
    predpisy = "'P'",
    uhrady = "'B', 'H'",
    faktury = "'F', 'O'",
}

local function active_menu_id(table_name)
    local ok, id = pcall(function()
        local evid = FrmMain.ActiveEvid
        if evid ~= nil and evid.TableName == table_name then return evid.MenuID end
    end)
    if ok then return id end
    return nil
end

local function obrat_condition(standalone)
    if not standalone then return nil end
    local condition = period_condition("ID_obdobie")
    local druhy = OBRAT_DRUHY[active_menu_id("obrat") or ""]
    if druhy then
        condition = condition .. " AND %1.ID_dokladu IN (SELECT RowID FROM doklad WHERE Druh IN (" .. druhy .. "))"
    end
    return condition
end

local function sipo_condition(standalone)
    if not standalone then return nil end
    return period_condition("Obdobie")
end

-- Handlers by kind, then by table name (or a control's DataField), then by event;
-- "*" holds the handlers every table gets unless it has its own.
local HANDLERS = {
    _grid = {
        ["*"] = { Reload = hide_credat },
        obrat = { Reload = hide_credat, Condition = obrat_condition },
        sipo_item = { Reload = hide_credat, Condition = sipo_condition },
    },
    _form = {},
}

-- Called for every painted cell too, so it only looks up tables.
function getevent(name, kind, event)
    local by_name = HANDLERS[kind]
    if by_name == nil then return nil end
    local handlers = by_name[name] or by_name["*"]
    return handlers and handlers[event]
end

---------------------------------------------------------------------------------------
-- Menu functions
---------------------------------------------------------------------------------------

-- The query window closes when its table is collected, so the table is kept here.
local saldo_table = nil

-- Open-item balances of the payers in the working year up to the end of the working
-- range: the year's opening state carries the earlier years.
function saldo_sql(od, do_)
    return string.format([[
SELECT v.Byt AS [Byt], v.Meno AS [Meno],
       round(TOTAL(x.MD), 2) AS [Má dať], round(TOTAL(x.DAL), 2) AS [Dal],
       round(TOTAL(x.MD) - TOTAL(x.DAL), 2) + 0.0 AS [Saldo]
  FROM (SELECT z.ID_najomcu AS ID_najomcu, z.Suma AS MD, 0 AS DAL
          FROM v_zapis AS z JOIN ucet AS u ON u.RowID = z.ID_uctuMD AND u.Zavazok = 1
         WHERE z.ID_obdobie BETWEEN %d AND %d
        UNION ALL
        SELECT z.ID_najomcu, 0, z.Suma
          FROM v_zapis AS z JOIN ucet AS u ON u.RowID = z.ID_uctuDAL AND u.Zavazok = 1
         WHERE z.ID_obdobie BETWEEN %d AND %d) AS x
  LEFT JOIN v_najomca AS v ON v.ID_najomcu = x.ID_najomcu
 WHERE x.ID_najomcu <> 0
 GROUP BY x.ID_najomcu
 ORDER BY substr('          ' || v.Byt, -10), v.Meno;]], od, do_, od, do_)
end

local function show_saldo()
    if not has_right("saldo") then return false end
    local od = math.floor(Settings.Year) * 100
    saldo_table = db:table(saldo_sql(od, Settings.ObdobieDo))
    saldo_table:Show("Saldo nájomcov")
    return false
end

---------------------------------------------------------------------------------------
-- Menu tree. Entries are arrays so that the order is fixed; an entry without a caption
-- takes the caption of its table. Detail tables are edited inside their master's form,
-- so their own nodes only view.
---------------------------------------------------------------------------------------

local function node(grid, fields)
    local e = fields or {}
    e.Grid = grid
    return e
end

local function folder(caption, entries)
    local e = { Caption = caption }
    for i, entry in ipairs(entries) do e[i] = entry end
    return e
end

local VIEW = { ReadOnly = true }

local function menu()
    return {
        folder("Spoločenstvo", {
            node("byt"),
            node("najomca", { ReadOnly = true }),
            node("plocha", { ReadOnly = true }),
            node("osobomesiac", { ReadOnly = true }),
            node("partner"),
            node("revizia"),
        }),
        folder("Obraty", {
            node("obrat", { Caption = "Všetky obraty", ID = "vsetky", Obdobie = true }),
            node("obrat", { Caption = "Predpisy", ID = "predpisy", Obdobie = true }),
            node("obrat", { Caption = "Úhrady", ID = "uhrady", Obdobie = true }),
            node("obrat", { Caption = "Faktúry", ID = "faktury", Obdobie = true }),
            node("rozuctovanie", { ReadOnly = true }),
            { Caption = "Saldo nájomcov", Func = show_saldo, Obdobie = true },
        }),
        folder("Merače", {
            node("merac"),
            node("meracodpis", { ReadOnly = true }),
            node("merackoef", { ReadOnly = true }),
            node("dennostupne"),
        }),
        folder("Vyúčtovanie", {
            node("vyucto_vzorec"),
            node("vyucto_param", { ReadOnly = true }),
            node("vyucto_vystup"),
            node("vyucto_detail", { ReadOnly = true }),
            node("vyucto_konfig_ucet"),
            node("vyucto_graf"),
            node("vyucto_graf_col", { ReadOnly = true }),
            node("vzorec_kategoria"),
        }),
        folder("SIPO a banka", {
            node("sipo_item", { Obdobie = true }),
            node("sipo_sluzba"),
            node("banka_import"),
        }),
        folder("Účtovníctvo", {
            node("ucet"),
            node("doklad"),
            node("ciselna_rada"),
            node("vykaz"),
            node("vykaz_riadok", { ReadOnly = true }),
            node("uzavierka"),
            node("uzavierka_prevod", { ReadOnly = true }),
        }),
        folder("Číselníky", {
            node("sluzba"),
            node("merjed"),
            node("druhplochy"),
            node("TypMiestnosti"),
            node("TypPriestoru"),
            node("meractyp"),
            node("meractypkoef"),
        }),
        folder("Správa", {
            node("user"),
        }),
    }
end

-- Runs after every successful open of a database, which also makes it the place to
-- register the SQL functions: they live on the connection and an upgrade reopens it.
function getmenu()
    reset_log()
    add_rights()
    db:func("sumaround", sumaround)
    return menu()
end

-- No reports are installed yet.
function getreport()
    return {}
end

---------------------------------------------------------------------------------------
-- Environment of report formulas. The program adds data, next, previous, sum, min,
-- max, avg, count, formula, first, last, changing, changed, pagenum, recordnum and
-- price; everything else falls through to the script's globals.
---------------------------------------------------------------------------------------

print_env = setmetatable({}, { __index = _G })

function print_env.datum(d)
    return date.tostr(tonumber(d) or 0)
end

function print_env.obd(p)
    return obdobie.tostr(tonumber(p) or 0)
end

function print_env.mesiac(m)
    return obdobie.monthtostr(tonumber(m) or 0)
end

-- nil and false (a NULL field) as 0
function print_env.nz(v)
    if v == nil or v == false then return 0 end
    return v
end

-- A condition as report data gives it: nil, false, 0 and the empty text are false.
function print_env.iif(c, a, b)
    if c == nil or c == false or c == 0 or c == "" then return b end
    return a
end

local JEDNOTKY = { "jeden", "dva", "tri", "štyri", "päť", "šesť", "sedem", "osem", "deväť" }
local NASTY = { "desať", "jedenásť", "dvanásť", "trinásť", "štrnásť", "pätnásť",
                "šestnásť", "sedemnásť", "osemnásť", "devätnásť" }
local DESIATKY = { "", "dvadsať", "tridsať", "štyridsať", "päťdesiat", "šesťdesiat",
                   "sedemdesiat", "osemdesiat", "deväťdesiat" }
local STOVKY = { "sto", "dvesto", "tristo", "štyristo", "päťsto", "šesťsto", "sedemsto",
                 "osemsto", "deväťsto" }

-- 1 to 999 written together, as amounts are written in words.
local function do_tisic(n)
    local s = ""
    local h = math.floor(n / 100)
    n = n % 100
    if h > 0 then s = STOVKY[h] end
    if n >= 10 and n < 20 then return s .. NASTY[n - 9] end
    local d, u = math.floor(n / 10), n % 10
    if d >= 2 then s = s .. DESIATKY[d] end
    if u > 0 then s = s .. JEDNOTKY[u] end
    return s
end

-- A whole number in words; one and two alone take the gender of what is counted.
function slovom_cislo(n, jeden, dva)
    n = math.floor(n)
    if n == 0 then return "nula" end
    if n == 1 and jeden then return jeden end
    if n == 2 and dva then return dva end
    local parts = {}
    local mil = math.floor(n / 1000000)
    local tis = math.floor(n / 1000) % 1000
    local zvysok = n % 1000
    if mil > 0 then
        if mil == 1 then
            parts[#parts + 1] = "jeden milión"
        elseif mil <= 4 then
            parts[#parts + 1] = do_tisic(mil) .. " milióny"
        else
            parts[#parts + 1] = do_tisic(mil) .. " miliónov"
        end
    end
    local s = ""
    if tis == 1 then
        s = "tisíc"
    elseif tis == 2 then
        s = "dvetisíc"
    elseif tis > 0 then
        s = do_tisic(tis) .. "tisíc"
    end
    s = s .. do_tisic(zvysok)
    if s ~= "" then parts[#parts + 1] = s end
    return table.concat(parts, " ")
end

local MENY = {
    EUR = { { "euro", "eurá", "eur", "jedno", "dve" }, { "cent", "centy", "centov", "jeden", "dva" } },
    SKK = { { "koruna", "koruny", "korún", "jedna", "dve" }, { "halier", "haliere", "halierov", "jeden", "dva" } },
}

local function s_menou(n, tvary)
    local tvar = tvary[3]
    if n == 1 then tvar = tvary[1] elseif n >= 2 and n <= 4 then tvar = tvary[2] end
    return slovom_cislo(n, tvary[4], tvary[5]) .. " " .. tvar
end

-- An amount in words, for example 1234.5 gives
-- "tisícdvestotridsaťštyri eur päťdesiat centov". The currency defaults to the
-- legal currency of today.
function slovom(suma, mena)
    suma = tonumber(suma) or 0
    if mena == nil then
        local ok, m = pcall(function() return business.Legislativa("Mena", date.now()) end)
        mena = ok and m or "EUR"
    end
    local tvary = MENY[mena] or MENY.EUR
    local centy = math.floor(sumaround(math.abs(suma), 2) * 100 + 0.5)
    local cele, drobne = math.floor(centy / 100), centy % 100
    local s = s_menou(cele, tvary[1])
    if drobne > 0 then s = s .. " " .. s_menou(drobne, tvary[2]) end
    if suma < 0 and centy > 0 then s = "mínus " .. s end
    return s
end
print_env.slovom = slovom

-- Balance of a payer's receivables on a date (what the payer owes; negative when overpaid).
function print_env.saldo(najomca, datum)
    local n = math.floor(tonumber(najomca) or 0)
    local d = math.floor(tonumber(datum) or DATUM_MAX)
    local t = db:table(string.format([[
SELECT round(TOTAL(CASE WHEN u.RowID = z.ID_uctuMD THEN z.Suma ELSE 0 END)
           - TOTAL(CASE WHEN u.RowID = z.ID_uctuDAL THEN z.Suma ELSE 0 END), 2) + 0.0
  FROM v_zapis AS z JOIN ucet AS u ON u.Zavazok = 1 AND (u.RowID = z.ID_uctuMD OR u.RowID = z.ID_uctuDAL)
 WHERE z.ID_najomcu = %d AND z.DatumZauct <= %d;]], n, d))
    if t == nil or not t:First() then return 0 end
    return tonumber(t:Field(0)) or 0
end

add_rights()
