-- Predefined code lists of the template bry.new (also the source of the automatic
-- synchronisation). Runs on a database the program has just created (schema, tools,
-- the bry row with RowID 1 and the admin account). Links are looked up by natural keys.

UPDATE bry SET Poznamka = 'Spoločenstvo vlastníkov – predvolené číselníky' WHERE RowID = 1;

INSERT INTO merjed (Kod, Nazov) VALUES
  ('m2', 'meter štvorcový'),
  ('m3', 'meter kubický'),
  ('os', 'osoba'),
  ('byt', 'byt'),
  ('ks', 'kus'),
  ('kWh', 'kilowatthodina'),
  ('GJ', 'gigajoule'),
  ('dielik', 'dielik rozdeľovača'),
  ('mes', 'mesiac');

INSERT INTO druhplochy (Kod, Text, ZobrazVyucto) VALUES
  ('PP', 'Podlahová plocha', 1),
  ('VP', 'Vykurovaná plocha', 1),
  ('BL', 'Balkón a loggia', 0),
  ('PV', 'Pivnica', 0),
  ('ZP', 'Započítateľná plocha', 1);

INSERT INTO TypMiestnosti (Kod, Text) VALUES
  ('KU', 'Kuchyňa'),
  ('IZ', 'Izba'),
  ('OB', 'Obývacia izba'),
  ('SP', 'Spálňa'),
  ('KP', 'Kúpeľňa'),
  ('WC', 'WC'),
  ('CH', 'Chodba'),
  ('PI', 'Pivnica');

INSERT INTO TypPriestoru (Kod, Text) VALUES
  ('B', 'Byt'),
  ('NP', 'Nebytový priestor'),
  ('G', 'Garáž'),
  ('P', 'Pivnica');

-- Chart of accounts of an association (six digits: synthetic part and analytics).
-- Zavazok marks open-item accounts: 1 receivable, 2 payable.
INSERT INTO ucet (UcetSynt, UcetAnal, Nazov, Typ, Zavazok, ObdobieOD, ObdobieDO, Aktivny) VALUES
  ('211', '001', 'Pokladnica', 'A', 0, 0, 999999, 1),
  ('221', '001', 'Bankový účet – prevádzkový', 'A', 0, 0, 999999, 1),
  ('221', '002', 'Bankový účet – fond prevádzky, údržby a opráv', 'A', 0, 0, 999999, 1),
  ('311', '001', 'Pohľadávky voči vlastníkom a nájomcom', 'A', 1, 0, 999999, 1),
  ('321', '001', 'Dodávatelia', 'P', 2, 0, 999999, 1),
  ('324', '001', 'Prijaté preddavky na služby', 'P', 0, 0, 999999, 1),
  ('378', '001', 'Iné pohľadávky', 'A', 1, 0, 999999, 1),
  ('379', '001', 'Iné záväzky', 'P', 2, 0, 999999, 1),
  ('431', '001', 'Výsledok hospodárenia v schvaľovacom konaní', 'P', 0, 0, 999999, 1),
  ('479', '001', 'Fond prevádzky, údržby a opráv', 'P', 0, 0, 999999, 1),
  ('501', '001', 'Spotreba materiálu', 'N', 0, 0, 999999, 1),
  ('502', '001', 'Spotreba energie', 'N', 0, 0, 999999, 1),
  ('511', '001', 'Opravy a udržiavanie', 'N', 0, 0, 999999, 1),
  ('518', '001', 'Ostatné služby', 'N', 0, 0, 999999, 1),
  ('568', '001', 'Ostatné finančné náklady', 'N', 0, 0, 999999, 1),
  ('602', '001', 'Tržby z predaja služieb', 'V', 0, 0, 999999, 1),
  ('662', '001', 'Úroky', 'V', 0, 0, 999999, 1),
  ('701', '001', 'Začiatočný účet súvahový', 'Z', 0, 0, 999999, 1),
  ('702', '001', 'Konečný účet súvahový', 'Z', 0, 0, 999999, 1),
  ('710', '001', 'Účet ziskov a strát', 'Z', 0, 0, 999999, 1);

-- Number series. Mask letters: R year, M month, N following month, P counter,
-- B digits of the flat's pairing code, V digits of its entrance; \ escapes a letter.
INSERT INTO ciselna_rada (Kod, Maska) VALUES
  ('PRED', 'RRMM-PPPP'),
  ('VSBYT', 'BBBBBB'),
  ('BANK', '\BRRRR-PPPP'),
  ('POKL', 'HRRRR-PPPP'),
  ('FAKT', 'FRRRR/PPPP'),
  ('VYUC', '\VYRRRR-PPPP'),
  ('PS', '\PS-RRRR-PPP'),
  ('INT', 'IRRRR/PPPP');

-- Document kinds. KodUctu is the side of the lines (1 debit, -1 credit); the
-- document's own account takes the other side.
INSERT INTO doklad (Druh, Kod, Nazov, Najomca, Adresa, UcetPri, UcetSec, KodUctu, SplatnostTyp, Splatnost,
                    ID_CisRadaCislo, ID_CisRadaSymVar, HalierVyrovnanie, ObdobieDO)
SELECT v.Druh, v.Kod, v.Nazov, v.Najomca, v.Adresa,
       ifnull((SELECT RowID FROM ucet WHERE UcetSynt || UcetAnal = v.Pri), 0),
       ifnull((SELECT RowID FROM ucet WHERE UcetSynt || UcetAnal = v.Sec), 0),
       v.KodUctu, v.SplatnostTyp, v.Splatnost,
       ifnull((SELECT RowID FROM ciselna_rada WHERE Kod = v.RadaCislo), 0),
       ifnull((SELECT RowID FROM ciselna_rada WHERE Kod = v.RadaVS), 0),
       0, 999999
  FROM (SELECT 'P' AS Druh, '01' AS Kod, 'Predpis zálohových platieb' AS Nazov, 1 AS Najomca, 0 AS Adresa,
               '311001' AS Pri, '324001' AS Sec, -1 AS KodUctu, 1 AS SplatnostTyp, 15 AS Splatnost,
               'PRED' AS RadaCislo, 'VSBYT' AS RadaVS
        UNION ALL SELECT 'P', '02', 'Predpis – nebytové priestory', 1, 0, '311001', '324001', -1, 1, 15, 'PRED', 'VSBYT'
        UNION ALL SELECT 'B', '01', 'Úhrada od vlastníka alebo nájomcu', 1, 0, '221001', '311001', -1, 0, 0, 'BANK', ''
        UNION ALL SELECT 'B', '02', 'Platba dodávateľovi', 0, 0, '221001', '321001', 1, 0, 0, 'BANK', ''
        UNION ALL SELECT 'B', '03', 'Bankové poplatky', 0, 0, '221001', '568001', 1, 0, 0, 'BANK', ''
        UNION ALL SELECT 'H', '01', 'Príjem do pokladnice od vlastníka', 1, 0, '211001', '311001', -1, 0, 0, 'POKL', ''
        UNION ALL SELECT 'F', '01', 'Došlá faktúra', 0, 0, '321001', '518001', 1, 0, 14, 'FAKT', ''
        UNION ALL SELECT 'V', '01', 'Vyúčtovanie služieb', 1, 0, '311001', '324001', 1, 0, 30, 'VYUC', 'VSBYT'
        UNION ALL SELECT 'S', '01', 'Počiatočný stav', 1, 0, '311001', '701001', -1, 0, 0, 'PS', 'VSBYT'
        UNION ALL SELECT 'I', '01', 'Interný doklad', 0, 0, '', '', 1, 0, 0, 'INT', '') AS v;

-- Billing categories, formulas and their parameters.
INSERT INTO vzorec_kategoria (Nazov, Rok, DoSumaru, NovaStrana, Text1, Text2) VALUES
  ('Teplo', 0, 1, 0, 'Vyúčtovanie tepla na vykurovanie', ''),
  ('Teplá voda', 0, 1, 0, 'Vyúčtovanie teplej vody', ''),
  ('Studená voda', 0, 1, 0, 'Vyúčtovanie studenej vody', ''),
  ('Ostatné', 0, 1, 0, 'Ostatné služby', '');

INSERT INTO vyucto_vzorec (Poradie, Nazov, ID_kategoria, ID_merjed, ID_merjedSum, ObdobieOD, ObdobieDO, Vchod)
SELECT v.Poradie, v.Nazov, (SELECT RowID FROM vzorec_kategoria WHERE Nazov = v.Kat AND Rok = 0),
       (SELECT RowID FROM merjed WHERE Kod = v.MJ), (SELECT RowID FROM merjed WHERE Kod = v.MJSum), 0, 999999, ''
  FROM (SELECT 1 AS Poradie, 'Studená voda podľa meračov' AS Nazov, 'Studená voda' AS Kat, 'm3' AS MJ, 'm3' AS MJSum
        UNION ALL SELECT 2, 'Teplá voda podľa meračov', 'Teplá voda', 'm3', 'm3'
        UNION ALL SELECT 3, 'Teplo – základná zložka', 'Teplo', 'm2', 'm2'
        UNION ALL SELECT 4, 'Teplo – spotrebná zložka', 'Teplo', 'dielik', 'dielik') AS v;

INSERT INTO vyucto_param (ID_vzorca, Nazov, Premenna, Hodnota, Frontend, Zapocet, Sumar, Export)
SELECT (SELECT RowID FROM vyucto_vzorec WHERE Nazov = v.Vzorec), v.Nazov, v.Premenna, v.Hodnota, v.Frontend, v.Zapocet, v.Sumar, v.Export
  FROM (SELECT 'Studená voda podľa meračov' AS Vzorec, 'Náklady domu' AS Nazov, 'NAKLAD' AS Premenna, '' AS Hodnota,
               1 AS Frontend, 1 AS Zapocet, 1 AS Sumar, 1 AS Export
        UNION ALL SELECT 'Studená voda podľa meračov', 'Spotreba domu (päta)', 'SPOTREBA_DOM', '', 1, 0, 0, 0
        UNION ALL SELECT 'Studená voda podľa meračov', 'Spotreba bytu', 'SPOTREBA', 'merace.SV', 0, 0, 1, 1
        UNION ALL SELECT 'Teplá voda podľa meračov', 'Náklady na ohrev', 'NAKLAD', '', 1, 1, 1, 1
        UNION ALL SELECT 'Teplá voda podľa meračov', 'Spotreba bytu', 'SPOTREBA', 'merace.TV', 0, 0, 1, 1
        UNION ALL SELECT 'Teplo – základná zložka', 'Podiel základnej zložky', 'PODIEL', '0.5', 1, 0, 0, 0
        UNION ALL SELECT 'Teplo – základná zložka', 'Náklady na teplo', 'NAKLAD', '', 1, 1, 1, 1
        UNION ALL SELECT 'Teplo – základná zložka', 'Vykurovaná plocha bytu', 'PLOCHA', 'plocha.VP', 0, 0, 1, 1
        UNION ALL SELECT 'Teplo – spotrebná zložka', 'Podiel spotrebnej zložky', 'PODIEL', '0.5', 1, 0, 0, 0
        UNION ALL SELECT 'Teplo – spotrebná zložka', 'Dieliky rozdeľovačov', 'DIELIKY', 'merace.RT', 0, 0, 1, 1) AS v;

-- Accounts of the billing: costs, advances and the fund.
INSERT INTO vyucto_konfig_ucet (TypUctu, ID_uctu, ObdobieOd, ObdobieDo, Posun, Poznamka)
SELECT v.TypUctu, (SELECT RowID FROM ucet WHERE UcetSynt || UcetAnal = v.Ucet), 0, 999999, 0, v.Poznamka
  FROM (SELECT 0 AS TypUctu, '502001' AS Ucet, 'Náklady na energie a vodu' AS Poznamka
        UNION ALL SELECT 1, '324001', 'Predpísané zálohy'
        UNION ALL SELECT 2, '479001', 'Fond prevádzky, údržby a opráv') AS v;

-- Services: the lines of the monthly prescription. All are advances on the credit side.
INSERT INTO sluzba (ID_dokladu, Text, MnozstvoTyp, Mnozstvo, ID_druhplochy, ID_merjed, Cena, Dph, ID_uctu, KodUctu, ID_vzorca)
SELECT (SELECT RowID FROM doklad WHERE Druh || Kod = v.Doklad), v.Text, v.MnozstvoTyp, v.Mnozstvo,
       ifnull((SELECT RowID FROM druhplochy WHERE Kod = v.Plocha), 0),
       (SELECT RowID FROM merjed WHERE Kod = v.MJ), v.Cena, 0,
       (SELECT RowID FROM ucet WHERE UcetSynt || UcetAnal = v.Ucet), -1,
       ifnull((SELECT RowID FROM vyucto_vzorec WHERE Nazov = v.Vzorec), 0)
  FROM (SELECT 'P01' AS Doklad, 'Fond prevádzky, údržby a opráv' AS Text, 1 AS MnozstvoTyp, 1 AS Mnozstvo, 'PP' AS Plocha,
               'm2' AS MJ, 0.50 AS Cena, '479001' AS Ucet, '' AS Vzorec
        UNION ALL SELECT 'P01', 'Správa domu', 0, 1, '', 'byt', 8.00, '324001', ''
        UNION ALL SELECT 'P01', 'Teplo – záloha', 1, 1, 'VP', 'm2', 1.10, '324001', ''
        UNION ALL SELECT 'P01', 'Teplá voda – záloha', 2, 1, '', 'os', 8.00, '324001', ''
        UNION ALL SELECT 'P01', 'Studená voda – záloha', 3, 1, '', 'm3', 3.20, '324001', 'Studená voda podľa meračov'
        UNION ALL SELECT 'P01', 'Výťah', 2, 1, '', 'os', 1.00, '324001', ''
        UNION ALL SELECT 'P01', 'Elektrina spoločných priestorov', 2, 1, '', 'os', 0.60, '324001', ''
        UNION ALL SELECT 'P01', 'Upratovanie', 0, 1, '', 'byt', 2.00, '324001', ''
        UNION ALL SELECT 'P02', 'Fond prevádzky, údržby a opráv', 1, 1, 'PP', 'm2', 0.50, '479001', ''
        UNION ALL SELECT 'P02', 'Správa nebytového priestoru', 0, 1, '', 'ks', 4.00, '324001', '') AS v;

-- Meter types and coefficient kinds.
INSERT INTO meractyp (Kod, Nazov, Druh, ID_merjed, ID_kategoria, Platnost)
SELECT v.Kod, v.Nazov, v.Druh, (SELECT RowID FROM merjed WHERE Kod = v.MJ),
       ifnull((SELECT RowID FROM vzorec_kategoria WHERE Nazov = v.Kat AND Rok = 0), 0), v.Platnost
  FROM (SELECT 'SV' AS Kod, 'Vodomer studenej vody' AS Nazov, 'SV' AS Druh, 'm3' AS MJ, 'Studená voda' AS Kat, 6 AS Platnost
        UNION ALL SELECT 'TV', 'Vodomer teplej vody', 'TV', 'm3', 'Teplá voda', 5
        UNION ALL SELECT 'RT', 'Rozdeľovač vykurovacích nákladov', 'RT', 'dielik', 'Teplo', 10
        UNION ALL SELECT 'KA', 'Kalorimeter', 'KA', 'GJ', 'Teplo', 4
        UNION ALL SELECT 'EL', 'Elektromer', 'EL', 'kWh', 'Ostatné', 16) AS v;

INSERT INTO meractypkoef (Nazov, TypVypoctu) VALUES
  ('Koeficient polohy miestnosti', 0),
  ('Koeficient výkonu vykurovacieho telesa', 0),
  ('Redukčný koeficient', 0);

-- Statement of income and costs; S1 and S2 are account masks (* any digits), summed
-- on the debit or credit side, and Skupina groups the rows.
INSERT INTO vykaz (Nazov, ObdobieOD, ObdobieDO, Report, Zobrazenie) VALUES
  ('Výkaz o hospodárení', 0, 999999, 'Vykaz1', 0);
INSERT INTO vykaz_riadok (ID_vykazu, Cislo, Kod, Nazov, S1, S2, S3, S4, Skupina)
SELECT (SELECT RowID FROM vykaz WHERE Nazov = 'Výkaz o hospodárení'), v.Cislo, v.Kod, v.Nazov, v.S1, v.S2, '', '', v.Skupina
  FROM (SELECT '1' AS Cislo, 'N1' AS Kod, 'Spotreba materiálu a energie' AS Nazov, '501*,502*' AS S1, '' AS S2, 'Náklady' AS Skupina
        UNION ALL SELECT '2', 'N2', 'Opravy a udržiavanie', '511*', '', 'Náklady'
        UNION ALL SELECT '3', 'N3', 'Služby', '518*', '', 'Náklady'
        UNION ALL SELECT '4', 'N4', 'Finančné náklady', '568*', '', 'Náklady'
        UNION ALL SELECT '5', 'V1', 'Tržby z predaja služieb', '', '602*', 'Výnosy'
        UNION ALL SELECT '6', 'V2', 'Úroky', '', '662*', 'Výnosy'
        UNION ALL SELECT '7', 'VH', 'Výsledok hospodárenia', '6*', '5*', 'Výsledok') AS v;

-- Year closing: open balances are carried over into the opening state of the next year.
-- Periods 0 stand for the working year's last month and the next year's opening state.
INSERT INTO uzavierka (Nazov, Typ, ObdobieKoncove, ObdobiePociatocne, ID_dokladu,
                       ID_uctuHospVysledok, ID_uctuPociatocny, ID_uctuKoncovy, ID_uctuZiskovStrat, Poznamka)
SELECT 'Ročná uzávierka', 0, 0, 0, (SELECT RowID FROM doklad WHERE Druh || Kod = 'S01'),
       (SELECT RowID FROM ucet WHERE UcetSynt || UcetAnal = '431001'),
       (SELECT RowID FROM ucet WHERE UcetSynt || UcetAnal = '701001'),
       (SELECT RowID FROM ucet WHERE UcetSynt || UcetAnal = '702001'),
       (SELECT RowID FROM ucet WHERE UcetSynt || UcetAnal = '710001'),
       'Prevod zostatkov do počiatočného stavu nasledujúceho roka';
INSERT INTO uzavierka_prevod (ID_uzavierky, ObdobieZdroj, ObdobieCiel, ID_uctuMD, ID_uctuDAL, ID_dokladu,
                              Nevyparovane, PreviestSymVar, PreviestCislo, PreviestDatumy, Poznamka)
SELECT (SELECT RowID FROM uzavierka WHERE Nazov = 'Ročná uzávierka'), 0, 0,
       (SELECT RowID FROM ucet WHERE UcetSynt || UcetAnal = v.Ucet),
       (SELECT RowID FROM ucet WHERE UcetSynt || UcetAnal = v.Ucet),
       (SELECT RowID FROM doklad WHERE Druh || Kod = v.Doklad), v.Otvorene, v.Otvorene, v.Otvorene, v.Otvorene, v.Poznamka
  FROM (SELECT '311001' AS Ucet, 'S01' AS Doklad, 1 AS Otvorene, 'Neuhradené predpisy jednotlivo' AS Poznamka
        UNION ALL SELECT '321001', 'I01', 1, 'Neuhradené faktúry jednotlivo'
        UNION ALL SELECT '211001', 'I01', 0, 'Zostatok pokladnice'
        UNION ALL SELECT '221001', 'I01', 0, 'Zostatok prevádzkového účtu'
        UNION ALL SELECT '221002', 'I01', 0, 'Zostatok účtu fondu'
        UNION ALL SELECT '479001', 'I01', 0, 'Zostatok fondu prevádzky, údržby a opráv') AS v;

-- Direct debit and bank import.
INSERT INTO sipo_sluzba (Nazov, ECF, ECS, ID_dokladu)
SELECT 'Zálohy za byt cez SIPO', '', '', (SELECT RowID FROM doklad WHERE Druh || Kod = 'B01');
INSERT INTO banka_import (Nazov, Popis, Typ, ID_D1, ID_D2, ID_D3, ID_D4)
SELECT v.Nazov, v.Popis, v.Typ, (SELECT RowID FROM doklad WHERE Druh || Kod = v.Doklad), 0, 0, 0
  FROM (SELECT 'Úhrada od vlastníka' AS Nazov, '' AS Popis, 0 AS Typ, 'B01' AS Doklad
        UNION ALL SELECT 'Platba dodávateľovi', '', 1, 'B02'
        UNION ALL SELECT 'Bankové poplatky', 'poplatok', 1, 'B03') AS v;
