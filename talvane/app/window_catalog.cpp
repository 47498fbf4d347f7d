// SPDX-License-Identifier: MIT
#include "window_catalog.h"

#include "core/dbconnect_form.h"
#include "core/window_registry.h"
#include "diagnostics/diagnostics_form.h"
#include "inspection/clock_adjust_form.h"
#include "inspection/clock_upload_form.h"
#include "inspection/device_version_form.h"
#include "inspection/inspection_data_form.h"
#include "inspection/invoice_query_form.h"
#include "inspection/invoice_surrender_form.h"
#include "inspection/invoice_use_info_form.h"
#include "inspection/sales_report_forms.h"
#include "inspection/self_test_form.h"
#include "issuing/device_init_form.h"
#include "issuing/issuing_form.h"
#include "issuing/itemized_form.h"
#include "issuing/return_form.h"
#include "issuing/tax_items_form.h"
#include "issuing/taxpayer_form.h"
#include "issuing/void_form.h"
#include "masterdata/backup_forms.h"
#include "masterdata/clear_database_form.h"
#include "masterdata/customers_form.h"
#include "masterdata/goods_list_form.h"
#include "masterdata/operator_accounts_form.h"
#include "masterdata/password_form.h"
#include "masterdata/payment_modes_form.h"
#include "masterdata/pick_list_form.h"
#include "masterdata/pin_password_form.h"
#include "masterdata/port_form.h"
#include "masterdata/product_list_form.h"
#include "masterdata/products_form.h"
#include "masterdata/xunlian_form.h"
#include "reporting/card_rolls_form.h"
#include "reporting/detail_form.h"
#include "reporting/invoice_stock_form.h"
#include "reporting/roll_usage_form.h"
#include "reporting/upload_declare_forms.h"
#include "reporting/upload_invoice_form.h"
#include "ui/version_form.h"

namespace talvane {

// One line per window; a menu item whose window is not listed here stays disabled.
void registerWindows(WindowRegistry& registry)
{
    // Tfrmdbconnect also runs directly as a start-up dialog in openDatabaseAtStart; this entry
    // makes the same window reachable by name from the menus as well.
    registry.add<Tfrmdbconnect>(QStringLiteral("frmdbconnect"));
    // Each key must equal, character for character, the object name that dispatch receives from a
    // menu item or tool button, and FindOpenWindow matches an open MDI child by that same exact
    // name, so a changed spelling or case compiles but leaves the item disabled.
    registry.add<TForm12>(QStringLiteral("Form12"));
    registry.add<Tfrm_xunlianset>(QStringLiteral("frm_xunlianset"));
    registry.add<Tfrmusermanager>(QStringLiteral("frmusermanager"));
    registry.add<Tfrmchangepassword>(QStringLiteral("frmchangepassword"));
    registry.add<Tfrm_guest>(QStringLiteral("frm_guest"));
    registry.add<Tfrm_paymode>(QStringLiteral("frm_paymode"));
    registry.add<TForm5>(QStringLiteral("Form5"));
    // Registration only makes a window openable by name; the guards that dispatch runs before
    // opening it are not given here.
    registry.add<Tfrm_diagnostics>(QStringLiteral("frm_diagnostics"));
    registry.add<Tfrmcheck>(QStringLiteral("frmcheck"));
    registry.add<Tfrm_shopsell_day>(QStringLiteral("frm_shopsell_day"));
    registry.add<Tfrm_shopsell_stat>(QStringLiteral("frm_shopsell_stat"));
    registry.add<Tfrmuserinfo>(QStringLiteral("frmuserinfo"));
    registry.add<Tfrmcleardatabase>(QStringLiteral("frmcleardatabase"));
    registry.add<Tfrm_databack>(QStringLiteral("frm_databack"));
    registry.add<Tfrm_restore>(QStringLiteral("frm_restore"));
    registry.add<Tfrmbackinv>(QStringLiteral("frmbackinv"));
    registry.add<Tfrmvalidinv>(QStringLiteral("frmvalidinv"));
    registry.add<Tfrm_openinv>(QStringLiteral("frm_openinv"));
    registry.add<Tfrm_findshop_bycode>(QStringLiteral("frm_findshop_bycode"));
    registry.add<Tfrm_init>(QStringLiteral("frm_init"));
    registry.add<Tfrmkinditem>(QStringLiteral("frmkinditem"));
    registry.add<Tfrmadjusttime>(QStringLiteral("frmadjusttime"));
    registry.add<Tfrmcheckdata>(QStringLiteral("frmcheckdata"));
    registry.add<Tfrmreadunitinv>(QStringLiteral("frmreadunitinv"));
    registry.add<Tfrm_inputuseinfo>(QStringLiteral("frm_inputuseinfo"));
    registry.add<TForm1>(QStringLiteral("Form1"));
    registry.add<Tfrm_selfcheck>(QStringLiteral("frm_selfcheck"));
    registry.add<TForm7>(QStringLiteral("Form7"));
    registry.add<Tfrmpass>(QStringLiteral("frmpass"));
    registry.add<Tfrm_shopInfo>(QStringLiteral("frm_shopInfo"));
    registry.add<TForm14>(QStringLiteral("Form14"));
    registry.add<Tfrm_makenormal>(QStringLiteral("frm_makenormal"));
    registry.add<Tfrm_hwqd>(QStringLiteral("frm_hwqd"));
    registry.add<TForm2>(QStringLiteral("Form2"));
    registry.add<Tfrm_inputInv>(QStringLiteral("frm_inputInv"));
    registry.add<Tfrm_upcardInv>(QStringLiteral("frm_upcardInv"));
    registry.add<Tfrm_invboolstat>(QStringLiteral("frm_invboolstat"));
    registry.add<Tfrmdiarysend>(QStringLiteral("frmdiarysend"));
    registry.add<Tfrmdeclaredata>(QStringLiteral("frmdeclaredata"));
    // The template argument is the window class and the string the name that open and runModal
    // take; adding a window means one line here plus a menu item or tool button with the same
    // object name.
    registry.add<Tfrminvsend>(QStringLiteral("frminvsend"));
}

} // namespace talvane
