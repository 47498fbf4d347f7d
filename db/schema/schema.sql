-- SPDX-License-Identifier: MIT
-- Schema of the talvane database, the same for SQLite and PostgreSQL (portable types only). Inserts name no columns,
-- so the column order of every table is part of the program's contract and must not change.
--
-- Amounts, prices, quantities and rates are whole counts of minor units in BIGINT columns: fen for amounts,
-- 1/10000 for unit prices and tax rates, millionths for quantities (the scale of each column is recorded in
-- db/src/scaled_columns.cpp, and only those columns are BIGINT). SQLite would keep a NUMERIC column as a binary
-- fraction; an integer keeps every sum, comparison and ordering exact on both engines. The CHECK refuses a
-- fraction that would slip in as text or as a real on SQLite (PostgreSQL's BIGINT refuses it by itself).
--
-- Several counters may share one database. Every row of a counter's invoices, staged invoices, training invoices,
-- taxpayer, tax items, declaration and read-out records carries the machine number of the counter's device, and
-- each counter reads, writes and removes its own rows only. The staging tables (tb_billtemp and its two line
-- tables) hold at most one invoice per counter. An invoice is stored once: the keys below refuse a second row of
-- the same machine, code and number (a return has a number of its own, so it and the invoice it reverses stay
-- distinct), and a second line of the same invoice and line number.
--
-- The schema has a version (tb_schema_version); an older database is brought up to it by the numbered migrations
-- of db/src/migrations.cpp. Any change here is a new migration and a new version.

CREATE TABLE tb_bill (
  invno VARCHAR(8),
  netprice BIGINT CHECK (netprice = CAST(netprice AS BIGINT)),
  capprice VARCHAR(100), opentime VARCHAR(16), oprator VARCHAR(20), paymode VARCHAR(40), status INTEGER,
  ordinvno VARCHAR(20), reserve VARCHAR(20), guestname VARCHAR(40), itemcount INTEGER, invcode VARCHAR(20),
  watercode VARCHAR(40), machineno VARCHAR(16) NOT NULL DEFAULT '');
CREATE TABLE tb_bill_item (
  invno VARCHAR(8), shopno VARCHAR(20), shopnum VARCHAR(20), shopunint VARCHAR(8),
  shopprice BIGINT CHECK (shopprice = CAST(shopprice AS BIGINT)),
  shopamount BIGINT CHECK (shopamount = CAST(shopamount AS BIGINT)),
  shoptaxno VARCHAR(10), shopname VARCHAR(20), invcode VARCHAR(20), machineno VARCHAR(16) NOT NULL DEFAULT '',
  lineno INTEGER NOT NULL DEFAULT 0);
CREATE TABLE tb_bill_shop (
  invno VARCHAR(8), shopno VARCHAR(20),
  shopnum BIGINT CHECK (shopnum = CAST(shopnum AS BIGINT)),
  shopunint VARCHAR(8),
  shopprice BIGINT CHECK (shopprice = CAST(shopprice AS BIGINT)),
  shopamount BIGINT CHECK (shopamount = CAST(shopamount AS BIGINT)),
  shoptaxno VARCHAR(10), shopname VARCHAR(20), invcode VARCHAR(20), machineno VARCHAR(16) NOT NULL DEFAULT '',
  lineno INTEGER NOT NULL DEFAULT 0);
CREATE TABLE tb_billtemp (
  invno VARCHAR(8),
  netprice BIGINT CHECK (netprice = CAST(netprice AS BIGINT)),
  capprice VARCHAR(100), opentime VARCHAR(16), oprator VARCHAR(20), paymode VARCHAR(40), status INTEGER,
  ordinvno VARCHAR(20), reserve VARCHAR(20), guestname VARCHAR(40), itemcount INTEGER, invcode VARCHAR(20),
  watercode VARCHAR(40), machineno VARCHAR(16));
CREATE TABLE tb_bill_itemtemp (
  invno VARCHAR(8), shopno VARCHAR(20), shopnum VARCHAR(20), shopunint VARCHAR(8),
  shopprice BIGINT CHECK (shopprice = CAST(shopprice AS BIGINT)),
  shopamount BIGINT CHECK (shopamount = CAST(shopamount AS BIGINT)),
  shoptaxno VARCHAR(10), shopname VARCHAR(20), invcode VARCHAR(20), machineno VARCHAR(16), lineno INTEGER);
CREATE TABLE tb_bill_shoptemp (
  invno VARCHAR(8), shopno VARCHAR(20),
  shopnum BIGINT CHECK (shopnum = CAST(shopnum AS BIGINT)),
  shopunint VARCHAR(8),
  shopprice BIGINT CHECK (shopprice = CAST(shopprice AS BIGINT)),
  shopamount BIGINT CHECK (shopamount = CAST(shopamount AS BIGINT)),
  shoptaxno VARCHAR(10), shopname VARCHAR(20), invcode VARCHAR(20), machineno VARCHAR(16), lineno INTEGER);
-- Training invoices: the permanent tables' columns, apart from them, so that no query or report counts them.
CREATE TABLE tb_billtrain (
  invno VARCHAR(8),
  netprice BIGINT CHECK (netprice = CAST(netprice AS BIGINT)),
  capprice VARCHAR(100), opentime VARCHAR(16), oprator VARCHAR(20), paymode VARCHAR(40), status INTEGER,
  ordinvno VARCHAR(20), reserve VARCHAR(20), guestname VARCHAR(40), itemcount INTEGER, invcode VARCHAR(20),
  watercode VARCHAR(40), machineno VARCHAR(16) NOT NULL DEFAULT '');
CREATE TABLE tb_bill_itemtrain (
  invno VARCHAR(8), shopno VARCHAR(20), shopnum VARCHAR(20), shopunint VARCHAR(8),
  shopprice BIGINT CHECK (shopprice = CAST(shopprice AS BIGINT)),
  shopamount BIGINT CHECK (shopamount = CAST(shopamount AS BIGINT)),
  shoptaxno VARCHAR(10), shopname VARCHAR(20), invcode VARCHAR(20), machineno VARCHAR(16) NOT NULL DEFAULT '',
  lineno INTEGER NOT NULL DEFAULT 0);
CREATE TABLE tb_bill_shoptrain (
  invno VARCHAR(8), shopno VARCHAR(20),
  shopnum BIGINT CHECK (shopnum = CAST(shopnum AS BIGINT)),
  shopunint VARCHAR(8),
  shopprice BIGINT CHECK (shopprice = CAST(shopprice AS BIGINT)),
  shopamount BIGINT CHECK (shopamount = CAST(shopamount AS BIGINT)),
  shoptaxno VARCHAR(10), shopname VARCHAR(20), invcode VARCHAR(20), machineno VARCHAR(16) NOT NULL DEFAULT '',
  lineno INTEGER NOT NULL DEFAULT 0);
CREATE TABLE tb_userpassword (
  UserNo INTEGER PRIMARY KEY, UserName VARCHAR(20) NOT NULL, password VARCHAR(128) NOT NULL, Privilige INTEGER NOT NULL);
CREATE TABLE tb_identinfo (
  taxreg VARCHAR(20), machineno VARCHAR(12), record_code VARCHAR(20), corpname VARCHAR(40), tsamno VARCHAR(20),
  startusedate VARCHAR(10), endusedate VARCHAR(10), managercode VARCHAR(20), managername VARCHAR(40),
  updeclaredate VARCHAR(10), retinvdate VARCHAR(10), declarelate VARCHAR(10), declaremode INTEGER,
  invmaxmoney BIGINT CHECK (invmaxmoney = CAST(invmaxmoney AS BIGINT)),
  invmonthmoney BIGINT CHECK (invmonthmoney = CAST(invmonthmoney AS BIGINT)),
  invretmoney BIGINT CHECK (invretmoney = CAST(invretmoney AS BIGINT)));
-- Each counter's device reports its own tax items: they are kept per machine number.
CREATE TABLE tb_slxx (
  slbh INTEGER NOT NULL, taxitem_code VARCHAR(20), taxitem_name VARCHAR(40), taxitem_cname VARCHAR(40),
  taxrate BIGINT CHECK (taxrate = CAST(taxrate AS BIGINT)),
  ischange INTEGER, machineno VARCHAR(16) NOT NULL DEFAULT '', PRIMARY KEY (machineno, slbh));
CREATE TABLE tb_taxinfo (flag VARCHAR(1), taxdate VARCHAR(10));
CREATE TABLE td_billstatus (billstatusno INTEGER PRIMARY KEY, billstatusname VARCHAR(10));
CREATE TABLE tb_item (
  item_no VARCHAR(20) PRIMARY KEY, item_name VARCHAR(40), shortcode VARCHAR(40), spec VARCHAR(40), unit1 VARCHAR(20),
  in_price BIGINT CHECK (in_price = CAST(in_price AS BIGINT)),
  out_price BIGINT CHECK (out_price = CAST(out_price AS BIGINT)),
  class_name VARCHAR(40), tax_no VARCHAR(10));
CREATE TABLE tb_class (class_name VARCHAR(40) PRIMARY KEY, class_parent VARCHAR(40));
-- The issuing form adds a payer as a customer and relies on the database to refuse a name it already holds.
CREATE TABLE tb_guest (guest_name VARCHAR(40) UNIQUE);
CREATE TABLE tb_paymode (paymode VARCHAR(40));
CREATE TABLE tb_declare (
  startdate VARCHAR(12), enddate VARCHAR(12), machineno VARCHAR(16), normalbill INTEGER, reback INTEGER,
  invalid INTEGER,
  amount BIGINT CHECK (amount = CAST(amount AS BIGINT)),
  reamount BIGINT CHECK (reamount = CAST(reamount AS BIGINT)),
  taxitemcode1 INTEGER,
  amount1 BIGINT CHECK (amount1 = CAST(amount1 AS BIGINT)),
  reamount1 BIGINT CHECK (reamount1 = CAST(reamount1 AS BIGINT)),
  taxitemcode2 INTEGER,
  amount2 BIGINT CHECK (amount2 = CAST(amount2 AS BIGINT)),
  reamount2 BIGINT CHECK (reamount2 = CAST(reamount2 AS BIGINT)),
  taxitemcode3 INTEGER,
  amount3 BIGINT CHECK (amount3 = CAST(amount3 AS BIGINT)),
  reamount3 BIGINT CHECK (reamount3 = CAST(reamount3 AS BIGINT)),
  taxitemcode4 INTEGER,
  amount4 BIGINT CHECK (amount4 = CAST(amount4 AS BIGINT)),
  reamount4 BIGINT CHECK (reamount4 = CAST(reamount4 AS BIGINT)),
  taxitemcode5 INTEGER,
  amount5 BIGINT CHECK (amount5 = CAST(amount5 AS BIGINT)),
  reamount5 BIGINT CHECK (reamount5 = CAST(reamount5 AS BIGINT)),
  taxitemcode6 INTEGER,
  amount6 BIGINT CHECK (amount6 = CAST(amount6 AS BIGINT)),
  reamount6 BIGINT CHECK (reamount6 = CAST(reamount6 AS BIGINT)));
CREATE TABLE tb_invinfoup (
  openTime VARCHAR(20), invNo VARCHAR(20),
  netPrice BIGINT CHECK (netPrice = CAST(netPrice AS BIGINT)),
  billType VARCHAR(10), waterCode VARCHAR(40), formerInv VARCHAR(20), machineno VARCHAR(16) NOT NULL DEFAULT '');
CREATE TABLE tb_printsetup (
  UPrintNo VARCHAR(38), SInvoiceName VARCHAR(100), NPaperWidtch INTEGER, NPaperLength INTEGER, NPaperFont INTEGER,
  NCustomerNameX INTEGER, NCustomerNameY INTEGER, NdateX INTEGER, NdateY INTEGER, NTaxplayerNoX INTEGER,
  NTaxplayerNoY INTEGER, NWaterMarkNoX INTEGER, NWaterMarkNoY INTEGER, NMachineRegNoX INTEGER, NMachineRegNoY INTEGER,
  NPrintTicktNoX INTEGER, NPrintTicktNoY INTEGER, NCapitalizationSumX INTEGER, NCapitalizationSumY INTEGER,
  NTotalSumX INTEGER, NTotalSumY INTEGER, NVoiceHumanNameX INTEGER, NVoiceHumanNameY INTEGER,
  NGatheringHumanNameX INTEGER, NGatheringHumanNameY INTEGER, NProdServName1X INTEGER, NProdServName1Y INTEGER,
  NPrintLines INTEGER, NPrintDetailWidth INTEGER, NPrintDetailHeight INTEGER, NnameX INTEGER, NnameY INTEGER,
  weitiao INTEGER);
CREATE TABLE tb_defaultprintsetup (
  UPrintNo VARCHAR(38), SInvoiceName VARCHAR(100), NPaperWidtch INTEGER, NPaperLength INTEGER, NPaperFont INTEGER,
  NCustomerNameX INTEGER, NCustomerNameY INTEGER, NdateX INTEGER, NdateY INTEGER, NTaxplayerNoX INTEGER,
  NTaxplayerNoY INTEGER, NWaterMarkNoX INTEGER, NWaterMarkNoY INTEGER, NMachineRegNoX INTEGER, NMachineRegNoY INTEGER,
  NPrintTicktNoX INTEGER, NPrintTicktNoY INTEGER, NCapitalizationSumX INTEGER, NCapitalizationSumY INTEGER,
  NTotalSumX INTEGER, NTotalSumY INTEGER, NVoiceHumanNameX INTEGER, NVoiceHumanNameY INTEGER,
  NGatheringHumanNameX INTEGER, NGatheringHumanNameY INTEGER, NProdServName1X INTEGER, NProdServName1Y INTEGER,
  NPrintLines INTEGER, NPrintDetailWidth INTEGER, NPrintDetailHeight INTEGER, NnameX INTEGER, NnameY INTEGER,
  weitiao INTEGER);

-- Invoices are addressed by (invno, invcode) and listed by the date part of opentime.
CREATE INDEX ix_bill_no_code ON tb_bill (invno, invcode);
CREATE INDEX ix_bill_opentime ON tb_bill (opentime);
CREATE INDEX ix_bill_item_no_code ON tb_bill_item (invno, invcode);
CREATE INDEX ix_bill_shop_no_code ON tb_bill_shop (invno, invcode);
CREATE INDEX ix_item_shortcode ON tb_item (shortcode);
CREATE INDEX ix_userpassword_name ON tb_userpassword (UserName);
CREATE UNIQUE INDEX ux_bill_key ON tb_bill (machineno, invcode, invno);
CREATE UNIQUE INDEX ux_bill_item_key ON tb_bill_item (machineno, invcode, invno, lineno);
CREATE UNIQUE INDEX ux_bill_shop_key ON tb_bill_shop (machineno, invcode, invno, lineno);
CREATE UNIQUE INDEX ux_billtrain_key ON tb_billtrain (machineno, invcode, invno);
CREATE UNIQUE INDEX ux_bill_itemtrain_key ON tb_bill_itemtrain (machineno, invcode, invno, lineno);
CREATE UNIQUE INDEX ux_bill_shoptrain_key ON tb_bill_shoptrain (machineno, invcode, invno, lineno);
-- One taxpayer per machine.
CREATE UNIQUE INDEX ux_identinfo_machine ON tb_identinfo (machineno);

CREATE TABLE tb_schema_version (version INTEGER NOT NULL);

-- The daily sales summary (tb_sales_day) and the triggers that keep it are written for each engine in schema.cpp.

-- The invoice query lists every status for any name but the three below; this entry comes first so that the query
-- starts on all invoices.
INSERT INTO td_billstatus VALUES (0, '全部发票');
INSERT INTO td_billstatus VALUES (1, '正常票');
INSERT INTO td_billstatus VALUES (2, '退票');
INSERT INTO td_billstatus VALUES (3, '废票');

-- The version this script makes; db/src/migrations.cpp names the same number.
INSERT INTO tb_schema_version VALUES (4);
