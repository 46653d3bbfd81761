-- Code lists of bry.cis (attached to every database as "common").
-- Runs on the tables of databases/common of bry.ini. Dates are yyyymmdd; an open end is 99999999.

-- Currency: the Slovak koruna until the euro changeover on 1 January 2009. During the
-- dual-display period (8 August 2008 to 31 December 2009) amounts are also shown in the
-- other currency at the conversion rate 30.1260 SKK per euro.
INSERT INTO Legislativa (Kod, DatumOD, DatumDO, Hodnota, Poznamka) VALUES
  ('Mena',     19930101, 20081231, 'SKK', 'Slovenská koruna'),
  ('Mena',     20090101, 99999999, 'EUR', 'Euro'),
  ('DualMena', 20080808, 20081231, 'EUR', 'Duálne zobrazovanie pred prechodom na euro'),
  ('DualMena', 20090101, 20091231, 'SKK', 'Duálne zobrazovanie po prechode na euro'),
  ('DualKurz', 20080808, 20081231, 0.0331939188740623, 'EUR za 1 SKK (1 / 30,1260)'),
  ('DualKurz', 20090101, 20091231, 30.126, 'SKK za 1 EUR (konverzný kurz)');

-- Value added tax rates in per cent: DPH_Z the standard rate, DPH_Zn the first and
-- DPH_Zn2 the second reduced rate.
INSERT INTO Legislativa (Kod, DatumOD, DatumDO, Hodnota, Poznamka) VALUES
  ('DPH_Z',   20040101, 20101231, 19, 'Základná sadzba DPH'),
  ('DPH_Z',   20110101, 20241231, 20, 'Základná sadzba DPH'),
  ('DPH_Z',   20250101, 99999999, 23, 'Základná sadzba DPH'),
  ('DPH_Zn',  20070101, 20241231, 10, 'Znížená sadzba DPH'),
  ('DPH_Zn',  20250101, 99999999, 19, 'Prvá znížená sadzba DPH'),
  ('DPH_Zn2', 20250101, 99999999, 5,  'Druhá znížená sadzba DPH');

-- Banks in Slovakia by their four-digit code.
INSERT INTO banka (Kod, Nazov, BIC) VALUES
  ('0200', 'Všeobecná úverová banka, a.s.', 'SUBASKBX'),
  ('0720', 'Národná banka Slovenska', 'NBSBSKBX'),
  ('0900', 'Slovenská sporiteľňa, a.s.', 'GIBASKBX'),
  ('1100', 'Tatra banka, a.s.', 'TATRSKBX'),
  ('1111', 'UniCredit Bank Czech Republic and Slovakia, a.s., pobočka zahraničnej banky', 'UNCRSKBX'),
  ('3000', 'Slovenská záručná a rozvojová banka, a.s.', 'SLZBSKBA'),
  ('5200', 'OTP Banka Slovensko, a.s.', 'OTPVSKBX'),
  ('5600', 'Prima banka Slovensko, a.s.', 'KOMASK2X'),
  ('6500', '365.bank, a.s. (Poštová banka)', 'POBNSKBA'),
  ('7300', 'ING Bank N.V., pobočka zahraničnej banky', 'INGBSKBX'),
  ('7500', 'Československá obchodná banka, a.s.', 'CEKOSKBX'),
  ('7930', 'Wüstenrot stavebná sporiteľňa, a.s.', 'WUSTSKBA'),
  ('8050', 'Commerzbank AG, pobočka zahraničnej banky', 'COBASKBX'),
  ('8100', 'Komerční banka, a.s., pobočka zahraničnej banky', 'KOMBSKBA'),
  ('8120', 'Privatbanka, a.s.', 'BSLOSK22'),
  ('8130', 'Citibank Europe plc, pobočka zahraničnej banky', 'CITISKBA'),
  ('8170', 'ČSOB stavebná sporiteľňa, a.s.', 'KBSPSKBX'),
  ('8180', 'Štátna pokladnica', 'SPSRSKBA'),
  ('8320', 'J&T BANKA, a.s., pobočka zahraničnej banky', 'JTBPSKBA'),
  ('8330', 'Fio banka, a.s., pobočka zahraničnej banky', 'FIOZSKBA'),
  ('8360', 'mBank S.A., pobočka zahraničnej banky', 'BREXSKBX'),
  ('8370', 'Oberbank AG, pobočka zahraničnej banky', 'OBKLSKBA'),
  ('9952', 'Trust Pay, a.s.', 'TPAYSKBX');

-- Constant symbols in common use.
INSERT INTO konstsymbol (Kod, Text) VALUES
  ('0008', 'Platby za tovar'),
  ('0038', 'Mzdy a platy'),
  ('0058', 'Penále, pokuty a poplatky z omeškania'),
  ('0138', 'Zrážky zo mzdy'),
  ('0168', 'Splátky úverov a pôžičiek'),
  ('0308', 'Platby za služby'),
  ('0558', 'Ostatné bezhotovostné platby'),
  ('1148', 'Preddavky na daň'),
  ('3558', 'Platby poistného');
