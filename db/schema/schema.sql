-- Schema of the talvane database, the same for SQLite and PostgreSQL (portable types only). Inserts name no columns, so the column order of every table is
-- part of the program's contract and must not change.

CREATE TABLE tb_bill (
  invno VARCHAR(8), netprice NUMERIC(18,2), capprice VARCHAR(100), opentime VARCHAR(16), oprator VARCHAR(20),
  paymode VARCHAR(40), status INTEGER, ordinvno VARCHAR(20), reserve VARCHAR(20), guestname VARCHAR(40),
  itemcount INTEGER, invcode VARCHAR(20), watercode VARCHAR(40));
CREATE TABLE tb_bill_item (
  invno VARCHAR(8), shopno VARCHAR(20), shopnum VARCHAR(20), shopunint VARCHAR(8), shopprice NUMERIC(18,2),
  shopamount NUMERIC(18,2), shoptaxno VARCHAR(10), shopname VARCHAR(20), invcode VARCHAR(20));
CREATE TABLE tb_bill_shop (
  invno VARCHAR(8), shopno VARCHAR(20), shopnum NUMERIC(18,6), shopunint VARCHAR(8), shopprice NUMERIC(18,2),
  shopamount NUMERIC(18,2), shoptaxno VARCHAR(10), shopname VARCHAR(20), invcode VARCHAR(20));
CREATE TABLE tb_billtemp (
  invno VARCHAR(8), netprice NUMERIC(18,2), capprice VARCHAR(100), opentime VARCHAR(16), oprator VARCHAR(20),
  paymode VARCHAR(40), status INTEGER, ordinvno VARCHAR(20), reserve VARCHAR(20), guestname VARCHAR(40),
  itemcount INTEGER, invcode VARCHAR(20), watercode VARCHAR(40));
CREATE TABLE tb_bill_itemtemp (
  invno VARCHAR(8), shopno VARCHAR(20), shopnum VARCHAR(20), shopunint VARCHAR(8), shopprice NUMERIC(18,2),
  shopamount NUMERIC(18,2), shoptaxno VARCHAR(10), shopname VARCHAR(20), invcode VARCHAR(20));
CREATE TABLE tb_bill_shoptemp (
  invno VARCHAR(8), shopno VARCHAR(20), shopnum NUMERIC(18,6), shopunint VARCHAR(8), shopprice NUMERIC(18,2),
  shopamount NUMERIC(18,2), shoptaxno VARCHAR(10), shopname VARCHAR(20), invcode VARCHAR(20));
CREATE TABLE tb_userpassword (
  UserNo INTEGER PRIMARY KEY, UserName VARCHAR(20) NOT NULL, password VARCHAR(128) NOT NULL, Privilige INTEGER NOT NULL);
CREATE TABLE tb_identinfo (
  taxreg VARCHAR(20), machineno VARCHAR(12), record_code VARCHAR(20), corpname VARCHAR(40), tsamno VARCHAR(20),
  startusedate VARCHAR(10), endusedate VARCHAR(10), managercode VARCHAR(20), managername VARCHAR(40),
  updeclaredate VARCHAR(10), retinvdate VARCHAR(10), declarelate VARCHAR(10), declaremode INTEGER,
  invmaxmoney NUMERIC(18,2), invmonthmoney NUMERIC(18,2), invretmoney NUMERIC(18,2));
CREATE TABLE tb_slxx (
  slbh INTEGER PRIMARY KEY, taxitem_code VARCHAR(20), taxitem_name VARCHAR(40), taxitem_cname VARCHAR(40),
  taxrate NUMERIC(10,4), ischange INTEGER);
CREATE TABLE tb_taxinfo (flag VARCHAR(1), taxdate VARCHAR(10));
CREATE TABLE td_billstatus (billstatusno INTEGER PRIMARY KEY, billstatusname VARCHAR(10));
CREATE TABLE tb_item (
  item_no VARCHAR(20) PRIMARY KEY, item_name VARCHAR(40), shortcode VARCHAR(40), spec VARCHAR(40), unit1 VARCHAR(20),
  in_price NUMERIC(18,4), out_price NUMERIC(18,4), class_name VARCHAR(40), tax_no VARCHAR(10));
CREATE TABLE tb_class (class_name VARCHAR(40) PRIMARY KEY, class_parent VARCHAR(40));
CREATE TABLE tb_guest (guest_name VARCHAR(40));
CREATE TABLE tb_paymode (paymode VARCHAR(40));
CREATE TABLE tb_declare (
  startdate VARCHAR(12), enddate VARCHAR(12), machineno VARCHAR(16), normalbill INTEGER, reback INTEGER,
  invalid INTEGER, amount NUMERIC(18,2), reamount NUMERIC(18,2),
  taxitemcode1 INTEGER, amount1 NUMERIC(18,2), reamount1 NUMERIC(18,2),
  taxitemcode2 INTEGER, amount2 NUMERIC(18,2), reamount2 NUMERIC(18,2),
  taxitemcode3 INTEGER, amount3 NUMERIC(18,2), reamount3 NUMERIC(18,2),
  taxitemcode4 INTEGER, amount4 NUMERIC(18,2), reamount4 NUMERIC(18,2),
  taxitemcode5 INTEGER, amount5 NUMERIC(18,2), reamount5 NUMERIC(18,2),
  taxitemcode6 INTEGER, amount6 NUMERIC(18,2), reamount6 NUMERIC(18,2));
CREATE TABLE tb_invinfoup (
  openTime VARCHAR(20), invNo VARCHAR(20), netPrice NUMERIC(18,2), billType VARCHAR(10), waterCode VARCHAR(40),
  formerInv VARCHAR(20));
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

INSERT INTO td_billstatus VALUES (1, '正常票');
INSERT INTO td_billstatus VALUES (2, '退票');
INSERT INTO td_billstatus VALUES (3, '废票');
