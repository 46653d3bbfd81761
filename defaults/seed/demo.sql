-- Demo association: runs after seed/new.sql on a freshly created database. All names,
-- numbers and addresses are invented; the identification numbers have a wrong check
-- digit on purpose. Dates follow the working year Y of the bry row (the year the file
-- is built): areas and meters from the previous year, readings over both years, the
-- opening state and January to March of Y.

UPDATE bry SET Poznamka = 'Ukážkové spoločenstvo s vymyslenými údajmi',
               OdchylkaParovania = 0.05, UrokOmeskania = 8, SkNace = '68.32.0'
 WHERE RowID = 1;

INSERT INTO partner (Meno, Typ, Ulica, CisloPopisne, Psc, Mesto, Mail, ICO, DIC, Platca, Konatel, Registracia, Poznamka) VALUES
  ('Spoločenstvo vlastníkov bytov Lipová 12 a 14', 1, 'Lipová', '12', '999 99', 'Ukážkovo', 'svb.lipova@example.com',
   '12345678', '2020000000', 0, 'Ján Novák, predseda', 'Register spoločenstiev vlastníkov bytov, Okresný úrad Ukážkovo', 'Ukážkové údaje'),
  ('Správa domov Ukážkovo, s.r.o.', 1, 'Hlavná', '1', '999 99', 'Ukážkovo', 'sprava@example.com',
   '87654320', '2020000001', 0, 'Ing. Oto Správny, konateľ', 'Obchodný register, oddiel Sro', 'Správca domu'),
  ('Teplárne Ukážkovo, a.s.', 1, 'Priemyselná', '5', '999 98', 'Ukážkovo', 'faktury@example.com',
   '31415926', 'SK2020000002', 1, '', '', 'Dodávateľ tepla a teplej vody'),
  ('Vodárne Ukážkovo, a.s.', 1, 'Vodárenská', '2', '999 98', 'Ukážkovo', 'odbyt@example.com',
   '27182818', 'SK2020000003', 1, '', '', 'Dodávateľ vody'),
  ('Energia Ukážkovo, s.r.o.', 1, 'Elektrárenská', '7', '999 98', 'Ukážkovo', 'info@example.com',
   '16180338', 'SK2020000004', 1, '', '', 'Dodávateľ elektriny'),
  ('Výťahy Ukážkovo, s.r.o.', 1, 'Montážna', '3', '999 97', 'Ukážkovo', 'servis@example.com',
   '14142135', 'SK2020000005', 1, '', '', 'Servis výťahov');

INSERT INTO partner (Meno, Typ, Ulica, CisloPopisne, Psc, Mesto, Poznamka)
SELECT v.Meno, 0, 'Lipová', v.Vchod, '999 99', 'Ukážkovo', v.Poznamka
  FROM (SELECT 'Ján Novák' AS Meno, '12' AS Vchod, 'Predseda spoločenstva' AS Poznamka
        UNION ALL SELECT 'Mária Kováčová', '12', ''
        UNION ALL SELECT 'Peter Horváth', '12', 'Vlastník bytu aj garáže'
        UNION ALL SELECT 'Martin Tóth', '12', 'Byt prenajíma'
        UNION ALL SELECT 'Lucia Molnárová', '12', 'Nájomníčka bytu 4'
        UNION ALL SELECT 'Jana Vargová', '14', ''
        UNION ALL SELECT 'Eva Nagyová', '14', ''
        UNION ALL SELECT 'Michal Szabó', '14', 'Byt 7 predal'
        UNION ALL SELECT 'Zuzana Lukáčová', '14', 'Byt 7 kúpila'
        UNION ALL SELECT 'Tomáš Baláž', '14', 'Platí cez SIPO') AS v;

UPDATE bry SET ID_partnerBry = (SELECT RowID FROM partner WHERE Meno = 'Spoločenstvo vlastníkov bytov Lipová 12 a 14'),
               ID_partnerSpravca = (SELECT RowID FROM partner WHERE Meno = 'Správa domov Ukážkovo, s.r.o.'),
               ID_partnerPredseda = (SELECT RowID FROM partner WHERE Meno = 'Ján Novák')
 WHERE RowID = 1;

-- One house with the entrances 12 and 14, four floors each, and a garage.
INSERT INTO byt (Cislo, Ulica, Vchod, Poschodie, Priestor, Parovanie, Poznamka) VALUES
  ('1', 'Lipová', '12', '0', 'B', '120001', ''),
  ('2', 'Lipová', '12', '1', 'B', '120002', ''),
  ('3', 'Lipová', '12', '2', 'B', '120003', ''),
  ('4', 'Lipová', '12', '3', 'B', '120004', 'Prenajatý byt'),
  ('5', 'Lipová', '14', '0', 'B', '140005', ''),
  ('6', 'Lipová', '14', '1', 'B', '140006', ''),
  ('7', 'Lipová', '14', '2', 'B', '140007', 'Zmena vlastníka v polovici roka'),
  ('8', 'Lipová', '14', '3', 'B', '140008', ''),
  ('G1', 'Lipová', '12', '0', 'G', '120009', 'Garáž vo dvore');

-- Floor and heated areas from 1 January of the previous year, balconies where there are any.
WITH y(Y) AS (SELECT Rok FROM bry WHERE RowID = 1)
INSERT INTO plocha (ID_bytu, ID_druhplochy, Rozmer, RozmerSrc, ID_merjed, DatumOD, Miestnost, Poznamka)
SELECT (SELECT RowID FROM byt WHERE Cislo = v.Byt), (SELECT RowID FROM druhplochy WHERE Kod = v.Druh), v.Rozmer, v.Src,
       (SELECT RowID FROM merjed WHERE Kod = 'm2'), (Y - 1) * 10000 + 101, NULL, ''
  FROM y, (SELECT '1' AS Byt, 'PP' AS Druh, 52.40 AS Rozmer, NULL AS Src
           UNION ALL SELECT '1', 'VP', 49.80, NULL
           UNION ALL SELECT '2', 'PP', 68.15, NULL
           UNION ALL SELECT '2', 'VP', 64.70, NULL
           UNION ALL SELECT '2', 'BL', 3.20, NULL
           UNION ALL SELECT '3', 'PP', 68.15, NULL
           UNION ALL SELECT '3', 'VP', 64.70, NULL
           UNION ALL SELECT '3', 'BL', 3.20, NULL
           UNION ALL SELECT '4', 'PP', 74.80, '42.3 + 18.5 + 14'
           UNION ALL SELECT '4', 'VP', 71.05, NULL
           UNION ALL SELECT '5', 'PP', 52.40, NULL
           UNION ALL SELECT '5', 'VP', 49.80, NULL
           UNION ALL SELECT '6', 'PP', 68.15, NULL
           UNION ALL SELECT '6', 'VP', 64.70, NULL
           UNION ALL SELECT '6', 'BL', 3.20, NULL
           UNION ALL SELECT '7', 'PP', 68.15, NULL
           UNION ALL SELECT '7', 'VP', 64.70, NULL
           UNION ALL SELECT '7', 'BL', 3.20, NULL
           UNION ALL SELECT '8', 'PP', 74.80, NULL
           UNION ALL SELECT '8', 'VP', 71.05, NULL
           UNION ALL SELECT 'G1', 'PP', 18.00, NULL) AS v;

-- Owners (Typ 0) and the tenant of flat 4 (Typ 1); flat 7 changed its owner on 1 July
-- of the previous year. 99999999 is the open end.
WITH y(Y) AS (SELECT Rok FROM bry WHERE RowID = 1)
INSERT INTO najomca (ID_bytu, ID_partnera, Typ, DatumDO, ID_sipo, Sipo_ECP, Poznamka)
SELECT (SELECT RowID FROM byt WHERE Cislo = v.Byt), (SELECT RowID FROM partner WHERE Meno = v.Meno), v.Typ,
       CASE WHEN v.Do = 0 THEN 99999999 ELSE (Y - 1) * 10000 + v.Do END,
       CASE WHEN v.Sipo = '' THEN 0 ELSE (SELECT RowID FROM sipo_sluzba WHERE Nazov = 'Zálohy za byt cez SIPO') END, v.Sipo, v.Poznamka
  FROM y, (SELECT '1' AS Byt, 'Ján Novák' AS Meno, 0 AS Typ, 0 AS Do, '' AS Sipo, '' AS Poznamka
           UNION ALL SELECT '2', 'Mária Kováčová', 0, 0, '', ''
           UNION ALL SELECT '3', 'Peter Horváth', 0, 0, '', ''
           UNION ALL SELECT '4', 'Martin Tóth', 0, 0, '', 'Byt prenajíma'
           UNION ALL SELECT '4', 'Lucia Molnárová', 1, 0, '', 'Nájomná zmluva na dobu neurčitú'
           UNION ALL SELECT '5', 'Jana Vargová', 0, 0, '', ''
           UNION ALL SELECT '6', 'Eva Nagyová', 0, 0, '', ''
           UNION ALL SELECT '7', 'Michal Szabó', 0, 630, '', 'Predal byt'
           UNION ALL SELECT '7', 'Zuzana Lukáčová', 0, 0, '', 'Vlastníčka od 1. júla'
           UNION ALL SELECT '8', 'Tomáš Baláž', 0, 0, '0123456789', ''
           UNION ALL SELECT 'G1', 'Peter Horváth', 0, 0, '', '') AS v;

-- Persons living in the flats.
WITH y(Y) AS (SELECT Rok FROM bry WHERE RowID = 1)
INSERT INTO osobomesiac (ID_najomcu, Typ, Pocet, ID_osoby, DatumOD, DatumDO, Poznamka)
SELECT (SELECT n.RowID FROM najomca AS n JOIN byt AS b ON b.RowID = n.ID_bytu JOIN partner AS p ON p.RowID = n.ID_partnera
         WHERE b.Cislo = v.Byt AND p.Meno = v.Meno),
       v.Typ, v.Pocet, ifnull((SELECT RowID FROM partner WHERE Meno = v.Osoba), 0),
       (Y - 1 + v.RokOd) * 10000 + v.Od, CASE WHEN v.Do = 0 THEN 99999999 ELSE (Y - 1 + v.RokDo) * 10000 + v.Do END, v.Poznamka
  FROM y, (SELECT '1' AS Byt, 'Ján Novák' AS Meno, 0 AS Typ, 2 AS Pocet, '' AS Osoba, 0 AS RokOd, 101 AS Od, 0 AS RokDo, 0 AS Do, '' AS Poznamka
           UNION ALL SELECT '2', 'Mária Kováčová', 0, 1, 'Mária Kováčová', 0, 101, 0, 0, ''
           UNION ALL SELECT '3', 'Peter Horváth', 0, 3, '', 0, 101, 0, 0, ''
           UNION ALL SELECT '4', 'Lucia Molnárová', 0, 2, '', 0, 101, 0, 0, ''
           UNION ALL SELECT '5', 'Jana Vargová', 0, 4, '', 0, 101, 0, 0, ''
           UNION ALL SELECT '6', 'Eva Nagyová', 0, 2, '', 0, 101, 0, 0, ''
           UNION ALL SELECT '7', 'Michal Szabó', 0, 1, '', 0, 101, 0, 630, ''
           UNION ALL SELECT '7', 'Zuzana Lukáčová', 0, 3, '', 0, 701, 0, 0, ''
           UNION ALL SELECT '8', 'Tomáš Baláž', 0, 2, '', 0, 101, 0, 0, ''
           UNION ALL SELECT '8', 'Tomáš Baláž', 1, 1, '', 1, 101, 1, 630, 'Syn študuje v zahraničí') AS v;

-- Meters: cold and hot water in every flat, heat cost allocators in the rooms of flats 1 and 5.
WITH y(Y) AS (SELECT Rok FROM bry WHERE RowID = 1)
INSERT INTO merac (ID_bytu, ID_meractyp, Cislo, Znak, Miestnost, DatumOD, DatumDO, Rozmer1, Rozmer2, Rozmer3, Rozmer4, Poznamka)
SELECT b.RowID, (SELECT RowID FROM meractyp WHERE Kod = t.Typ), t.Typ || '-' || b.Parovanie || t.Kus, 'P' || b.Cislo || t.Kus,
       t.Miestnost, (Y - 2) * 10000 + 615, 99999999, t.R1, t.R2, t.R3, t.R4, ''
  FROM y, byt AS b
  JOIN (SELECT 'SV' AS Typ, '' AS Kus, 'KP' AS Miestnost, 0 AS R1, 0 AS R2, 0 AS R3, 0 AS R4, 0 AS LenVykurovane
        UNION ALL SELECT 'TV', '', 'KP', 0, 0, 0, 0, 0
        UNION ALL SELECT 'RT', '/1', 'KU', 0.6, 0.8, 0.1, 10, 1
        UNION ALL SELECT 'RT', '/2', 'IZ', 0.6, 1.2, 0.1, 14, 1
        UNION ALL SELECT 'RT', '/3', 'OB', 0.6, 1.6, 0.1, 18, 1) AS t
    ON t.LenVykurovane = 0 OR b.Cislo IN ('1', '5')
 WHERE b.Priestor = 'B';

-- Readings: water meters at the start and the end of the previous year and at the end of
-- March; allocators at the start and the end of the previous year.
WITH y(Y) AS (SELECT Rok FROM bry WHERE RowID = 1),
     m AS (SELECT m.RowID AS ID, t.Kod AS Typ, CAST(b.Cislo AS INTEGER) AS N, length(m.Cislo) AS L, substr(m.Cislo, -1) AS K
             FROM merac AS m JOIN meractyp AS t ON t.RowID = m.ID_meractyp JOIN byt AS b ON b.RowID = m.ID_bytu),
     s AS (SELECT ID, Typ,
                  CASE Typ WHEN 'SV' THEN 100 + 17 * N WHEN 'TV' THEN 40 + 9 * N ELSE 0 END AS Zaciatok,
                  CASE Typ WHEN 'SV' THEN 28 + 6 * N WHEN 'TV' THEN 14 + 3 * N ELSE 120 + 45 * CAST(K AS INTEGER) + 5 * N END AS Rocne
             FROM m)
INSERT INTO meracodpis (ID_meraca, Datum, Stav, Pokuta, Poznamka)
SELECT ID, (Y - 1) * 10000 + 101, Zaciatok, 0, 'Počiatočný stav' FROM y, s
UNION ALL
SELECT ID, (Y - 1) * 10000 + 1231, Zaciatok + Rocne, 0, 'Ročný odpis' FROM y, s
UNION ALL
SELECT ID, Y * 10000 + 331, Zaciatok + Rocne + round(Rocne / 4.0, 3), 0, 'Štvrťročný odpis' FROM y, s WHERE Typ IN ('SV', 'TV');

-- Coefficients of the allocators: position of the room and output of the radiator.
WITH y(Y) AS (SELECT Rok FROM bry WHERE RowID = 1)
INSERT INTO merackoef (ID_meraca, ID_meractypkoef, Koeficient, DatumOD, Koniec, Poznamka)
SELECT m.RowID, (SELECT RowID FROM meractypkoef WHERE Nazov = k.Nazov),
       CASE WHEN k.Nazov = 'Koeficient polohy miestnosti' THEN CASE m.Miestnost WHEN 'KU' THEN 0.9 WHEN 'OB' THEN 1.1 ELSE 1.0 END
            ELSE 0.05 * m.Rozmer4 + 0.4 END,
       (Y - 2) * 10000 + 615, 0, ''
  FROM y, merac AS m JOIN meractyp AS t ON t.RowID = m.ID_meractyp AND t.Kod = 'RT',
       (SELECT 'Koeficient polohy miestnosti' AS Nazov UNION ALL SELECT 'Koeficient výkonu vykurovacieho telesa') AS k;

-- Last year's water consumption per payer (the billing results the cold-water advance uses).
WITH y(Y) AS (SELECT Rok FROM bry WHERE RowID = 1),
     spotreba AS (
       SELECT n.RowID AS ID_najomcu, v.RowID AS ID_vzorca, v.Nazov AS Vzorec,
              (SELECT MAX(o.Stav) - MIN(o.Stav) FROM merac AS m JOIN meractyp AS t ON t.RowID = m.ID_meractyp
                 JOIN meracodpis AS o ON o.ID_meraca = m.RowID
                WHERE m.ID_bytu = n.ID_bytu AND t.Kod = v.Typ
                  AND o.Datum BETWEEN ((SELECT Y FROM y) - 1) * 10000 + 101 AND ((SELECT Y FROM y) - 1) * 10000 + 1231) AS Spotreba
         FROM najomca AS n
         JOIN byt AS b ON b.RowID = n.ID_bytu AND b.Priestor = 'B'
         JOIN (SELECT RowID, Nazov, 'SV' AS Typ FROM vyucto_vzorec WHERE Nazov = 'Studená voda podľa meračov'
               UNION ALL SELECT RowID, Nazov, 'TV' FROM vyucto_vzorec WHERE Nazov = 'Teplá voda podľa meračov') AS v
        WHERE n.DatumDO >= ((SELECT Y FROM y) - 1) * 10000 + 1231
          AND (n.Typ = 1 OR NOT EXISTS (SELECT 1 FROM najomca AS t WHERE t.ID_bytu = n.ID_bytu AND t.Typ = 1)))
INSERT INTO vyucto_vystup (ID_najomcu, ID_vzorca, Rok, Spotreba, Naklad, Tvorba)
SELECT ID_najomcu, ID_vzorca, Y - 1, Spotreba,
       round(Spotreba * CASE WHEN Vzorec LIKE 'Studená%' THEN 3.05 ELSE 7.40 END, 2),
       round(Spotreba * CASE WHEN Vzorec LIKE 'Studená%' THEN 3.20 ELSE 7.00 END, 2)
  FROM y, spotreba;

INSERT INTO vyucto_detail (ID_vystupu, ID_param, Hodnota)
SELECT v.RowID, p.RowID, v.Spotreba
  FROM vyucto_vystup AS v JOIN vyucto_param AS p ON p.ID_vzorca = v.ID_vzorca AND p.Premenna = 'SPOTREBA';

-- Opening state of the year Y (period Y00): a debt of flat 3, an overpayment of flat 6,
-- the bank balance and the fund. The turnover amounts follow from their lines (trigger).
WITH y(Y) AS (SELECT Rok FROM bry WHERE RowID = 1)
INSERT INTO obrat (ID_dokladu, ID_najomcu, ID_partnera, ID_adresa, Cislo, SymVar, SymKonst, DatumZauct, DatumSplat, Text, ID_obdobie, ID_uctu)
SELECT (SELECT RowID FROM doklad WHERE Druh || Kod = v.Doklad),
       ifnull((SELECT n.RowID FROM najomca AS n JOIN byt AS b ON b.RowID = n.ID_bytu WHERE b.Cislo = v.Byt AND n.DatumDO = 99999999 AND n.Typ = 0), 0),
       ifnull((SELECT n.ID_partnera FROM najomca AS n JOIN byt AS b ON b.RowID = n.ID_bytu WHERE b.Cislo = v.Byt AND n.DatumDO = 99999999 AND n.Typ = 0), 0),
       0, v.Cislo || Y || v.Poradie, ifnull((SELECT Parovanie FROM byt WHERE Cislo = v.Byt), ''), '',
       Y * 10000 + 101, Y * 10000 + 101, v.Text, Y * 100,
       (SELECT RowID FROM ucet WHERE UcetSynt || UcetAnal = v.Ucet)
  FROM y, (SELECT 'S01' AS Doklad, '3' AS Byt, 'PS-' AS Cislo, '-001' AS Poradie, 'Počiatočný stav – nedoplatok' AS Text, '311001' AS Ucet
           UNION ALL SELECT 'S01', '6', 'PS-', '-002', 'Počiatočný stav – preplatok', '311001'
           UNION ALL SELECT 'I01', '', 'I', '/0001', 'Počiatočné stavy účtov', '701001') AS v;

WITH y(Y) AS (SELECT Rok FROM bry WHERE RowID = 1)
INSERT INTO rozuctovanie (ID_obratu, Text, Mnozstvo, MnozstvoSrc, ID_merjed, Cena, Dph, Suma, ID_uctu, KodUctu, Parovanie)
SELECT (SELECT RowID FROM obrat WHERE Cislo = v.Cislo || Y || v.Poradie), v.Text, 1, NULL, 0, v.Suma, 0, v.Suma,
       (SELECT RowID FROM ucet WHERE UcetSynt || UcetAnal = v.Ucet), v.Strana, 0
  FROM y, (SELECT 'PS-' AS Cislo, '-001' AS Poradie, 'Nedoplatok z minulého roka' AS Text, 45.20 AS Suma, '701001' AS Ucet, -1 AS Strana
           UNION ALL SELECT 'PS-', '-002', 'Preplatok z minulého roka', 12.00, '701001', 1
           UNION ALL SELECT 'I', '/0001', 'Prevádzkový bankový účet', 5000.00, '221001', 1
           UNION ALL SELECT 'I', '/0001', 'Fond prevádzky, údržby a opráv', 5033.20, '479001', -1) AS v;

-- Monthly prescriptions January to March for everybody who pays for a flat or space on
-- the first day of the month: the tenant where there is one, else the owner.
WITH y(Y) AS (SELECT Rok FROM bry WHERE RowID = 1),
     m(M) AS (VALUES (1), (2), (3))
INSERT INTO obrat (ID_dokladu, ID_najomcu, ID_partnera, ID_adresa, Cislo, SymVar, SymKonst, DatumZauct, DatumSplat, Text, ID_obdobie, ID_uctu)
SELECT d.RowID, n.RowID, n.ID_partnera, 0, NULL, substr('000000' || b.Parovanie, -6), '0308',
       Y * 10000 + M * 100 + 1, Y * 10000 + M * 100 + 15, 'Predpis zálohových platieb ' || M || '/' || Y, Y * 100 + M, d.UcetPri
  FROM y, m, najomca AS n
  JOIN byt AS b ON b.RowID = n.ID_bytu
  JOIN doklad AS d ON d.Druh || d.Kod = CASE WHEN b.Priestor = 'B' THEN 'P01' ELSE 'P02' END
 WHERE n.DatumDO >= Y * 10000 + M * 100 + 1
   AND (n.Typ = 1 OR NOT EXISTS (SELECT 1 FROM najomca AS t WHERE t.ID_bytu = n.ID_bytu AND t.Typ = 1 AND t.DatumDO >= Y * 10000 + M * 100 + 1))
 ORDER BY M, substr('          ' || b.Cislo, -10);

-- Their lines, made from the services of the kind exactly as a new turnover makes them:
-- quantity by area, persons or last year's consumption, amount rounded to cents.
WITH y(Y) AS (SELECT Rok FROM bry WHERE RowID = 1),
     q AS (SELECT o.RowID AS ID_obratu, s.RowID AS ID_sluzby,
                  COALESCE(CASE WHEN s.MnozstvoTyp = 1 THEN
                                  (SELECT p.Rozmer FROM plocha AS p JOIN najomca AS n ON n.ID_bytu = p.ID_bytu
                                    WHERE n.RowID = o.ID_najomcu AND p.ID_druhplochy = s.ID_druhplochy AND p.DatumOD <= o.DatumZauct
                                    ORDER BY p.DatumOD DESC LIMIT 1)
                                WHEN s.MnozstvoTyp = 2 THEN
                                  (SELECT SUM(Pocet) FROM osobomesiac
                                    WHERE Typ = 0 AND ID_najomcu = o.ID_najomcu AND o.DatumZauct BETWEEN DatumOD AND DatumDO)
                                WHEN s.MnozstvoTyp = 3 THEN
                                  (SELECT Spotreba / 12 FROM vyucto_vystup
                                    WHERE ID_najomcu = o.ID_najomcu AND ID_vzorca = s.ID_vzorca AND Rok = (SELECT Y FROM y) - 1)
                                ELSE s.Mnozstvo END, 1) AS Mnozstvo,
                  CASE WHEN s.MnozstvoTyp = 1 THEN
                         (SELECT p.RozmerSrc FROM plocha AS p JOIN najomca AS n ON n.ID_bytu = p.ID_bytu
                           WHERE n.RowID = o.ID_najomcu AND p.ID_druhplochy = s.ID_druhplochy AND p.DatumOD <= o.DatumZauct
                           ORDER BY p.DatumOD DESC LIMIT 1)
                       WHEN s.MnozstvoTyp = 3 THEN
                         (SELECT Spotreba || ' / 12' FROM vyucto_vystup
                           WHERE ID_najomcu = o.ID_najomcu AND ID_vzorca = s.ID_vzorca AND Rok = (SELECT Y FROM y) - 1)
                       END AS MnozstvoSrc
             FROM obrat AS o
             JOIN doklad AS d ON d.RowID = o.ID_dokladu AND d.Druh = 'P'
             JOIN sluzba AS s ON s.ID_dokladu = o.ID_dokladu)
INSERT INTO rozuctovanie (ID_obratu, Text, Mnozstvo, MnozstvoSrc, ID_merjed, Cena, Dph, Suma, ID_uctu, KodUctu, Parovanie)
SELECT q.ID_obratu, s.Text, q.Mnozstvo, q.MnozstvoSrc,
       CASE WHEN s.MnozstvoTyp = 3 THEN (SELECT ID_merjed FROM vyucto_vzorec WHERE RowID = s.ID_vzorca) ELSE s.ID_merjed END,
       s.Cena, s.Dph, round(q.Mnozstvo * s.Cena * ((100 + s.Dph) / 100), 2), s.ID_uctu, s.KodUctu, 0
  FROM q JOIN sluzba AS s ON s.RowID = q.ID_sluzby
 ORDER BY q.ID_obratu, s.RowID;

-- Payments by bank transfer a few days after each prescription, except flat 3, which
-- paid only January; flat 5 paid 10 euros more in March.
INSERT INTO obrat (ID_dokladu, ID_najomcu, ID_partnera, ID_adresa, Cislo, SymVar, SymKonst, DatumZauct, DatumSplat, Text, ID_obdobie, ID_uctu)
SELECT d.RowID, o.ID_najomcu, o.ID_partnera, 0, NULL, o.SymVar, o.SymKonst,
       o.DatumZauct + 3 + o.RowID % 7, o.DatumZauct + 3 + o.RowID % 7, 'Úhrada predpisu ' || (o.ID_obdobie % 100) || '/' || (o.ID_obdobie / 100),
       o.ID_obdobie, d.UcetPri
  FROM obrat AS o
  JOIN doklad AS p ON p.RowID = o.ID_dokladu AND p.Druh = 'P'
  JOIN najomca AS n ON n.RowID = o.ID_najomcu
  JOIN byt AS b ON b.RowID = n.ID_bytu
  JOIN doklad AS d ON d.Druh || d.Kod = 'B01'
 WHERE NOT (b.Cislo = '3' AND o.ID_obdobie % 100 IN (2, 3))
 ORDER BY o.RowID;

INSERT INTO rozuctovanie (ID_obratu, Text, Mnozstvo, MnozstvoSrc, ID_merjed, Cena, Dph, Suma, ID_uctu, KodUctu, Parovanie)
SELECT u.RowID, u.Text, 1, NULL, 0, x.Suma, 0, x.Suma, d.UcetSec, d.KodUctu, 0
  FROM obrat AS u
  JOIN doklad AS d ON d.RowID = u.ID_dokladu AND d.Druh || d.Kod = 'B01'
  JOIN (SELECT o.ID_najomcu, o.ID_obdobie, o.SymVar,
               o.Suma + CASE WHEN b.Cislo = '5' AND o.ID_obdobie % 100 = 3 THEN 10 ELSE 0 END AS Suma
          FROM obrat AS o JOIN doklad AS p ON p.RowID = o.ID_dokladu AND p.Druh = 'P'
          JOIN najomca AS n ON n.RowID = o.ID_najomcu JOIN byt AS b ON b.RowID = n.ID_bytu) AS x
    ON x.ID_najomcu = u.ID_najomcu AND x.ID_obdobie = u.ID_obdobie AND x.SymVar = u.SymVar;

-- Two supplier invoices (heat for January, lift service for the first quarter), paid
-- before they fell due, and the monthly bank fees. VAT at the rate of the year.
WITH y(Y) AS (SELECT Rok FROM bry WHERE RowID = 1)
INSERT INTO obrat (ID_dokladu, ID_najomcu, ID_partnera, ID_adresa, Cislo, SymVar, SymKonst, DatumZauct, DatumSplat, Text, ID_obdobie, ID_uctu)
SELECT d.RowID, 0, ifnull((SELECT RowID FROM partner WHERE Meno = v.Partner), 0), 0, v.Cislo, v.VS, v.KS,
       Y * 10000 + v.Datum, Y * 10000 + v.Splatnost, v.Text, Y * 100 + v.Datum / 100, d.UcetPri
  FROM y, (SELECT 'F01' AS Doklad, 'Teplárne Ukážkovo, a.s.' AS Partner, 'F' || (SELECT Y FROM y) || '/0001' AS Cislo,
                  (SELECT Y FROM y) || '000131' AS VS, '0008' AS KS, 205 AS Datum, 219 AS Splatnost, 'Teplo a ohrev vody – január' AS Text
           UNION ALL SELECT 'F01', 'Výťahy Ukážkovo, s.r.o.', 'F' || (SELECT Y FROM y) || '/0002',
                  (SELECT Y FROM y) || '000331', '0308', 310, 324, 'Servis výťahu – 1. štvrťrok'
           UNION ALL SELECT 'B02', 'Teplárne Ukážkovo, a.s.', NULL, (SELECT Y FROM y) || '000131', '0008', 218, 218, 'Úhrada faktúry za teplo'
           UNION ALL SELECT 'B02', 'Výťahy Ukážkovo, s.r.o.', NULL, (SELECT Y FROM y) || '000331', '0308', 322, 322, 'Úhrada faktúry za servis výťahu'
           UNION ALL SELECT 'B03', '', NULL, '', '', 131, 131, 'Poplatky za vedenie účtu – január'
           UNION ALL SELECT 'B03', '', NULL, '', '', 228, 228, 'Poplatky za vedenie účtu – február'
           UNION ALL SELECT 'B03', '', NULL, '', '', 331, 331, 'Poplatky za vedenie účtu – marec') AS v
  JOIN doklad AS d ON d.Druh || d.Kod = v.Doklad;

WITH y(Y) AS (SELECT Rok FROM bry WHERE RowID = 1),
     dph(D) AS (SELECT CASE WHEN Y >= 2025 THEN 23 WHEN Y >= 2011 THEN 20 ELSE 19 END FROM y)
INSERT INTO rozuctovanie (ID_obratu, Text, Mnozstvo, MnozstvoSrc, ID_merjed, Cena, Dph, Suma, ID_uctu, KodUctu, Parovanie)
SELECT o.RowID, v.Text, v.Mnozstvo, NULL, ifnull((SELECT RowID FROM merjed WHERE Kod = v.MJ), 0), v.Cena, D,
       round(v.Mnozstvo * v.Cena * ((100.0 + D) / 100), 2), (SELECT RowID FROM ucet WHERE UcetSynt || UcetAnal = v.Ucet), 1, 0
  FROM y, dph, (SELECT 'F01' AS Doklad, 'Teplárne Ukážkovo, a.s.' AS Partner, 'Teplo na vykurovanie' AS Text, 31.5 AS Mnozstvo, 'GJ' AS MJ,
                       38.40 AS Cena, '502001' AS Ucet
                UNION ALL SELECT 'F01', 'Teplárne Ukážkovo, a.s.', 'Teplo na ohrev vody', 11.0, 'GJ', 38.40, '502001'
                UNION ALL SELECT 'F01', 'Výťahy Ukážkovo, s.r.o.', 'Pravidelná prehliadka a servis výťahu', 3, 'mes', 50.00, '518001') AS v
  JOIN doklad AS d ON d.Druh || d.Kod = v.Doklad
  JOIN obrat AS o ON o.ID_dokladu = d.RowID AND o.ID_partnera = (SELECT RowID FROM partner WHERE Meno = v.Partner);

INSERT INTO rozuctovanie (ID_obratu, Text, Mnozstvo, MnozstvoSrc, ID_merjed, Cena, Dph, Suma, ID_uctu, KodUctu, Parovanie)
SELECT u.RowID, 'Úhrada faktúry ' || f.Cislo, 1, NULL, 0, f.Suma, 0, f.Suma, d.UcetSec, d.KodUctu, 0
  FROM obrat AS u
  JOIN doklad AS d ON d.RowID = u.ID_dokladu AND d.Druh || d.Kod = 'B02'
  JOIN obrat AS f ON f.SymVar = u.SymVar AND f.ID_partnera = u.ID_partnera
  JOIN doklad AS fd ON fd.RowID = f.ID_dokladu AND fd.Druh = 'F';

INSERT INTO rozuctovanie (ID_obratu, Text, Mnozstvo, MnozstvoSrc, ID_merjed, Cena, Dph, Suma, ID_uctu, KodUctu, Parovanie)
SELECT u.RowID, u.Text, 1, NULL, 0, 2.40, 0, 2.40, d.UcetSec, d.KodUctu, 0
  FROM obrat AS u JOIN doklad AS d ON d.RowID = u.ID_dokladu AND d.Druh || d.Kod = 'B03';

-- Document numbers of the prescriptions (RRMM-PPPP) and of the bank documents
-- (\BRRRR-PPPP), counted through the year in the order of posting.
UPDATE obrat SET Cislo =
  (SELECT substr(CAST(ID_obdobie / 100 AS TEXT), -2) || substr('0' || (ID_obdobie % 100), -2) || '-' || substr('000' || q.N, -4)
     FROM (SELECT o.RowID AS ID, row_number() OVER (ORDER BY o.DatumZauct, o.RowID) AS N
             FROM obrat AS o JOIN doklad AS d ON d.RowID = o.ID_dokladu AND d.Druh = 'P') AS q
    WHERE q.ID = obrat.RowID)
 WHERE ID_dokladu IN (SELECT RowID FROM doklad WHERE Druh = 'P');
UPDATE obrat SET Cislo =
  (SELECT 'B' || (ID_obdobie / 100) || '-' || substr('000' || q.N, -4)
     FROM (SELECT o.RowID AS ID, row_number() OVER (ORDER BY o.DatumZauct, o.RowID) AS N
             FROM obrat AS o JOIN doklad AS d ON d.RowID = o.ID_dokladu AND d.Druh = 'B') AS q
    WHERE q.ID = obrat.RowID)
 WHERE ID_dokladu IN (SELECT RowID FROM doklad WHERE Druh = 'B');

-- The counters continue after the numbers used.
WITH y(Y) AS (SELECT Rok FROM bry WHERE RowID = 1)
INSERT INTO ciselna_rada_obdobie (ID_ciselnej_rady, ObdobieOD, ObdobieDO, Poradie)
SELECT r.RowID, Y * 100, Y * 100 + 12,
       1 + (SELECT COUNT(*) FROM obrat AS o JOIN doklad AS d ON d.RowID = o.ID_dokladu
             WHERE d.ID_CisRadaCislo = r.RowID AND o.ID_obdobie BETWEEN Y * 100 AND Y * 100 + 12)
  FROM y, ciselna_rada AS r
 WHERE r.Kod IN ('PRED', 'BANK', 'FAKT', 'PS', 'INT');

-- The payer of flat 8 pays through SIPO: the monthly items of the prescriptions.
INSERT INTO sipo_item (ID_najomcu, Typ, Dodatok, Suma, Obdobie, Datum, Poznamka)
SELECT o.ID_najomcu, 0, '', o.Suma, o.ID_obdobie, o.DatumSplat, o.Cislo
  FROM obrat AS o
  JOIN doklad AS d ON d.RowID = o.ID_dokladu AND d.Druh = 'P'
  JOIN najomca AS n ON n.RowID = o.ID_najomcu AND n.ID_sipo <> 0;

-- An inspection due this year, and where the program opens: turnovers of March.
WITH y(Y) AS (SELECT Rok FROM bry WHERE RowID = 1)
INSERT INTO revizia (Nazov, ID_partnera, DatumPlan, DatumVykon, Text1, Text2, Skryt)
SELECT 'Odborná prehliadka výťahu', (SELECT RowID FROM partner WHERE Meno = 'Výťahy Ukážkovo, s.r.o.'),
       Y * 10000 + 915, 0, 'Výťahy vo vchodoch 12 a 14', '', 0 FROM y
UNION ALL
SELECT 'Revízia plynových rozvodov', 0, (Y - 1) * 10000 + 520, (Y - 1) * 10000 + 520, 'Spoločné rozvody plynu', 'Bez závad', 0 FROM y;

INSERT INTO _nastavenie (Nazov, Hodnota) VALUES ('AktivMesiac', '3'), ('AktivEvid', 'obrat');
